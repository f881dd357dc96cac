#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>

#include "session/RowFilter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the rules said of a row: nothing, delete it, or keep it.
enum TRowMark : uint8_t { rmNone, rmDelete, rmKeep };

// One message on the server, in typed values; the list formats them for
// display only. A list may hold a million rows, so a row keeps what most
// rows need in place and the rest (the unique id, the header fields only
// rules read, the rule that marked it) in a part of its own, made only for
// the rows that have it.
struct TMessageRow
{
    // The message number as LIST gave it: what the commands name.
    std::string Number;
    // The size as LIST gave it.
    std::string SizeText;
    // From and Subject decoded (UTF-8, each encoded word converted from its
    // own charset), once TOP has brought them.
    std::string From;
    std::string Subject;
    // The Date field as an instant: a date-time value in UTC.
    std::optional<double> Date;
    // The size in bytes, when SizeText is a number.
    std::optional<int32_t> Size;
    bool HasFrom = false;
    bool HasSubject = false;
    // Its DELE was answered "+OK" in the run under way.
    bool Deleted = false;
    // What the rules said of it; MarkRule names the rule.
    TRowMark Mark = rmNone;

    using TFields = std::vector<std::pair<std::string, std::string>>;

    // The message's unique id, when the server gives UIDL; else empty.
    const std::string &Uid() const { return Detail ? Detail->Uid : NoDetail; }
    // Header fields other than From, Subject and Date that rules read:
    // name as the header has it, value decoded.
    const TFields &Fields() const { return Detail ? Detail->Fields : NoFields; }
    // The rule that marked the row, when one did.
    const std::string &MarkRule() const { return Detail ? Detail->MarkRule : NoDetail; }

    void SetUid(std::string uid);
    void AddField(std::string name, std::string value);
    void SetMark(TRowMark mark, std::string rule);

    // A row as LIST gives it.
    static TMessageRow Listed(std::string number, std::string size);

private:
    struct TDetail
    {
        std::string Uid;
        TFields Fields;
        std::string MarkRule;
    };

    // The part of this row alone, to change.
    TDetail &OwnDetail();

    static const std::string NoDetail;
    static const TFields NoFields;
    // Shared between copies of a row until one of them sets its own.
    std::shared_ptr<TDetail> Detail;
};

enum TMessageColumn { mcCaption = 0, mcSize, mcFrom, mcSubject, mcDate, mcWhy, mcColumnCount };

// The order of two rows by a column's value, ascending: -1, 0 or 1. Numbers
// and sizes compare as integers, and one that is no number raises; a Date
// that did not decode comes before every other.
int CompareRows(const TMessageRow &a, const TMessageRow &b, TMessageColumn column);

// The rows of the main window's list and their selection. Positions count
// from 0 and stay dense; "none" is -1.
//
// Rows added in quick succession reach the views together: a tree view lays
// out all its rows again after every insertion it is told of, which made a
// listing of 100,000 messages cost time in the square of its length. Cells
// changed in quick succession (a header run fills three for every message)
// are told together too, as one range of rows. The list's own operations
// (Count, Row and the rest) see every row and cell at once.
//
// A filter narrows what the views show to the rows whose From or Subject
// contains its text; positions and the list's own operations still count
// every row, and only rows shown can be selected.
class TMessageList : public QAbstractTableModel
{
    Q_OBJECT

public:
    using TCompare = std::function<int(const TMessageRow &, const TMessageRow &)>;
    // Turns cell text (UTF-8) into display text; set by the user interface.
    using TDisplayText = std::function<QString(const std::string &)>;
    // An instant (a date-time value in UTC) as the user reads it: the local
    // date and time in the locale's format.
    using TDateText = std::function<std::string(double utcValue)>;
    // How a marked row looks (its background); set by the user interface.
    using TMarkLook = std::function<QVariant(TRowMark mark)>;

    explicit TMessageList(QObject *parent = nullptr);

    void Clear();
    void AddRow(TMessageRow row);
    // Tells the views of every row added and every cell changed so far;
    // done by itself within AnnounceInterval of the first they do not know
    // of.
    void AnnounceRows();
    static constexpr int AnnounceInterval = 50; // milliseconds
    // Room for count rows, so that a long listing does not copy the rows it
    // has whenever the list outgrows its room. Capped: the count comes from
    // the server.
    void Reserve(int count);
    int Count() const { return static_cast<int>(Rows.size()); }
    const TMessageRow &Row(int position) const { return Rows[static_cast<size_t>(position)]; }
    // From and Subject keep at most MaxCellBytes, the rest dropped and the
    // cut marked with "…".
    void SetFrom(int position, std::string from);
    void SetSubject(int position, std::string subject);
    // More than a column shows (1,000 characters of four bytes at most), so
    // that a header of a megabyte costs a row no more than this.
    static constexpr size_t MaxCellBytes = 4096;
    void SetDate(int position, double utcValue);
    void SetDeleted(int position, bool deleted);
    // What the rules said of the row at position, and which rule.
    void SetMark(int position, TRowMark mark, std::string rule);
    // Each value keeps at most MaxCellBytes, and a row at most MaxFieldBytes
    // of such fields, names counted; the fields beyond are dropped.
    void AddField(int position, std::string name, std::string value);
    static constexpr size_t MaxFieldBytes = 4 * MaxCellBytes;
    // Rows the rules marked for deletion.
    int MarkedCount() const { return Marked; }
    std::vector<int> MarkedRows() const;
    // Puts row in the place of the one at position.
    void SetRow(int position, TMessageRow row);
    void RemoveRow(int position) { RemoveRows(position, 1); }
    // Removes count rows from position on, in one step.
    void RemoveRows(int position, int count);
    // Removes the rows at these positions (ascending, each once) in one
    // pass, however scattered they are: the rows a filter shows often are.
    void RemovePositions(const std::vector<int> &positions);

