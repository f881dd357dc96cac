/*
 * Checks what a screen reader gets from the text view: one flat text with a single character for
 * each line break, offsets that match the view's line and column positions, and events for
 * appended lines, caret moves and selections. Expected pieces come from TWholeText, where Qt's
 * default boundary search runs over the same text in one string. The fixture shows and focuses the
 * view before it asks for the interface. Listen then sorts the events into Inserted, Carets and
 * Selections, and TearDown removes the listener.
 */
#include "ui/Accessibility.h"
#include "ui/MessageText.h"

#include "TextPositionPrinter.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Qt's own reading of a text held whole: its boundary rules are what a
// screen reader expects of any text.
class TWholeText : public QAccessibleTextInterface
{
public:
    explicit TWholeText(QString text) : Text(std::move(text)) {}

    // The boundary searches inherited from Qt get their text through text and characterCount;
    // these other overrides are here because the base class declares them pure virtual, and they
    // return neutral values.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return Text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString Text;
};

// One piece of text as a reader asked for it.
struct TPiece
{
    QString Text;
    // An offset of -1 in both fields means that there is no such piece, which differs from an
    // empty piece at a place.
    int Start = -1;
    int End = -1;

    // Compares the text and both offsets, so the right text reported at the wrong place still
    // fails.
    friend bool operator==(const TPiece &, const TPiece &) = default;
    friend void PrintTo(const TPiece &piece, std::ostream *out)
    {
        *out << '"' << piece.Text.toStdString() << "\" [" << piece.Start << ", " << piece.End << ')';
    }
};

// A shown view, its accessible interface, and what it announced while a
// test listened.
class MessageTextAccessibleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        View->resize(400, 10 * QFontMetrics(View->font()).lineSpacing() + 30);
        View->show();
        // Drawing, focus and global coordinates need a window that is really on the screen. A
        // fatal failure in SetUp also keeps the test body from running with null interfaces.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
        View->setFocus();
        Interface = QAccessible::queryAccessibleInterface(View.get());
        ASSERT_NE(Interface, nullptr);
        Text = Interface->textInterface();
        ASSERT_NE(Text, nullptr);
    }
    // The listener captures the fixture, so it has to go before the fixture does.
    void TearDown() override { TAccessibility::Listen({}); }

    void Fill(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            View->AppendLine(line);
    }
    void Listen()
    {
        TAccessibility::Listen([this](QAccessibleEvent &event) {
            // Only events from the fixture's own view are accepted, so a test that appends to
            // another view sets a listener of its own.
            EXPECT_EQ(event.object(), View.get());
            switch (event.type()) {
            case QAccessible::TextInserted: {
                const auto &inserted = static_cast<QAccessibleTextInsertEvent &>(event);
                // An insertion has a start but no end of its own, so End stays -1 in the expected
                // pieces as well.
                Inserted.push_back({inserted.textInserted(), inserted.changePosition(), -1});
                break;
            }
            case QAccessible::TextCaretMoved:
                Carets.push_back(static_cast<QAccessibleTextCursorEvent &>(event).cursorPosition());
                break;
            case QAccessible::TextSelectionChanged: {
                const auto &selected = static_cast<QAccessibleTextSelectionEvent &>(event);
                Selections.push_back({{}, selected.selectionStart(), selected.selectionEnd()});
                break;
            }
            default:
                break;
            }
        });
    }

    std::unique_ptr<TMessageText> View = std::make_unique<TMessageText>();
    // Qt keeps and deletes the interface, so the fixture holds a plain pointer.
    QAccessibleInterface *Interface = nullptr;
    QAccessibleTextInterface *Text = nullptr;
    std::vector<TPiece> Inserted;
    std::vector<int> Carets;
    std::vector<TPiece> Selections;
};

// UTF-8 with a character outside the BMP, Latin-1, empty lines, a tab.
const std::vector<std::string> Message{
    "From: Ren\xC3\xA9 <rene@example.org>",
    "Subject: caf\xE9 tonight?",
    "",
    "Hello \xF0\x9F\x98\x80 there. Are you",
    "coming at\teight? Bring the book.",
    "",
    "",
    "-- ",
    "Ren\xC3\xA9",
};

