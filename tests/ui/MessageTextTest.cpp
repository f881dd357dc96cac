/*
 * Drives the text view with real mouse and key events and compares the caret, anchor, selection,
 * clipboard, scroll bars and painted pixels with what the user should get. The fixture's fixed
 * font makes it possible to work out where a column is drawn, which PointAt does for lines without
 * tabs. Appended lines reach the scroll ranges later, so checks on those retry until they hold.
 * Positions are a line and a UTF-16 column, and the anchor stays put while the caret moves to
 * extend a selection.
 */
#include "ui/MessageText.h"

#include "TextPositionPrinter.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A shown view in the system's fixed font, about 10 rows high.
class MessageTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The height follows from the font, so the view has about the same number of rows whatever
        // font the system supplies.
        View->resize(400, 10 * QFontMetrics(View->font()).lineSpacing() + 30);
        View->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
        View->setFocus();
    }

    void Fill(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            View->AppendLine(line);
    }

    void FillNumbered(int count)
    {
        for (int i = 0; i < count; ++i)
            View->AppendLine("line " + std::to_string(View->LineCount()));
    }

    // The middle of the row of a line, a quarter of a space right of where
    // the text up to column starts.
    QPoint PointAt(TTextPosition position) const
    {
        const QFontMetricsF metrics(View->font());
        const QString before = View->LineText(position.Line).left(position.Column);
        // Plain font widths know nothing of the view's tab stops, so a test with tabs works out
        // its points itself.
        const qreal x = metrics.horizontalAdvance(before);
        // The vertical scroll bar counts lines, so its value is the line in the top row.
        const qsizetype row = position.Line - View->verticalScrollBar()->value();
        const int height = QFontMetrics(View->font()).lineSpacing();
        // The horizontal scroll bar counts pixels and is simply subtracted. The quarter of a space
        // keeps the point nearer to this column than to the next, even after rounding.
        return {TMessageText::TextMargin - View->horizontalScrollBar()->value() +
                    static_cast<int>(x + metrics.horizontalAdvance(' ') / 4),
                static_cast<int>(row) * height + height / 2};
    }

    QScrollBar *Vertical() const { return View->verticalScrollBar(); }

    std::unique_ptr<TMessageText> View = std::make_unique<TMessageText>();
};

TEST_F(MessageTextTest, MouseDragSelectsAcrossLinesAndCopies)
{
    Fill({"alpha beta", "gamma", "delta epsilon"});
    QWidget *viewport = View->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, PointAt({0, 6}));
    QTest::mouseMove(viewport, PointAt({1, 2}));
    QTest::mouseMove(viewport, PointAt({2, 5}));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, PointAt({2, 5}));
    EXPECT_EQ(View->Anchor(), (TTextPosition{0, 6}));
    EXPECT_EQ(View->Position(), (TTextPosition{2, 5}));
    View->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "beta\ngamma\ndelta");

    // Shift extends from the same anchor, backwards too; a plain press clears.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, PointAt({0, 1}));
    // The anchor is still at column 6 from the drag, so a caret at column 1 selects columns 1 to
    // 5, with the space.
    EXPECT_EQ(View->SelectedText(), "lpha ");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, PointAt({1, 3}));
    EXPECT_FALSE(View->HasSelection());
    EXPECT_EQ(View->Position(), (TTextPosition{1, 3}));
}

TEST_F(MessageTextTest, DraggingBelowTheViewScrollsAndExtends)
{
    FillNumbered(100);
    // Waits for the appended lines to reach the scroll bar; before that there is no range to
    // scroll in.
    QTRY_VERIFY(Vertical()->maximum() > 0);
    Vertical()->setValue(0);
    QWidget *viewport = View->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, PointAt({0, 0}));
    // The mouse moves just once, to 40 pixels below the view, so scrolling past more than five
    // lines has to continue without further mouse events.
    QTest::mouseMove(viewport, QPoint(20, viewport->height() + 40));
    QTRY_VERIFY(Vertical()->value() > 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() + 40));
    const int stopped = Vertical()->value();
    EXPECT_EQ(View->Anchor(), (TTextPosition{0, 0}));
    EXPECT_GT(View->Position().Line, stopped);
    // Leaves time for any scrolling still going on to show itself before the value is compared.
    QTest::qWait(120);
    EXPECT_EQ(Vertical()->value(), stopped) << "released: no more scrolling";
}