    // What a cell shows, as UTF-8: the number ("-" once deleted), the size
    // as listed, the decoded From and Subject and the local Date, "-" for a
    // field not read or a Date that did not decode, and why the rules marked
    // the row (empty when none did).
    std::string CellText(const TMessageRow &row, TMessageColumn column) const;
    std::string CellText(int position, TMessageColumn column) const { return CellText(Row(position), column); }

    int SelectedCount() const;
    int FirstSelected() const;
    int NextSelected(int position) const;
    bool IsSelected(int position) const;
    void SetSelected(int position, bool selected);
    // The lowest position at or after start whose caption shows text.
    int FindCaption(int start, const std::string &text) const;

    // Shows the views only the rows whose From or Subject contains text
    // (UTF-8, case ignored); an empty text shows every row. Selected rows
    // that stay shown stay selected.
    void SetFilter(const std::string &text);
    const std::string &Filter() const { return RowFilter.Typed(); }
    // Whether the views show the row at position.
    bool IsShown(int position) const { return ViewRow(position) >= 0; }
    // How many rows the views show.
    int ShownCount() const { return rowCount(); }

    // Reorders the rows so that each compares at most zero with the next;
    // the selection follows its rows. If compare raises, no row moves.
    void Sort(const TCompare &compare);

    QItemSelectionModel *SelectionModel() { return &Selection; }
    void SetDisplayText(TDisplayText displayText) { DisplayText = std::move(displayText); }
    void SetDateText(TDateText dateText);
    void SetMarkLook(TMarkLook look) { MarkLook = std::move(look); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The number of rows marked for deletion changed.
    void marksChanged();

private:
    void CellChanged(int position, TMessageColumn column);
    bool PassesFilter(const TMessageRow &row) const;
    // A filtered row whose From or Subject changed joins or leaves the views.
    void RefilterRow(int position);
    // The views' row of a position, or -1 when they do not show it.
    int ViewRow(int position) const;
    // The position of a row of the views.
    int PositionAt(int viewRow) const { return Filtering() ? Shown[static_cast<size_t>(viewRow)] : viewRow; }
    // The last row of the views at or above position, or -1.
    int ViewRowAtOrBefore(int position) const;
    bool Filtering() const { return !RowFilter.Empty(); }
    std::vector<int> SelectedPositions() const;
    void SelectPositions(const std::vector<int> &positions);

    // A change of which rows the views show, or where: the persistent
    // indexes the views hold and where their rows were, and the selected
    // positions when the list keeps the selection itself.
    struct TLayoutChange
    {
        QModelIndexList Indexes;
        std::vector<int> Positions;
        std::vector<int> Selected;
    };
    TLayoutChange BeginLayoutChange(bool keepSelection, QAbstractItemModel::LayoutChangeHint hint);
    // newPosition gives each old position its new one (-1: removed); empty
    // when the rows stayed where they were.
    void EndLayoutChange(const TLayoutChange &change, const std::vector<int> &newPosition,
                         QAbstractItemModel::LayoutChangeHint hint);

    // Announces now, or within AnnounceInterval of the last announcement.
    void ScheduleAnnounce();
    void CountMarks(const TMessageRow &row, int sign);

    std::vector<TMessageRow> Rows;
    int Announced = 0; // rows the views know of: the first ones
    TRowFilter RowFilter;
    // While a filter is set: the positions of the announced rows it lets
    // through, ascending; the views' rows are these.
    std::vector<int> Shown;
    // The rows and columns of the cells changed since the last
    // announcement; -1 for none. A view finds the place of every cell of
    // the range, so it spans only the columns changed.
    int ChangedFirst = -1;
    int ChangedLast = -1;
    int ChangedLeft = -1;
    int ChangedRight = -1;
    QElapsedTimer SinceAnnounced;
    QTimer AnnounceTimer;
    QItemSelectionModel Selection;
    TDisplayText DisplayText;
    TDateText DateText;
    TMarkLook MarkLook;
    int Marked = 0;
};
