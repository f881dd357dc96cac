#include "session/MessageList.h"

#include <algorithm>
#include <numeric>

TMessageList::TMessageList(QObject *parent) : QAbstractTableModel(parent), Selection(this)
{
    AnnounceTimer.setSingleShot(true);
    connect(&AnnounceTimer, &QTimer::timeout, this, &TMessageList::AnnounceRows);
    DisplayText = [](const std::string &text) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    };
}

void TMessageList::Clear()
{
    beginResetModel();
    Rows.clear();
    Announced = 0;
    AnnounceTimer.stop();
    SinceAnnounced.invalidate();
    endResetModel();
    Selection.clear();
}

void TMessageList::Reserve(int count)
{
    // Growing by doubling copies every row and touches all the new memory
    // at once: 16 MB and 30 ms of page faults at 100,000 rows.
    constexpr int MaxReserved = 1 << 20;
    Rows.reserve(static_cast<size_t>(std::clamp(count, 0, MaxReserved)));
}

void TMessageList::AddRow(TMessageRow row)
{
    Rows.push_back(std::move(row));
    if (AnnounceTimer.isActive())
        return;
    const qint64 since = SinceAnnounced.isValid() ? SinceAnnounced.elapsed() : AnnounceInterval;
    if (since >= AnnounceInterval)
        AnnounceRows();
    else
        AnnounceTimer.start(static_cast<int>(AnnounceInterval - since));
}

void TMessageList::AnnounceRows()
{
    AnnounceTimer.stop();
    if (Announced == Count())
        return;
    beginInsertRows({}, Announced, Count() - 1);
    Announced = Count();
    endInsertRows();
    SinceAnnounced.start();
}

void TMessageList::SetCell(int position, TMessageColumn column, std::string text)
{
    Cell(Rows[static_cast<size_t>(position)], column) = std::move(text);
    if (position >= Announced)
        return; // the views see it when they learn of the row
    const QModelIndex changed = index(position, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void TMessageList::RemoveRows(int position, int count)
{
    if (count < 1)
        return;
    AnnounceRows();
    beginRemoveRows({}, position, position + count - 1);
    Rows.erase(Rows.begin() + position, Rows.begin() + position + count);
    Announced = Count();
    endRemoveRows();
}

int TMessageList::SelectedCount() const
{
    int count = 0;
    for (const QItemSelectionRange &range : Selection.selection())
        count += range.height();
    return count;
}

int TMessageList::FirstSelected() const
{
    int first = -1;
    for (const QItemSelectionRange &range : Selection.selection())
        if (first < 0 || range.top() < first)
            first = range.top();
    return first;
}

int TMessageList::NextSelected(int position) const
{
    int next = -1;
    for (const QItemSelectionRange &range : Selection.selection()) {
        if (range.bottom() <= position)
            continue;
        const int candidate = std::max(range.top(), position + 1);
        if (next < 0 || candidate < next)
            next = candidate;
    }
    return next;
}

bool TMessageList::IsSelected(int position) const
{
    return Selection.isRowSelected(position, {});
}

void TMessageList::SetSelected(int position, bool selected)
{
    AnnounceRows(); // a row is selected in the views' terms
    Selection.select(index(position, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                             QItemSelectionModel::Rows);
}

int TMessageList::FindCaption(int start, const std::string &text) const
{
    for (int position = std::max(start, 0); position < Count(); ++position)
        if (Rows[static_cast<size_t>(position)].Caption == text)
            return position;
    return -1;
}

void TMessageList::Sort(const TCompare &compare)
{
    AnnounceRows();
    std::vector<int> order(Rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting positions first keeps the rows untouched if compare raises.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(Rows[static_cast<size_t>(a)], Rows[static_cast<size_t>(b)]) < 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TMessageRow> sorted;
    sorted.reserve(Rows.size());
    std::vector<int> newPosition(Rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(Rows[static_cast<size_t>(order[i])]));
        newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    Rows = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &old : from)
        to.append(index(newPosition[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TMessageList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Announced;
}

int TMessageList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mcColumnCount;
}

QVariant TMessageList::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count())
        return {};
    return DisplayText(Cell(Rows[static_cast<size_t>(index.row())], static_cast<TMessageColumn>(index.column())));
}

QVariant TMessageList::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const captions[mcColumnCount] = {"#", "Size", "From", "Subject", "Date"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= mcColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

const std::string &TMessageList::Cell(const TMessageRow &row, TMessageColumn column)
{
    switch (column) {
    case mcSize:
        return row.Size;
    case mcFrom:
        return row.From;
    case mcSubject:
        return row.Subject;
    case mcDate:
        return row.Date;
    default:
        return row.Caption;
    }
}

std::string &TMessageList::Cell(TMessageRow &row, TMessageColumn column)
{
    return const_cast<std::string &>(Cell(static_cast<const TMessageRow &>(row), column));
}