TEST_F(MessageTextTest, KeysMoveTheCaretAndShiftExtends)
{
    Fill({"one", "two two", "", "three"});
    // An empty selection serves to place the caret, here behind the "o" of "one".
    View->SetSelection({0, 1}, {0, 1});
    struct TStep
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        TTextPosition Anchor;
        TTextPosition Position;
        const char *Selected;
    };
    const std::vector<TStep> steps{
        {Qt::Key_Down, Qt::ShiftModifier, {0, 1}, {1, 1}, "ne\nt"},
        {Qt::Key_End, Qt::ShiftModifier, {0, 1}, {1, 7}, "ne\ntwo two"},
        {Qt::Key_Right, Qt::ShiftModifier, {0, 1}, {2, 0}, "ne\ntwo two\n"},
        {Qt::Key_Down, {}, {3, 0}, {3, 0}, ""},
        {Qt::Key_Up, Qt::ShiftModifier, {3, 0}, {2, 0}, "\n"},
        {Qt::Key_Left, {}, {1, 7}, {1, 7}, ""},
        {Qt::Key_Home, Qt::ShiftModifier, {1, 7}, {1, 0}, "two two"},
        {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, {1, 7}, {0, 0}, "one\ntwo two"},
        {Qt::Key_End, Qt::ControlModifier, {3, 5}, {3, 5}, ""},
        {Qt::Key_PageUp, Qt::ShiftModifier, {3, 5}, {0, 3}, "\ntwo two\n\nthree"},
        {Qt::Key_PageDown, {}, {3, 5}, {3, 5}, ""},
    };
    for (const TStep &step : steps) {
        QTest::keyClick(View.get(), step.Key, step.Modifiers);
        EXPECT_EQ(View->Anchor(), step.Anchor) << step.Key;
        EXPECT_EQ(View->Position(), step.Position) << step.Key;
        EXPECT_EQ(View->SelectedText(), step.Selected) << step.Key;
    }
}

TEST_F(MessageTextTest, CtrlASelectsAllAndCtrlCCopiesEveryLine)
{
    Fill({"From: a@example.org", "", "caf\xE9", "..", "."});
    QTest::keyClick(View.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(View->Anchor(), (TTextPosition{0, 0}));
    EXPECT_EQ(View->Position(), (TTextPosition{4, 1}));
    // Empties the clipboard first, so text left by an earlier copy cannot pass for the result.
    QApplication::clipboard()->clear();
    QTest::keyClick(View.get(), Qt::Key_C, Qt::ControlModifier);
    // The line with the single byte E9 is copied as the decoded character, and there is no break
    // after the last line.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("From: a@example.org\n\ncaf\xC3\xA9\n..\n."));
    EXPECT_EQ(View->Text(), QApplication::clipboard()->text());
}

TEST_F(MessageTextTest, AnEmptyViewTakesKeysAndSelectionsCalmly)
{
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_A})
        QTest::keyClick(View.get(), key, key == Qt::Key_A ? Qt::ControlModifier : Qt::ShiftModifier);
    View->SetSelection({3, 4}, {5, 6});
    EXPECT_EQ(View->Position(), (TTextPosition{}));
    EXPECT_FALSE(View->HasSelection());
    EXPECT_EQ(View->Text(), "");

    // Places that do not exist move to the nearest that does, never into a surrogate pair.
    Fill({"ab", "x\xF0\x9F\x98\x80y"});
    View->SetSelection({-2, 9}, {1, 2});
    EXPECT_EQ(View->Anchor(), (TTextPosition{0, 2}));
    EXPECT_EQ(View->Position(), (TTextPosition{1, 1}));
    View->SetSelection({0, -1}, {7, 99});
    EXPECT_EQ(View->Anchor(), (TTextPosition{0, 0}));
    // The pair counts as two columns, so the second line ends at column 4.
    EXPECT_EQ(View->Position(), (TTextPosition{1, 4}));
}

TEST_F(MessageTextTest, TabsAndMultiByteCharactersHitTheRightColumn)
{
    // Tab stops every 8 spaces: "café" fills 8..12 and the next tab reaches 16.
    Fill({"x", "\tcaf\xC3\xA9\tna\xC3\xAFve here"});
    const qreal space = QFontMetricsF(View->font()).horizontalAdvance(' ');
    const int y = PointAt({1, 0}).y();
    const auto at = [&](qreal columns) {
        return QPoint(TMessageText::TextMargin + static_cast<int>(columns * space + space / 4), y);
    };
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, at(16));
    // The second tab is column 5 of the text and ends at 16, so the "n" drawn there is column 6.
    EXPECT_EQ(View->Position(), (TTextPosition{1, 6}));
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, at(11));
    EXPECT_EQ(View->Position(), (TTextPosition{1, 4})) << "before the e with acute";
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, at(3));
    // The tab spans 0 to 8 and the click is at 3.25, closer to its start than to its end.
    EXPECT_EQ(View->Position(), (TTextPosition{1, 0})) << "inside the first tab, nearer its start";

    // A double click selects a word: tabs and spaces bound it, and accented letters belong to it.
    QTest::mouseDClick(View->viewport(), Qt::LeftButton, {}, at(18));
    EXPECT_EQ(View->SelectedText(), QString::fromUtf8("na\xC3\xAFve"));
    QTest::mouseDClick(View->viewport(), Qt::LeftButton, {}, at(9));
    EXPECT_EQ(View->SelectedText(), QString::fromUtf8("caf\xC3\xA9"));
}

