#include "session/MessageList.h"
#include "decode/TextUtils.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace {

struct ListFixture : ::testing::Test
{
    TMessageList List;

    void fill(const std::vector<std::string> &captions)
    {
        for (const std::string &caption : captions)
            List.AddRow(TMessageRow::Listed(caption, caption + "00"));
    }
    std::vector<std::string> captions() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < List.Count(); ++i)
            result.push_back(List.CellText(i, mcCaption));
        return result;
    }
};

TEST_F(ListFixture, selectionIsWalkedInPositionOrder)
{
    fill({"1", "2", "3", "4", "5"});
    EXPECT_EQ(List.FirstSelected(), -1);
    List.SetSelected(3, true);
    List.SetSelected(1, true);
    EXPECT_EQ(List.SelectedCount(), 2);
    EXPECT_EQ(List.FirstSelected(), 1);
    EXPECT_EQ(List.NextSelected(1), 3);
    EXPECT_EQ(List.NextSelected(3), -1);
    List.SetSelected(2, true); // joins a range
    EXPECT_EQ(List.NextSelected(1), 2);
    EXPECT_EQ(List.SelectedCount(), 3);
}

TEST_F(ListFixture, findCaptionSearchesDownwardWithoutWrapping)
{
    fill({"-", "2", "-", "4"});
    EXPECT_EQ(List.FindCaption(0, "-"), 0);
    EXPECT_EQ(List.FindCaption(1, "-"), 2);
    EXPECT_EQ(List.FindCaption(3, "-"), -1);
    List.RemoveRow(0);
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "-", "4"}));
}

TEST_F(ListFixture, clearEmptiesRowsAndSelection)
{
    fill({"1", "2"});
    List.SetSelected(0, true);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.SelectedCount(), 0);
}

// A tree view lays out all its rows after each insertion it hears of: rows
// added in a burst reach it in a few insertions, the list itself sees each
// at once, and whatever touches the views' rows announces the rest first.
TEST_F(ListFixture, rowsAddedInABurstReachTheViewsTogether)
{
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&List, &QAbstractItemModel::rowsInserted,
                     [&inserted](const QModelIndex &, int first, int last) { inserted.emplace_back(first, last); });
    std::vector<std::string> burst;
    for (int i = 1; i <= 1000; ++i)
        burst.push_back(std::to_string(i));
    fill(burst);
    EXPECT_EQ(List.Count(), 1000);
    EXPECT_EQ(List.CellText(999, mcCaption), "1000");
    EXPECT_GE(List.rowCount(), 1) << "the first row is shown at once";
    List.SetFrom(999, "late"); // no signal for a row the views do not know yet
    QTRY_COMPARE(List.rowCount(), 1000);
    EXPECT_LT(inserted.size(), 10u);
    int next = 0;
    for (const auto &[first, last] : inserted) {
        EXPECT_EQ(first, next);
        next = last + 1;
    }
    EXPECT_EQ(next, 1000);
    EXPECT_EQ(List.data(List.index(999, mcFrom), Qt::DisplayRole).toString(), "late");

    fill({"1001"});
    List.SetSelected(1000, true);
    EXPECT_EQ(List.rowCount(), 1001);
    EXPECT_TRUE(List.IsSelected(1000));
    fill({"1002", "1003"});
    List.AnnounceRows();
    EXPECT_EQ(List.rowCount(), 1003);
    List.Clear();
    EXPECT_EQ(List.rowCount(), 0);
}

// The room is taken from the server's STAT count, whatever it claims.
TEST_F(ListFixture, roomForAnyCountTheServerClaims)
{
    for (int count : {-1, 0, 3, 2147483647}) {
        List.Clear();
        List.Reserve(count);
        fill({"1", "2"});
        EXPECT_EQ(captions(), (std::vector<std::string>{"1", "2"}));
    }
}

