#include "session/MessageList.h"
#include "decode/TextUtils.h"

#include <gtest/gtest.h>

namespace {

struct ListFixture : ::testing::Test
{
    TMessageList List;

    void fill(const std::vector<std::string> &captions)
    {
        for (const std::string &caption : captions)
            List.AddRow({caption, caption + "00", "-", "-", "-"});
    }
    std::vector<std::string> captions() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < List.Count(); ++i)
            result.push_back(List.Row(i).Caption);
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

TEST_F(ListFixture, sortCarriesTheSelectionWithItsRows)
{
    fill({"1", "2", "3"});
    List.SetSelected(0, true);
    List.Sort([](const TMessageRow &a, const TMessageRow &b) {
        return ParseIntegerOrRaise(b.Caption) - ParseIntegerOrRaise(a.Caption);
    });
    EXPECT_EQ(captions(), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(List.FirstSelected(), 2);
    EXPECT_EQ(List.SelectedCount(), 1);
}

TEST_F(ListFixture, aFailingComparisonMovesNoRow)
{
    fill({"2", "-", "1", "3"});
    EXPECT_ANY_THROW(List.Sort([](const TMessageRow &a, const TMessageRow &b) {
        return ParseIntegerOrRaise(a.Caption) - ParseIntegerOrRaise(b.Caption);
    }));
    EXPECT_EQ(captions(), (std::vector<std::string>{"2", "-", "1", "3"}));
}

TEST_F(ListFixture, modelShowsFiveColumnsOfText)
{
    List.AddRow({"7", "1200", "Ann", "Hi", "1/2/03"});
    EXPECT_EQ(List.columnCount(), 5);
    EXPECT_EQ(List.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
    EXPECT_EQ(List.data(List.index(0, mcSubject), Qt::DisplayRole).toString(), "Hi");
}

} // namespace
