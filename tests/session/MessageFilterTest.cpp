#include "session/MessageList.h"
#include "session/RowFilter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

struct FilterCase
{
    const char *Name;
    std::string Text;
    std::string Field;
    bool Matches;
};

class RowFilterCases : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(RowFilterCases, containsTheTextWhateverTheCase)
{
    EXPECT_EQ(TRowFilter(GetParam().Text).Matches(GetParam().Field), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(Table, RowFilterCases,
                         ::testing::Values(FilterCase{"asciiAnyCase", "INVOICE", "Your invoice #12", true},
                                           FilterCase{"middleOfAWord", "voi", "Invoice", true},
                                           FilterCase{"notThere", "invoices", "Invoice", false},
                                           FilterCase{"blanksAsTyped", "a b", "ab", false},
                                           FilterCase{"emptyMatchesAll", "", "", true},
                                           FilterCase{"umlautFolds", "\xC3\x84RGER", "Viel \xC3\xA4rger", true},
                                           FilterCase{"asciiTextInUtf8Field", "caf", "Caf\xC3\xA9 Noir", true},
                                           FilterCase{"kelvinSignFoldsToK", "kelvin",
                                                      "\xE2\x84\xAA"
                                                      "elvin",
                                                      true},
                                           FilterCase{"greekSigma", "\xCE\xA3", "\xCF\x83", true},
                                           FilterCase{"longerThanTheField", "abc", "ab", false}),
                         [](const ::testing::TestParamInfo<FilterCase> &row) { return row.param.Name; });

TEST(RowFilter, aTextThatGrewNarrowsTheOneBefore)
{
    EXPECT_TRUE(TRowFilter("Inv").Narrows(TRowFilter("in")));
    EXPECT_TRUE(TRowFilter("inv").Narrows(TRowFilter("")));
    EXPECT_FALSE(TRowFilter("in").Narrows(TRowFilter("inv")));
    EXPECT_FALSE(TRowFilter("xin").Narrows(TRowFilter("iv")));
}

// A list whose model is checked by Qt's own tester after every change.
struct FilteredList : ::testing::Test
{
    TMessageList List;
    QAbstractItemModelTester Tester{&List, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Rows numbered from 1 with these From and Subject fields.
    void fill(const std::vector<std::pair<std::string, std::string>> &fields)
    {
        for (const auto &[from, subject] : fields) {
            List.AddRow(TMessageRow::Listed(std::to_string(List.Count() + 1), "100"));
            List.SetFrom(List.Count() - 1, from);
            List.SetSubject(List.Count() - 1, subject);
        }
        List.AnnounceRows();
    }
    // The numbers the views show, top to bottom.
    Strings shown() const
    {
        Strings numbers;
        for (int row = 0; row < List.rowCount(); ++row)
            numbers.push_back(List.data(List.index(row, mcCaption), Qt::DisplayRole).toString().toStdString());
        return numbers;
    }
    Strings selectedPositions() const
    {
        Strings positions;
        for (int p = List.FirstSelected(); p >= 0; p = List.NextSelected(p))
            positions.push_back(std::to_string(p));
        return positions;
    }
};

TEST_F(FilteredList, narrowsTheViewsByFromOrSubjectAndClearingShowsAll)
{
    fill({{"Ann", "Invoice"}, {"Bob", "lunch"}, {"billing@shop", "Your order"}, {"Cy", "BILL due"}});
    List.SetFilter("bil");
    EXPECT_EQ(shown(), (Strings{"3", "4"}));
    EXPECT_EQ(List.Count(), 4) << "the list's own operations see every row";
    EXPECT_FALSE(List.IsShown(0));
    EXPECT_TRUE(List.IsShown(2));
    List.SetFilter("bill"); // grew: only the rows shown are looked at again
    EXPECT_EQ(shown(), (Strings{"3", "4"}));
    List.SetFilter("b");
    EXPECT_EQ(shown(), (Strings{"2", "3", "4"}));
    List.SetFilter("nothing like it");
    EXPECT_EQ(shown(), Strings{});
    List.SetFilter("");
    EXPECT_EQ(shown(), (Strings{"1", "2", "3", "4"}));
}

TEST_F(FilteredList, aFieldNotReadYetMatchesNothingAndJoinsWhenItArrives)
{
    List.SetFilter("news");
    for (int n = 1; n <= 4; ++n)
        List.AddRow(TMessageRow::Listed(std::to_string(n), "100"));
    List.AnnounceRows();
    EXPECT_EQ(shown(), Strings{});
    // The header run fills the rows by position while the filter is set.
    List.SetSubject(0, "Newsletter");
    List.SetSubject(1, "Re: lunch");
    List.SetFrom(3, "news@example.org");
    EXPECT_EQ(shown(), (Strings{"1", "4"}));
    List.SetSubject(0, "changed");
    EXPECT_EQ(shown(), Strings{"4"});
    List.SetFrom(1, "NEWS desk");
    EXPECT_EQ(shown(), (Strings{"2", "4"}));
}

TEST_F(FilteredList, onlyShownRowsAreSelectedAndHiddenOnesLeaveTheSelection)
{
    fill({{"a", "spam"}, {"b", "ham"}, {"c", "spam"}, {"d", "spam"}, {"e", "ham"}});
    for (int p = 0; p < 5; ++p)
        List.SetSelected(p, true);
    List.SetFilter("spam");
    EXPECT_EQ(selectedPositions(), (Strings{"0", "2", "3"}));
    EXPECT_EQ(List.SelectedCount(), 3);
    List.SetSelected(1, true); // hidden: cannot be selected
    EXPECT_EQ(List.SelectedCount(), 3);
    EXPECT_FALSE(List.IsSelected(1));
    List.SetSelected(2, false);
    List.SetFilter("");
    EXPECT_EQ(selectedPositions(), (Strings{"0", "3"}));
    // Select all in the views takes the shown rows only.
    List.SetFilter("ham");
    List.SelectionModel()->select(QItemSelection(List.index(0, 0), List.index(List.rowCount() - 1, mcColumnCount - 1)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selectedPositions(), (Strings{"1", "4"}));
}

TEST_F(FilteredList, removingAndSortingKeepTheFilter)
{
    fill({{"x", "keep"}, {"x", "drop"}, {"x", "keep"}, {"x", "keep"}, {"x", "drop"}, {"x", "keep"}});
    List.SetFilter("keep");
    List.SetSelected(3, true);
    List.RemoveRows(1, 2); // one shown row and one hidden among them
    EXPECT_EQ(shown(), (Strings{"1", "4", "6"}));
    EXPECT_EQ(selectedPositions(), Strings{"1"});
    List.Sort([](const TMessageRow &a, const TMessageRow &b) { return -CompareRows(a, b, mcCaption); });
    EXPECT_EQ(shown(), (Strings{"6", "4", "1"}));
    EXPECT_EQ(selectedPositions(), Strings{"2"}) << "row 4 is now at position 2";
    EXPECT_EQ(List.CellText(List.FirstSelected(), mcCaption), "4");
    List.SetFilter("");
    EXPECT_EQ(shown(), (Strings{"6", "5", "4", "1"}));
    List.Clear();
    List.SetFilter("keep");
    EXPECT_EQ(shown(), Strings{});
}

TEST_F(FilteredList, scatteredRowsGoInOnePassAndTheRestKeepTheirSelection)
{
    fill({{"x", "keep"}, {"x", "drop"}, {"x", "keep"}, {"x", "drop"}, {"x", "keep"}, {"x", "drop"}, {"x", "keep"}});
    List.SetSelected(2, true);
    List.SetSelected(3, true);
    List.SetFilter("keep");
    List.SetSelected(6, true);
    List.RemovePositions({0, 3, 4});
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(shown(), (Strings{"3", "7"}));
    EXPECT_EQ(selectedPositions(), (Strings{"1", "3"})) << "rows 3 and 7 stay selected";
    List.SetFilter("");
    EXPECT_EQ(shown(), (Strings{"2", "3", "6", "7"}));
    List.RemovePositions({1, 2}); // one block
    EXPECT_EQ(shown(), (Strings{"2", "7"}));
    EXPECT_EQ(selectedPositions(), Strings{"1"});
}

} // namespace