TEST_F(MessageTextTest, PaintsInThePaletteColoursAndTheSelectionAlikeWhenInactive)
{
    QPalette colours = View->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    // Set to a colour that differs from the active one, so painting with the inactive highlight
    // would show up as red.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::red);
    View->setPalette(colours);
    Fill({"wwww", "wwww"});
    View->SetSelection({0, 0}, {0, 2});
    // The top pixel row of a line is clear of these glyphs.
    const QPoint selected(PointAt({0, 1}).x(), 0);
    // The same x one row lower, on the second line, which has no selection.
    const QPoint plain(selected.x(), QFontMetrics(View->font()).lineSpacing());
    QWidget other;
    for (const bool active : {true, false}) {
        if (!active) {
            other.show();
            // Activating another window makes the view inactive, which is why the active case has
            // to come first.
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(!View->isActiveWindow());
        }
        // grab paints the viewport anew, so the image shows the current activation state.
        const QImage image = View->viewport()->grab().toImage();
        EXPECT_EQ(image.pixelColor(selected).name(), "#0000ff") << active;
        EXPECT_EQ(image.pixelColor(plain).name(), "#ffffff") << active;
    }
}

TEST_F(MessageTextTest, FollowsTheEndOnlyWhileScrolledToIt)
{
    View->SetSelection({}, {});
    FillNumbered(100);
    // The range is in lines, and its maximum is the line at the top when the last full page is
    // shown.
    QTRY_COMPARE(Vertical()->maximum(), 100 - Vertical()->pageStep());
    EXPECT_EQ(Vertical()->value(), Vertical()->maximum());

    // The user scrolls up: new lines leave the view where it is.
    QTest::keyClick(View.get(), Qt::Key_PageUp);
    const int scrolled = Vertical()->value();
    // The check below means something only if the key really moved the view away from the end.
    ASSERT_LT(scrolled, Vertical()->maximum());
    FillNumbered(50);
    QTRY_COMPARE(Vertical()->maximum(), 150 - Vertical()->pageStep());
    // The range has grown by 50 lines, but the line at the top has to stay the same.
    EXPECT_EQ(Vertical()->value(), scrolled);

    // Back at the end, it follows again; the selection stays through it all.
    View->SetSelection({2, 1}, {3, 2});
    Vertical()->setValue(Vertical()->maximum());
    FillNumbered(50);
    QTRY_COMPARE(Vertical()->maximum(), 200 - Vertical()->pageStep());
    EXPECT_EQ(Vertical()->value(), Vertical()->maximum());
    EXPECT_EQ(View->SelectedText(), "ine 2\nli");
    EXPECT_EQ(View->LineText(199), "line 199");
}

TEST_F(MessageTextTest, HorizontalRangeFollowsTheWidestLineAndTheFont)
{
    FillNumbered(20);
    // The widest line is number 20, and shorter ones follow, so a range taken from the latest line
    // would be too small.
    View->AppendLine(std::string(300, 'w'));
    View->AppendLine(std::string(250, 'm'));
    FillNumbered(20);
    // Worked out at every call, so after the font changes it uses the new widths and the current
    // viewport.
    const auto needed = [&] {
        return QFontMetrics(View->font()).horizontalAdvance(QString(300, 'w')) - View->viewport()->width();
    };
    QTRY_VERIFY(View->horizontalScrollBar()->maximum() >= needed());

    QFont larger = View->font();
    larger.setPointSize(larger.pointSize() * 2);
    // A new font makes widths measured before it useless, so the range has to grow without a line
    // being added.
    View->setFont(larger);
    QTRY_VERIFY(View->horizontalScrollBar()->maximum() >= needed());

    // End scrolls the end of the long line into view.
    View->SetSelection({20, 0}, {20, 0});
    QTest::keyClick(View.get(), Qt::Key_End);
    EXPECT_GE(View->horizontalScrollBar()->value(), needed());
}

TEST_F(MessageTextTest, LinesLaidOutAgainAfterScrollingFarAwayStillHitTheRightColumns)
{
    // Far more text than the view keeps laid out: going down page by page
    // and back to the top lays most lines out again.
    for (int i = 0; i < 3000; ++i)
        View->AppendLine("line " + std::to_string(i) + " " + std::string(200, static_cast<char>('a' + i % 26)));
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, PointAt({2, 5}));
    ASSERT_EQ(View->Position(), (TTextPosition{2, 5}));
    // Each page has to bring the caret further down, which the first check in the loop makes sure
    // of; otherwise the loop would not end.
    while (View->Position().Line < View->LineCount() - 1) {
        const qsizetype before = View->Position().Line;
        QTest::keyClick(View.get(), Qt::Key_PageDown);
        ASSERT_GT(View->Position().Line, before);
        // Holds on all lines because the font is fixed and none of them is shorter than five
        // characters.
        ASSERT_EQ(View->Position().Column, 5) << "the caret keeps its x";
    }
    EXPECT_FALSE(View->viewport()->grab().isNull());
    // Returns to lines that were laid out at the start; the clicks that follow must find the same
    // columns again.
    QTest::keyClick(View.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, PointAt({1, 7}));
    EXPECT_EQ(View->Position(), (TTextPosition{1, 7}));
    QTest::mouseClick(View->viewport(), Qt::LeftButton, Qt::ShiftModifier, PointAt({2, 9}));
    EXPECT_EQ(View->SelectedText(), QString(200, QLatin1Char('b')) + "\nline 2 cc");
}

} // namespace
