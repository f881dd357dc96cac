#include "session/MessageList.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace {

const std::string NotRead = "-";

// Cuts text to what a cell keeps. Text that is UTF-8 is cut between two
// characters and ends in "…"; other bytes show one character each, and the
// list cuts them long before this.
void CutToCell(std::string &text)
{
    if (text.size() <= TMessageList::MaxCellBytes)
        return;
    const std::string_view ellipsis = "\xE2\x80\xA6";
    if (!IsValidUtf8(text)) {
        text.resize(TMessageList::MaxCellBytes);
        text.shrink_to_fit();
        return;
    }
    size_t cut = TMessageList::MaxCellBytes - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += ellipsis;
    text.shrink_to_fit();
}

} // namespace

int CompareRows(const TMessageRow &a, const TMessageRow &b, TMessageColumn column)
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (column) {
    case mcSize:
        return order(a.Size ? *a.Size : ParseIntegerOrRaise(a.SizeText),
                     b.Size ? *b.Size : ParseIntegerOrRaise(b.SizeText));
    case mcDate:
        // False sorts before true, so an undated row gives -1 against a dated one, and two undated
        // rows give 0.
        if (!a.Date || !b.Date)
            return order(a.Date.has_value(), b.Date.has_value());
        return order(*a.Date, *b.Date);
    // From and Subject have no order of their own here and fall back to the message number.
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
    // Must come before size is moved into SizeText.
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
    if (rowCount() > 0)
        emit dataChanged(index(0, mcDate), index(rowCount() - 1, mcDate), {Qt::DisplayRole});
}

void TMessageList::Clear()
{
    beginResetModel();
    Rows.clear();
    Shown.clear();
    Announced = 0;
    ChangedFirst = ChangedLast = ChangedLeft = ChangedRight = -1;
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
    // at once: 16 MB and 30 ms of page faults at 100,000 rows. The count
    // comes from the server: no more than a big mailbox is reserved ahead.
    constexpr int MaxReserved = 1 << 17;
    Rows.reserve(static_cast<size_t>(std::clamp(count, 0, MaxReserved)));
}

void TMessageList::AddRow(TMessageRow row)
{
    CountMarks(row, 1);
    Rows.push_back(std::move(row));
    ScheduleAnnounce();
}

void TMessageList::ScheduleAnnounce()
{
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
    if (ChangedLast >= 0) {
        // The positions changed, as rows of the views: those shown between
        // the first and the last.
        const int first =
            Filtering() ? static_cast<int>(std::lower_bound(Shown.begin(), Shown.end(), ChangedFirst) - Shown.begin())
                        : ChangedFirst;
        const int last = std::min(ViewRowAtOrBefore(ChangedLast), rowCount() - 1);
        const int left = ChangedLeft;
        const int right = ChangedRight;
        ChangedFirst = ChangedLast = ChangedLeft = ChangedRight = -1;
        if (first <= last)
            emit dataChanged(index(first, left), index(last, right), {Qt::DisplayRole});
        SinceAnnounced.start();
    }
    if (Announced == Count())
        return;
    SinceAnnounced.start();
    if (Filtering()) {
        std::vector<int> passing;
        for (int position = Announced; position < Count(); ++position)
            if (PassesFilter(Rows[static_cast<size_t>(position)]))
                passing.push_back(position);
        Announced = Count();
        if (passing.empty())
            return;
        const int first = static_cast<int>(Shown.size());
        beginInsertRows({}, first, first + static_cast<int>(passing.size()) - 1);
        Shown.insert(Shown.end(), passing.begin(), passing.end());
        endInsertRows();
        return;
    }
    beginInsertRows({}, Announced, Count() - 1);
    Announced = Count();
    endInsertRows();
}

void TMessageList::SetFrom(int position, std::string from)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    CutToCell(from);
    row.From = std::move(from);
    row.HasFrom = true;
    CellChanged(position, mcFrom);
    RefilterRow(position);
}

void TMessageList::SetSubject(int position, std::string subject)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    CutToCell(subject);
    row.Subject = std::move(subject);
    row.HasSubject = true;
    CellChanged(position, mcSubject);
    RefilterRow(position);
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
    if (const int viewRow = ViewRow(position); viewRow >= 0)
        emit dataChanged(index(viewRow, 0), index(viewRow, mcColumnCount - 1), {Qt::DisplayRole});
    RefilterRow(position);
}

