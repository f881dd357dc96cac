#include "session/MessageList.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <numeric>

namespace {

const std::string NotRead = "-";

} // namespace

int CompareRows(const TMessageRow &a, const TMessageRow &b, TMessageColumn column)
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (column) {
    case mcSize:
        return order(a.Size ? *a.Size : ParseIntegerOrRaise(a.SizeText),
                     b.Size ? *b.Size : ParseIntegerOrRaise(b.SizeText));
    case mcDate:
        if (!a.Date || !b.Date)
            return order(a.Date.has_value(), b.Date.has_value());
        return order(*a.Date, *b.Date);
    default:
        return order(ParseIntegerOrRaise(a.Number), ParseIntegerOrRaise(b.Number));
    }
}

const std::string TMessageRow::NoDetail;
const TMessageRow::TFields TMessageRow::NoFields;

TMessageRow::TDetail &TMessageRow::OwnDetail()
{
    if (!Detail)
        Detail = std::make_shared<TDetail>();
    else if (Detail.use_count() > 1)
        Detail = std::make_shared<TDetail>(*Detail);
    return *Detail;
}

void TMessageRow::SetUid(std::string uid)
{
    OwnDetail().Uid = std::move(uid);
}

void TMessageRow::AddField(std::string name, std::string value)
{
    OwnDetail().Fields.emplace_back(std::move(name), std::move(value));
}

void TMessageRow::SetMark(TRowMark mark, std::string rule)
{
    Mark = mark;
    // An unmarked row without other details keeps none.
    if (rule != MarkRule())
        OwnDetail().MarkRule = std::move(rule);
}

TMessageRow TMessageRow::Listed(std::string number, std::string size)
{
    TMessageRow row;
    row.Size = ParseInteger(size);
    row.Number = std::move(number);
    row.SizeText = std::move(size);
    return row;
}

TMessageList::TMessageList(QObject *parent) : QAbstractTableModel(parent), Selection(this)
{
    AnnounceTimer.setSingleShot(true);
    connect(&AnnounceTimer, &QTimer::timeout, this, &TMessageList::AnnounceRows);
    DisplayText = [](const std::string &text) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    };
    SetDateText({});
}

void TMessageList::SetDateText(TDateText dateText)
{
    if (!dateText)
        dateText = [](double utcValue) { return std::to_string(utcValue); };
    DateText = std::move(dateText);
    if (Announced > 0)
        emit dataChanged(index(0, mcDate), index(Announced - 1, mcDate), {Qt::DisplayRole});
}

void TMessageList::Clear()
{
    beginResetModel();
    Rows.clear();
    Announced = 0;
    const bool hadMarks = Marked > 0;
    Marked = 0;
    AnnounceTimer.stop();
    SinceAnnounced.invalidate();
    endResetModel();
    Selection.clear();
    if (hadMarks)
        emit marksChanged();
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
    CountMarks(row, 1);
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

void TMessageList::SetFrom(int position, std::string from)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    row.From = std::move(from);
    row.HasFrom = true;
    CellChanged(position, mcFrom);
}

void TMessageList::SetSubject(int position, std::string subject)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    row.Subject = std::move(subject);
    row.HasSubject = true;
    CellChanged(position, mcSubject);
}

void TMessageList::SetDate(int position, double utcValue)
{
    Rows[static_cast<size_t>(position)].Date = utcValue;
    CellChanged(position, mcDate);
}

void TMessageList::SetDeleted(int position, bool deleted)
{
    Rows[static_cast<size_t>(position)].Deleted = deleted;
    CellChanged(position, mcCaption);
}

void TMessageList::SetRow(int position, TMessageRow row)
{
    CountMarks(Rows[static_cast<size_t>(position)], -1);
    CountMarks(row, 1);
    Rows[static_cast<size_t>(position)] = std::move(row);
    if (position < Announced)
        emit dataChanged(index(position, 0), index(position, mcColumnCount - 1), {Qt::DisplayRole});
}

void TMessageList::SetMark(int position, TRowMark mark, std::string rule)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    if (row.Mark == mark && row.MarkRule() == rule)
        return;
    CountMarks(row, -1);
    row.SetMark(mark, std::move(rule));
    CountMarks(row, 1);
    if (position < Announced)
        emit dataChanged(index(position, 0), index(position, mcColumnCount - 1),
                         {Qt::DisplayRole, Qt::BackgroundRole, Qt::ToolTipRole});
}

void TMessageList::AddField(int position, std::string name, std::string value)
{
    Rows[static_cast<size_t>(position)].AddField(std::move(name), std::move(value));
}

std::vector<int> TMessageList::MarkedRows() const
{
    std::vector<int> marked;
    for (int position = 0; position < Count(); ++position)
        if (Rows[static_cast<size_t>(position)].Mark == rmDelete)
            marked.push_back(position);
    return marked;
}

void TMessageList::CountMarks(const TMessageRow &row, int sign)
{
    if (row.Mark != rmDelete)
        return;
    Marked += sign;
    emit marksChanged();
}

void TMessageList::CellChanged(int position, TMessageColumn column)
{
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
    for (int gone = position; gone < position + count; ++gone)
        CountMarks(Rows[static_cast<size_t>(gone)], -1);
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
        if (CellText(Rows[static_cast<size_t>(position)], mcCaption) == text)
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
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TMessageRow &row = Rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(CellText(row, static_cast<TMessageColumn>(index.column())));
    // A marked row says why on every cell, for the pointer and for a
    // screen reader that reads a cell at a time.
    case Qt::ToolTipRole:
        return row.Mark == rmNone ? QVariant() : DisplayText(CellText(row, mcWhy));
    case Qt::BackgroundRole:
        return row.Mark == rmNone || !MarkLook ? QVariant() : MarkLook(row.Mark);
    default:
        return {};
    }
}

QVariant TMessageList::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const captions[mcColumnCount] = {"#", "Size", "From", "Subject", "Date", "Why"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= mcColumnCount)
        return {};
    return QString::fromLatin1(captions[section]);
}

std::string TMessageList::CellText(const TMessageRow &row, TMessageColumn column) const
{
    switch (column) {
    case mcSize:
        return row.SizeText;
    case mcFrom:
        return row.HasFrom ? row.From : NotRead;
    case mcSubject:
        return row.HasSubject ? row.Subject : NotRead;
    case mcDate:
        if (!row.Date)
            return NotRead;
        // An instant the local calendar cannot show stays unshown.
        try {
            return DateText(*row.Date);
        } catch (...) {
            return NotRead;
        }
    case mcWhy:
        return row.Mark == rmDelete ? row.MarkRule() : row.Mark == rmKeep ? "Kept by " + row.MarkRule() : std::string();
    default:
        return row.Deleted ? NotRead : row.Number;
    }
}
