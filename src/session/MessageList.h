#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

// One message on the server. Caption and Size are the text as received; From
// and Subject are UTF-8, each encoded word converted from its own charset by
// the header retrieval; Date is the local date-time text. Nothing is
// converted when stored.
struct TMessageRow
{
    std::string Caption; // message number, or "-" while marked for deletion
    std::string Size;
    std::string From;
    std::string Subject;
    std::string Date;
};

enum TMessageColumn { mcCaption = 0, mcSize, mcFrom, mcSubject, mcDate, mcColumnCount };

// The rows of the main window's list and their selection. Positions count
// from 0 and stay dense; "none" is -1.
//
// Rows added in quick succession reach the views together: a tree view lays
// out all its rows again after every insertion it is told of, which made a
// listing of 100,000 messages cost time in the square of its length. The
// list's own operations (Count, Row and the rest) see every row at once.
class TMessageList : public QAbstractTableModel
{
    Q_OBJECT

public:
    using TCompare = std::function<int(const TMessageRow &, const TMessageRow &)>;
    // Turns stored bytes into display text; set by the user interface.
    using TDisplayText = std::function<QString(const std::string &)>;

    explicit TMessageList(QObject *parent = nullptr);

    void Clear();
    void AddRow(TMessageRow row);
    // Tells the views of every row added so far; done by itself within
    // AnnounceInterval of the first row they do not know of.
    void AnnounceRows();
    static constexpr int AnnounceInterval = 50; // milliseconds
    // Room for count rows, so that a long listing does not copy the rows it
    // has whenever the list outgrows its room. Capped: the count comes from
    // the server.
    void Reserve(int count);
    int Count() const { return static_cast<int>(Rows.size()); }
    const TMessageRow &Row(int position) const { return Rows[static_cast<size_t>(position)]; }
    void SetCell(int position, TMessageColumn column, std::string text);
    void SetCaption(int position, std::string text) { SetCell(position, mcCaption, std::move(text)); }
    void RemoveRow(int position) { RemoveRows(position, 1); }
    // Removes count rows from position on, in one step.
    void RemoveRows(int position, int count);

    int SelectedCount() const;
    int FirstSelected() const;
    int NextSelected(int position) const;
    bool IsSelected(int position) const;
    void SetSelected(int position, bool selected);
    // The lowest position at or after start whose whole caption is text.
    int FindCaption(int start, const std::string &text) const;

    // Reorders the rows so that each compares at most zero with the next;
    // the selection follows its rows. If compare raises, no row moves.
    void Sort(const TCompare &compare);

    QItemSelectionModel *SelectionModel() { return &Selection; }
    void SetDisplayText(TDisplayText displayText) { DisplayText = std::move(displayText); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static const std::string &Cell(const TMessageRow &row, TMessageColumn column);

private:
    static std::string &Cell(TMessageRow &row, TMessageColumn column);

    std::vector<TMessageRow> Rows;
    int Announced = 0; // rows the views know of: the first ones
    QElapsedTimer SinceAnnounced;
    QTimer AnnounceTimer;
    QItemSelectionModel Selection;
    TDisplayText DisplayText;
};