void TMessageList::SetMark(int position, TRowMark mark, std::string rule)
{
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    if (row.Mark == mark && row.MarkRule() == rule)
        return;
    CountMarks(row, -1);
    row.SetMark(mark, std::move(rule));
    CountMarks(row, 1);
    if (const int viewRow = ViewRow(position); viewRow >= 0)
        emit dataChanged(index(viewRow, 0), index(viewRow, mcColumnCount - 1),
                         {Qt::DisplayRole, Qt::BackgroundRole, Qt::ToolTipRole});
}

void TMessageList::AddField(int position, std::string name, std::string value)
{
    // A TOP answer may be a megabyte of such fields: a row keeps a bounded
    // part, as its cells do.
    TMessageRow &row = Rows[static_cast<size_t>(position)];
    size_t kept = 0;
    for (const auto &[keptName, keptValue] : row.Fields())
        kept += keptName.size() + keptValue.size();
    CutToCell(value);
    if (kept + name.size() + value.size() > MaxFieldBytes)
        return;
    row.AddField(std::move(name), std::move(value));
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
    // A row the views do not know of yet is seen as it is when they learn
    // of it; which view rows the positions are is found when the range is
    // told.
    if (position < 0 || position >= Announced)
        return;
    if (ChangedFirst < 0) {
        ChangedFirst = ChangedLast = position;
        ChangedLeft = ChangedRight = column;
    } else {
        ChangedFirst = std::min(ChangedFirst, position);
        ChangedLast = std::max(ChangedLast, position);
        ChangedLeft = std::min<int>(ChangedLeft, column);
        ChangedRight = std::max<int>(ChangedRight, column);
    }
    ScheduleAnnounce();
}

bool TMessageList::PassesFilter(const TMessageRow &row) const
{
    // A field not read yet holds nothing to match.
    return (row.HasFrom && RowFilter.Matches(row.From)) || (row.HasSubject && RowFilter.Matches(row.Subject));
}

void TMessageList::RefilterRow(int position)
{
    if (!Filtering() || position >= Announced)
        return;
    const auto at = std::lower_bound(Shown.begin(), Shown.end(), position);
    const bool shown = at != Shown.end() && *at == position;
    const int viewRow = static_cast<int>(at - Shown.begin());
    if (shown == PassesFilter(Rows[static_cast<size_t>(position)]))
        return;
    // The header run fills rows in position order, so a row joins at the end.
    if (shown) {
        beginRemoveRows({}, viewRow, viewRow);
        Shown.erase(at);
        endRemoveRows();
    } else {
        beginInsertRows({}, viewRow, viewRow);
        Shown.insert(at, position);
        endInsertRows();
    }
}

int TMessageList::ViewRow(int position) const
{
    if (position < 0 || position >= Announced)
        return -1;
    if (!Filtering())
        return position;
    const auto at = std::lower_bound(Shown.begin(), Shown.end(), position);
    return at != Shown.end() && *at == position ? static_cast<int>(at - Shown.begin()) : -1;
}

int TMessageList::ViewRowAtOrBefore(int position) const
{
    if (!Filtering())
        return std::min(position, Announced - 1);
    return static_cast<int>(std::upper_bound(Shown.begin(), Shown.end(), position) - Shown.begin()) - 1;
}

std::vector<int> TMessageList::SelectedPositions() const
{
    std::vector<int> positions;
    for (const QItemSelectionRange &range : Selection.selection())
        for (int viewRow = range.top(); viewRow <= range.bottom(); ++viewRow)
            positions.push_back(PositionAt(viewRow));
    std::sort(positions.begin(), positions.end());
    return positions;
}