// A From or Subject keeps what a cell can show: a header of a megabyte is
// cut to MaxCellBytes, UTF-8 between characters with the "…" mark.
TEST_F(ListFixture, longFieldsAreCutToWhatACellKeeps)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string accents;
    while (accents.size() < 3 * TMessageList::MaxCellBytes)
        accents += "\xC3\xA9";
    const std::string ascii(1024 * 1024, 's');
    fill({"1"});
    List.SetSubject(0, ascii);
    const std::string subject = List.Row(0).Subject;
    EXPECT_EQ(subject, ascii.substr(0, TMessageList::MaxCellBytes - 3) + ellipsis);
    List.SetFrom(0, accents);
    const std::string from = List.Row(0).From;
    EXPECT_LE(from.size(), TMessageList::MaxCellBytes);
    EXPECT_TRUE(IsValidUtf8(from));
    EXPECT_TRUE(from.ends_with("\xC3\xA9" + ellipsis)) << from.substr(from.size() - 8);
    // Bytes that are no UTF-8 show one character each and are cut plainly.
    List.SetSubject(0, std::string(10000, '\xFF'));
    EXPECT_EQ(List.Row(0).Subject, std::string(TMessageList::MaxCellBytes, '\xFF'));
    const std::string fits(TMessageList::MaxCellBytes, 'f');
    List.SetSubject(0, fits);
    EXPECT_EQ(List.Row(0).Subject, fits);
}

TEST_F(ListFixture, sortCarriesTheSelectionWithItsRows)
{
    fill({"1", "2", "3"});
    List.SetSelected(0, true);
    List.Sort([](const TMessageRow &a, const TMessageRow &b) {
        return ParseIntegerOrRaise(b.Number) - ParseIntegerOrRaise(a.Number);
    });
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(List.FirstSelected(), 2);
    EXPECT_EQ(List.SelectedCount(), 1);
}

TEST_F(ListFixture, aFailingComparisonMovesNoRow)
{
    fill({"2", "-", "1", "3"});
    EXPECT_ANY_THROW(List.Sort([](const TMessageRow &a, const TMessageRow &b) {
        return ParseIntegerOrRaise(a.Number) - ParseIntegerOrRaise(b.Number);
    }));
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "-", "1", "3"}));
}