TEST_F(MessageTextAccessibleTest, IsReadOnlyMultiLineTextWithTheWholeMessage)
{
    Fill(Message);
    EXPECT_EQ(Interface->role(), QAccessible::EditableText);
    const QAccessible::State state = Interface->state();
    EXPECT_TRUE(state.readOnly);
    EXPECT_TRUE(state.multiLine);
    EXPECT_TRUE(state.focusable);
    EXPECT_FALSE(state.editable);

    const QString whole = View->Text();
    // Makes sure that the text really has an accented letter and a surrogate pair before anything
    // is concluded from it.
    ASSERT_TRUE(whole.contains(QChar(0xE9)) && whole.contains(QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_EQ(Text->characterCount(), whole.size());
    EXPECT_EQ(Text->text(0, Text->characterCount()), whole);
    EXPECT_EQ(Interface->text(QAccessible::Value), whole);
    // Every piece that starts and ends between characters reads as the same piece of the whole.
    for (int start = 0; start <= whole.size(); ++start) {
        // An offset between the two halves of a surrogate pair is not a character position, so
        // such starts, and such ends below, are left out.
        if (start < whole.size() && whole[start].isLowSurrogate())
            continue;
        // Going from offset to line and column and back must give the same offset, line breaks
        // included.
        EXPECT_EQ(View->OffsetOf(View->PositionOf(start)), start);
        // The longest line has 32 characters, so a length of 40 crosses at least one line break
        // unless the end of the text cuts it short; 0 checks the empty piece.
        for (const int length : {0, 1, 5, 40}) {
            const int end = std::min<int>(start + length, static_cast<int>(whole.size()));
            if (end < whole.size() && whole[end].isLowSurrogate())
                continue;
            EXPECT_EQ(Text->text(start, end), whole.mid(start, end - start)) << start << ".." << end;
        }
    }
    // A negative start or a reversed range gives nothing, whereas an end beyond the text is only
    // cut back to it.
    EXPECT_EQ(Text->text(-3, 2), "");
    EXPECT_EQ(Text->text(5, 2), "");
    EXPECT_EQ(Text->text(whole.size() - 2, whole.size() + 50), whole.right(2));
}

TEST_F(MessageTextAccessibleTest, ReadsByCharacterWordSentenceAndLineAsQtDoes)
{
    Fill(Message);
    const TWholeText whole(View->Text());
    const int count = Text->characterCount();
    using TRead = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;
    // Pointers to virtual members, so one entry calls the view's override on Text and Qt's default
    // on the reference.
    const std::pair<const char *, TRead> reads[] = {
        {"before", &QAccessibleTextInterface::textBeforeOffset},
        {"at", &QAccessibleTextInterface::textAtOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset},
    };
    for (const QAccessible::TextBoundaryType boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        for (const auto &[name, read] : reads) {
            // Runs past both ends of the text; -1 is treated as the end.
            for (int offset = -2; offset <= count + 1; ++offset) {
                SCOPED_TRACE(::testing::Message() << name << " boundary " << boundary << " offset " << offset);
                // Qt's own search for a piece at the very end never returns:
                // nothing is there.
                const bool end = offset == count || offset == -1;
                // Names the boundaries whose search would not return at the end: character, word
                // and sentence.
                const bool piece = boundary != QAccessible::LineBoundary &&
                                   boundary != QAccessible::ParagraphBoundary && boundary != QAccessible::NoBoundary;
                TPiece expected;
                // When the call is skipped, expected keeps its defaults, so the view has to answer
                // with an empty text and -1 for both offsets.
                if (!(end && piece && read == &QAccessibleTextInterface::textAtOffset))
                    expected.Text = (whole.*read)(offset, boundary, &expected.Start, &expected.End);
                TPiece seen;
                seen.Text = (Text->*read)(offset, boundary, &seen.Start, &seen.End);
                // Fatal, so the first mismatch ends the test instead of being repeated for the
                // offsets that follow.
                ASSERT_EQ(seen, expected);
            }
        }
    }

    // Lines keep their line break; an empty text has no pieces at all.
    TPiece line;
    // Asked from the middle of the line, which must be returned whole, with the break that ends
    // it.
    line.Text = Text->textAtOffset(View->OffsetOf({1, 4}), QAccessible::LineBoundary, &line.Start, &line.End);
    EXPECT_EQ(line.Text, QString::fromUtf8("Subject: caf\xC3\xA9 tonight?\n"));
    TMessageText empty;
    QAccessibleTextInterface *nothing = QAccessible::queryAccessibleInterface(&empty)->textInterface();
    EXPECT_EQ(nothing->characterCount(), 0);
    EXPECT_EQ(nothing->textAtOffset(0, QAccessible::LineBoundary, &line.Start, &line.End), "");
    EXPECT_EQ(line.Start, -1);
}

TEST_F(MessageTextAccessibleTest, SelectionAndCaretAreTheViewsBothWays)
{
    Fill({"one", "two two", "", "three"});
    View->SetSelection({1, 5}, {0, 1});
    EXPECT_EQ(Text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    Text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(Text->cursorPosition(), 1);
    EXPECT_EQ(Text->text(start, end), View->SelectedText());

    QTest::keyClick(View.get(), Qt::Key_Down);
    EXPECT_EQ(Text->selectionCount(), 0);
    EXPECT_EQ(Text->cursorPosition(), 5);

    // The lines start at offsets 0, 4, 12 and 13, so 12 is the empty line and 14 is one character
    // into "three".
    Text->setSelection(0, 12, 14);
    EXPECT_EQ(View->Anchor(), (TTextPosition{2, 0}));
    EXPECT_EQ(View->Position(), (TTextPosition{3, 1}));
    EXPECT_EQ(View->SelectedText(), "\nt");
    Text->addSelection(0, 3);
    EXPECT_EQ(Text->selectionCount(), 1) << "one selection, replaced";
    EXPECT_EQ(View->SelectedText(), "one");
    Text->removeSelection(0);
    EXPECT_FALSE(View->HasSelection());
    // Removing the selection leaves the caret where it was, at the end of "one".
    EXPECT_EQ(View->Position(), (TTextPosition{0, 3}));
    // An offset beyond the end is moved back to the end of the last line.
    Text->setCursorPosition(Text->characterCount() + 10);
    EXPECT_EQ(View->Position(), (TTextPosition{3, 5}));
    EXPECT_FALSE(View->HasSelection());
}

TEST_F(MessageTextAccessibleTest, CharacterPlacesMatchWhereTheyAreDrawn)
{
    Fill({"alpha", "beta gamma", "delta"});
    // The last place is behind the final character, where there is nothing to measure, yet it must
    // still have a box that is not empty.
    for (const TTextPosition place : {TTextPosition{0, 0}, TTextPosition{1, 6}, TTextPosition{2, 5}}) {
        const int offset = static_cast<int>(View->OffsetOf(place));
        const QRect box = Text->characterRect(offset);
        ASSERT_FALSE(box.isEmpty()) << place.Line;
        // Aims a quarter of the width left of the centre, because a point in the right half would
        // be nearer to the next offset.
        EXPECT_EQ(Text->offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), offset) << place.Line;
    }
    EXPECT_EQ(Text->offsetAtPoint(View->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

TEST_F(MessageTextAccessibleTest, AppendedLinesAreAnnouncedInBatchesAtTheirOffsets)
{
    // Lines that came while nobody listened are not announced later.
    Fill({"early"});
    QTest::keyClick(View.get(), Qt::Key_Home); // shows the pending line at once
    Listen();
    Fill({"caf\xC3\xA9", "second"});
    // Both lines come in one event some time after the appends, so the test waits for the first
    // event and then checks that it holds them together.
    QTRY_COMPARE(Inserted.size(), 1u);
    // The batch begins with the break that ends "early", at offset 5. It adds 12 characters, so
    // the next one starts at 17, and seven more make 24.
    EXPECT_EQ(Inserted[0], (TPiece{QString::fromUtf8("\ncaf\xC3\xA9\nsecond"), 5, -1}));
    Fill({"", "third"});
    QTRY_COMPARE(Inserted.size(), 2u);
    EXPECT_EQ(Inserted[1], (TPiece{"\n\nthird", 17, -1}));
    EXPECT_EQ(Text->characterCount(), 24);

    // A view that starts while someone listens announces its first line without a break.
    TMessageText fresh;
    // Takes the place of the fixture's listener, which would fail on events from a view other than
    // its own.
    TAccessibility::Listen([&](QAccessibleEvent &event) {
        if (event.type() == QAccessible::TextInserted)
            Inserted.push_back({static_cast<QAccessibleTextInsertEvent &>(event).textInserted(),
                                static_cast<QAccessibleTextInsertEvent &>(event).changePosition(), -1});
    });
    fresh.AppendLine("first");
    QTRY_COMPARE(Inserted.size(), 3u);
    EXPECT_EQ(Inserted[2], (TPiece{"first", 0, -1}));
}

TEST_F(MessageTextAccessibleTest, CaretMovesAndSelectionsAreAnnounced)
{
    Fill({"one", "two two"});
    // Puts the caret at a known place before listening starts, so this move is not among the
    // recorded ones.
    View->SetSelection({0, 0}, {0, 0});
    Listen();
    QTest::keyClick(View.get(), Qt::Key_Down);
    QTest::keyClick(View.get(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(View.get(), Qt::Key_Left);
    EXPECT_EQ(Carets, (std::vector<int>{4, 11, 10}));
    // The selection made by Shift+End, then its end.
    ASSERT_EQ(Selections.size(), 2u);
    EXPECT_EQ(Selections[0], (TPiece{{}, 4, 11}));
    // Losing the selection is announced as well, as an empty range at the caret's new place.
    EXPECT_EQ(Selections[1], (TPiece{{}, 10, 10}));

    TAccessibility::Listen({});
    // Would move the caret from 10 to 4, so a listener that was still called would record it.
    QTest::keyClick(View.get(), Qt::Key_Home);
    EXPECT_EQ(Carets.size(), 3u) << "nobody listens";
}

} // namespace