void TMessageList::SelectPositions(const std::vector<int> &positions)
{
    // Neighbours in the views make one range: a selection of every row
    // shown stays one range, however many rows it holds.
    QItemSelection selection;
    int top = -1, bottom = -1;
    const auto flush = [&] {
        if (top >= 0)
            selection.select(index(top, 0), index(bottom, mcColumnCount - 1));
    };
    for (const int position : positions) {
        const int viewRow = ViewRow(position);
        if (viewRow < 0)
            continue;
        if (top >= 0 && viewRow == bottom + 1) {
            bottom = viewRow;
            continue;
        }
        flush();
        top = bottom = viewRow;
    }
    flush();
    if (!selection.isEmpty())
        Selection.select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TMessageList::SetFilter(const std::string &text)
{
    TRowFilter filter(text);
    if (filter.Typed() == RowFilter.Typed())
        return;
    AnnounceRows();
    const TLayoutChange change = BeginLayoutChange(true, QAbstractItemModel::NoLayoutChangeHint);
    // A text that only grew lets through a part of what the last one did.
    const bool narrower = Filtering() && filter.Narrows(RowFilter);
    RowFilter = std::move(filter);
    if (!Filtering()) {
        Shown.clear();
        Shown.shrink_to_fit();
    } else {
        std::vector<int> passing;
        if (narrower) {
            for (const int position : Shown)
                if (PassesFilter(Rows[static_cast<size_t>(position)]))
                    passing.push_back(position);
        } else {
            for (int position = 0; position < Announced; ++position)
                if (PassesFilter(Rows[static_cast<size_t>(position)]))
                    passing.push_back(position);
        }
        Shown = std::move(passing);
    }
    EndLayoutChange(change, {}, QAbstractItemModel::NoLayoutChangeHint);
}

TMessageList::TLayoutChange TMessageList::BeginLayoutChange(bool keepSelection,
                                                            QAbstractItemModel::LayoutChangeHint hint)
{
    TLayoutChange change;
    // Kept by the selection model itself, a selection would cost a
    // persistent index a row: it is put back by positions afterwards.
    if (keepSelection) {
        change.Selected = SelectedPositions();
        Selection.clearSelection();
    }
    emit layoutAboutToBeChanged({}, hint);
    change.Indexes = persistentIndexList();
    change.Positions.reserve(static_cast<size_t>(change.Indexes.size()));
    for (const QModelIndex &old : change.Indexes)
        change.Positions.push_back(PositionAt(old.row()));
    return change;
}

void TMessageList::EndLayoutChange(const TLayoutChange &change, const std::vector<int> &newPosition,
                                   QAbstractItemModel::LayoutChangeHint hint)
{
    const auto now = [&newPosition](int position) {
        return newPosition.empty() ? position : newPosition[static_cast<size_t>(position)];
    };
    QModelIndexList to;
    to.reserve(change.Indexes.size());
    for (size_t i = 0; i < change.Positions.size(); ++i) {
        const int position = now(change.Positions[i]);
        const int viewRow = position < 0 ? -1 : ViewRow(position);
        to.append(viewRow < 0 ? QModelIndex() : index(viewRow, change.Indexes[static_cast<qsizetype>(i)].column()));
    }
    changePersistentIndexList(change.Indexes, to);
    emit layoutChanged({}, hint);
    std::vector<int> selected;
    selected.reserve(change.Selected.size());
    for (const int position : change.Selected)
        if (now(position) >= 0)
            selected.push_back(now(position));
    SelectPositions(selected);
}

void TMessageList::RemoveRows(int position, int count)
{
    if (count < 1)
        return;
    AnnounceRows();
    for (int gone = position; gone < position + count; ++gone)
        CountMarks(Rows[static_cast<size_t>(gone)], -1);
    if (Filtering()) {
        // The rows shown among them leave the views; the positions below move up.
        const auto first = std::lower_bound(Shown.begin(), Shown.end(), position);
        const auto last = std::lower_bound(first, Shown.end(), position + count);
        const int firstRow = static_cast<int>(first - Shown.begin());
        const int lastRow = static_cast<int>(last - Shown.begin());
        if (firstRow < lastRow)
            beginRemoveRows({}, firstRow, lastRow - 1);
        Rows.erase(Rows.begin() + position, Rows.begin() + position + count);
        Announced = Count();
        const auto kept = Shown.erase(first, last);
        for (auto below = kept; below != Shown.end(); ++below)
            *below -= count;
        if (firstRow < lastRow)
            endRemoveRows();
        return;
    }
    beginRemoveRows({}, position, position + count - 1);
    Rows.erase(Rows.begin() + position, Rows.begin() + position + count);
    Announced = Count();
    endRemoveRows();
}

void TMessageList::RemovePositions(const std::vector<int> &positions)
{
    if (positions.empty())
        return;
    const int first = positions.front();
    const int count = static_cast<int>(positions.size());
    if (positions.back() - first + 1 == count) {
        RemoveRows(first, count);
        return;
    }
    // Block by block, every block would move every row below it, and tell
    // the views each time.
    AnnounceRows();
    const TLayoutChange change = BeginLayoutChange(true, QAbstractItemModel::NoLayoutChangeHint);
    // Where each row goes; -1 for the rows removed.
    std::vector<int> newPosition(Rows.size());
    size_t next = 0;
    int kept = 0;
    for (size_t position = 0; position < Rows.size(); ++position) {
        const bool removed = next < positions.size() && positions[next] == static_cast<int>(position);
        next += removed ? 1 : 0;
        if (removed)
            CountMarks(Rows[position], -1);
        newPosition[position] = removed ? -1 : kept++;
        if (!removed && static_cast<int>(position) != newPosition[position])
            Rows[static_cast<size_t>(newPosition[position])] = std::move(Rows[position]);
    }
    Rows.erase(Rows.begin() + kept, Rows.end());
    Announced = Count();
    if (Filtering()) {
        std::vector<int> shown;
        shown.reserve(Shown.size());
        for (const int position : Shown)
            if (newPosition[static_cast<size_t>(position)] >= 0)
                shown.push_back(newPosition[static_cast<size_t>(position)]);
        Shown = std::move(shown);
    }
    EndLayoutChange(change, newPosition, QAbstractItemModel::NoLayoutChangeHint);
}

int TMessageList::SelectedCount() const
{
    // Adding up heights counts a row once as long as the selection is made of whole rows, as
    // SetSelected makes it.
    int count = 0;
    for (const QItemSelectionRange &range : Selection.selection())
        count += range.height();
    return count;
}

// The selection is in the views' rows, which keep the order of positions.
int TMessageList::FirstSelected() const
{
    int first = -1;
    for (const QItemSelectionRange &range : Selection.selection())
        if (first < 0 || range.top() < first)
            first = range.top();
    return first < 0 ? -1 : PositionAt(first);
}

int TMessageList::NextSelected(int position) const
{
    const int after = ViewRowAtOrBefore(position);
    int next = -1;
    for (const QItemSelectionRange &range : Selection.selection()) {
        if (range.bottom() <= after)
            continue;
        const int candidate = std::max(range.top(), after + 1);
        if (next < 0 || candidate < next)
            next = candidate;
    }
    return next < 0 ? -1 : PositionAt(next);
}

bool TMessageList::IsSelected(int position) const
{
    const int viewRow = ViewRow(position);
    return viewRow >= 0 && Selection.isRowSelected(viewRow, {});
}

void TMessageList::SetSelected(int position, bool selected)
{
    AnnounceRows(); // a row is selected in the views' terms
    const int viewRow = ViewRow(position);
    if (viewRow < 0)
        return; // a row the filter hides cannot be selected
    Selection.select(index(viewRow, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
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

    // The selection model keeps the selection of a sort itself.
    const TLayoutChange change = BeginLayoutChange(false, QAbstractItemModel::VerticalSortHint);
    std::vector<TMessageRow> sorted;
    sorted.reserve(Rows.size());
    std::vector<int> newPosition(Rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(Rows[static_cast<size_t>(order[i])]));
        newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    Rows = std::move(sorted);
    if (Filtering()) {
        // The same rows stay shown, in their new order.
        for (int &position : Shown)
            position = newPosition[static_cast<size_t>(position)];
        std::sort(Shown.begin(), Shown.end());
    }
    EndLayoutChange(change, newPosition, QAbstractItemModel::VerticalSortHint);
}

int TMessageList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return Filtering() ? static_cast<int>(Shown.size()) : Announced;
}

int TMessageList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mcColumnCount;
}

QVariant TMessageList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TMessageRow &row = Rows[static_cast<size_t>(PositionAt(index.row()))];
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