TEST_F(ListFixture, modelShowsSixColumnsOfText)
{
    TMessageRow row = TMessageRow::Listed("7", "1200");
    row.From = "Ann";
    row.HasFrom = true;
    row.Subject = "Hi";
    row.HasSubject = true;
    List.AddRow(row);
    EXPECT_EQ(List.columnCount(), 6);
    EXPECT_EQ(List.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
    EXPECT_EQ(List.headerData(mcWhy, Qt::Horizontal, Qt::DisplayRole).toString(), "Why");
    EXPECT_EQ(List.data(List.index(0, mcSubject), Qt::DisplayRole).toString(), "Hi");
    EXPECT_EQ(List.data(List.index(0, mcWhy), Qt::DisplayRole).toString(), "");
}

// A mark and its rule are the row's: copies, sorting and removal keep the
// count of marked rows right, and a copy's mark is its own.
TEST_F(ListFixture, marksFollowTheirRows)
{
    for (const char *number : {"1", "2", "3"})
        List.AddRow(TMessageRow::Listed(number, "10"));
    List.AnnounceRows();
    List.SetMarkLook([](TRowMark mark) { return QVariant(mark == rmDelete ? "red" : "green"); });
    int changes = 0;
    QObject::connect(&List, &TMessageList::marksChanged, [&] { ++changes; });
    List.Row(0).Uid(); // no detail yet
    List.SetMark(2, rmDelete, "Spam");
    List.SetMark(0, rmKeep, "Ann");
    EXPECT_EQ(List.MarkedCount(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(List.MarkedRows(), std::vector<int>{2});
    EXPECT_EQ(List.data(List.index(2, mcFrom), Qt::ToolTipRole).toString(), "Spam");
    EXPECT_EQ(List.data(List.index(2, mcWhy), Qt::BackgroundRole).toString(), "red");
    EXPECT_EQ(List.data(List.index(1, mcWhy), Qt::BackgroundRole), QVariant());
    EXPECT_EQ(List.CellText(0, mcWhy), "Kept by Ann");

    TMessageRow copy = List.Row(2);
    copy.SetMark(rmNone, "");
    EXPECT_EQ(List.Row(2).MarkRule(), "Spam") << "the copy's detail is its own";
    List.Sort([](const TMessageRow &a, const TMessageRow &b) {
        return ParseIntegerOrRaise(b.Number) - ParseIntegerOrRaise(a.Number);
    });
    EXPECT_EQ(List.MarkedRows(), std::vector<int>{0});
    List.SetRow(0, copy);
    EXPECT_EQ(List.MarkedCount(), 0);
    List.SetMark(1, rmDelete, "Spam");
    List.RemoveRows(0, 2);
    EXPECT_EQ(List.MarkedCount(), 0);
    List.AddRow(copy);
    List.SetMark(1, rmDelete, "Big");
    List.Clear();
    EXPECT_EQ(List.MarkedCount(), 0);
}

// Rows hold typed values; sorting compares them, display formats them.
TEST_F(ListFixture, sortsBySizeAndDateOnTypedValues)
{
    const auto row = [](const char *number, const char *size, std::optional<double> date) {
        TMessageRow r = TMessageRow::Listed(number, size);
        r.Date = date;
        return r;
    };
    // Sizes as numbers, not as text ("900" < "1000"); dates as instants,
    // the one that did not decode first.
    List.AddRow(row("1", "1000", 45000.5));
    List.AddRow(row("2", "900", std::nullopt));
    List.AddRow(row("3", "20000", 36000.25));
    List.SetDateText([](double utc) { return "day " + std::to_string(static_cast<int>(utc)); });

    List.Sort([](const TMessageRow &a, const TMessageRow &b) { return CompareRows(a, b, mcSize); });
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "1", "3"}));
    List.Sort([](const TMessageRow &a, const TMessageRow &b) { return CompareRows(a, b, mcDate); });
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(List.CellText(0, mcDate), "-");
    EXPECT_EQ(List.CellText(1, mcDate), "day 36000");
    EXPECT_EQ(List.data(List.index(2, mcDate), Qt::DisplayRole).toString(), "day 45000");

    // A size that is no number stops the sort, as before any row moves.
    List.AddRow(row("4", "many", std::nullopt));
    EXPECT_ANY_THROW(List.Sort([](const TMessageRow &a, const TMessageRow &b) { return CompareRows(a, b, mcSize); }));
    EXPECT_EQ(List.CellText(3, mcSize), "many");
}

TEST_F(ListFixture, aRowShowsItsDeletionAndTheFieldsNotYetRead)
{
    List.AddRow(TMessageRow::Listed("7", "1200"));
    EXPECT_EQ(List.CellText(0, mcFrom), "-");
    List.SetFrom(0, "Ann <a@example.org>");
    List.SetSubject(0, "");
    EXPECT_EQ(List.CellText(0, mcFrom), "Ann <a@example.org>");
    // The unique id lives apart; a copy keeps its own.
    EXPECT_EQ(List.Row(0).Uid(), "");
    TMessageRow copy = List.Row(0);
    copy.SetUid("17");
    EXPECT_EQ(copy.Uid(), "17");
    EXPECT_EQ(List.Row(0).Uid(), "");
    EXPECT_EQ(List.CellText(0, mcSubject), "") << "an empty Subject is read, not missing";
    List.SetDeleted(0, true);
    EXPECT_EQ(List.CellText(0, mcCaption), "-");
    EXPECT_EQ(List.Row(0).Number, "7");
    // A Date the local calendar cannot show is shown as not read.
    List.SetDateText([](double) -> std::string { throw std::out_of_range("year"); });
    List.SetDate(0, 1e12);
    EXPECT_EQ(List.CellText(0, mcDate), "-");
}

} // namespace
