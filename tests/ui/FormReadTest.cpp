/*
 * Drives the message reading window the way its owner does: lines go in one at a time, the menu
 * copies text or picks a font, and a close first asks MayClose, then reports through Closed and
 * frees the window. The tests make their viewers with NewViewer, which parents them to the
 * fixture's Owner widget, and reach the text view and the menu items by object name. Freeing may
 * need a turn of the event loop, so tests that close or discard a viewer hold it in a QPointer and
 * wait for that to become null.
 */
#include "ui/FormRead.h"

#include "ui/MessageText.h"

#include "TextPositionPrinter.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the expected text by decoding each line as Latin-1 and putting a line break between lines
// but none after the last, so {"a", ""} gives "a" and one break. It suits ASCII and Latin-1 lines
// only; for UTF-8 bytes the expected text has to be written out.
QString Joined(const std::vector<std::string> &lines)
{
    QStringList texts;
    for (const std::string &line : lines)
        texts << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    return texts.join(QLatin1Char('\n'));
}

// Viewers owned by a stand-in for the main window, as the session makes them.
class FormReadTest : public ::testing::Test
{
protected:
    TFormRead *NewViewer()
    {
        // The parent owns the viewer, so one that a test leaves open is deleted together with
        // Owner.
        auto *viewer = new TFormRead(Owner.get());
        // Any request for a font fails the test at once; a test that expects one puts its own
        // ChooseFont in place of this.
        viewer->ChooseFont = [](const QFont &, QWidget *) -> std::optional<QFont> {
            ADD_FAILURE() << "unexpected font dialog";
            return std::nullopt;
        };
        return viewer;
    }

    // Finds the view by object name; a name that no longer matches gives null, not a compile
    // error.
    static TMessageText *Memo(TFormRead *viewer) { return viewer->findChild<TMessageText *>("MemoMsg"); }
    static QAction *MenuItem(TFormRead *viewer, const char *name) { return viewer->findChild<QAction *>(name); }

    void Fill(TFormRead *viewer, const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            viewer->AppendLine(line);
    }

    // Held by pointer so that a test can destroy the owner early and watch its viewers go with it.
    std::unique_ptr<QWidget> Owner = std::make_unique<QWidget>();
    const std::vector<std::string> Message{"From: a@example.org", "Subject: hello", "", "first", "second", "."};
};

TEST_F(FormReadTest, IsAWindowOfItsOwnWithTheSessionsCaption)
{
    QPointer<TFormRead> viewer = NewViewer();
    viewer->SetCaption("Message 3");
    // A widget with a parent is a window only if it has the window flag, so this and the next
    // check must hold together.
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->parentWidget(), Owner.get());
    EXPECT_TRUE(viewer->isHidden());
    EXPECT_EQ(viewer->windowTitle(), "Message 3");
    EXPECT_EQ(viewer->size(), QSize(456, 326));

    TMessageText *memo = Memo(viewer);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->palette().color(QPalette::Base), memo->palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(memo->palette().color(QPalette::Text), memo->palette().color(QPalette::ToolTipText));
    // With equal highlights the selection looks the same after the window loses the focus.
    EXPECT_EQ(memo->palette().color(QPalette::Inactive, QPalette::Highlight),
              memo->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QList<QAction *> items = viewer->findChild<QMenu *>("PopupMenu")->actions();
    // Stops the test here if the count is wrong, because the items are indexed next.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Copy To Clipboard");
    EXPECT_EQ(items[1]->text(), "Select Font");
    // sendEvent returns only once the event is handled, so the menu has to open without an event
    // loop of its own; a blocking menu would hang the test here.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), memo->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(memo->viewport(), &request);
    EXPECT_TRUE(viewer->findChild<QMenu *>("PopupMenu")->isVisible());
    viewer->findChild<QMenu *>("PopupMenu")->hide();

    Owner.reset();
    EXPECT_TRUE(viewer.isNull());
}

TEST_F(FormReadTest, LinesAppearExactlyAsAppended)
{
    // Besides a lone dot these hold an empty first and last line, which must still count as lines,
    // a doubled leading dot and reply-like starts, which must not be interpreted, and a very long
    // line.
    const std::vector<std::vector<std::string>> cases{
        {"."},
        {"", "after an empty first line", ""},
        {"..stuffed stays doubled", "+OK not a reply here", "-ERR nor here", "."},
        {std::string(10000, 'x'), "short", "."},
    };
    for (const auto &lines : cases) {
        TFormRead *viewer = NewViewer();
        Fill(viewer, lines);
        EXPECT_EQ(viewer->Text(), Joined(lines));
        EXPECT_EQ(Memo(viewer)->LineCount(), static_cast<qsizetype>(lines.size()));
    }
}

TEST_F(FormReadTest, BytesThatAreNotUtf8ShowAsLatin1LineByLine)
{
    TFormRead *viewer = NewViewer();
    viewer->SetCaption("Message \xB9");
    // The encoding is chosen for each line by itself. C3 A9 is valid UTF-8 for one character,
    // while a lone E9, a lone A0 and the pair FF FE are not valid UTF-8 and are read as Latin-1.
    // The first two lines therefore end up the same.
    Fill(viewer, {"caf\xC3\xA9", "caf\xE9", "nbsp\xA0here", "\xFF\xFE", "."});
    EXPECT_EQ(viewer->windowTitle(), QString::fromUtf8("Message \xC2\xB9"));
    EXPECT_EQ(viewer->Text(), QString::fromUtf8("caf\xC3\xA9\ncaf\xC3\xA9\nnbsp\xC2\xA0here\n\xC3\xBF\xC3\xBE\n."));
}

TEST_F(FormReadTest, CopyWithNothingSelectedCopiesAndSelectsTheWholeText)
{
    TFormRead *viewer = NewViewer();
    Fill(viewer, Message);
    // trigger runs the connected code before it returns, so the clipboard can be read right after
    // it.
    MenuItem(viewer, "MenuItemCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), Joined(Message));
    EXPECT_EQ(Memo(viewer)->Anchor(), (TTextPosition{0, 0}));
    EXPECT_EQ(Memo(viewer)->Position(), (TTextPosition{5, 1}));
}

TEST_F(FormReadTest, CopyWithASelectionCopiesJustThatAndKeepsIt)
{
    TFormRead *viewer = NewViewer();
    Fill(viewer, Message);
    TMessageText *memo = Memo(viewer);
    // Covers "first", the line break and all six characters of "second".
    memo->SetSelection({3, 0}, {4, 6});

    // Lines that arrive meanwhile leave the selection alone.
    viewer->AppendLine("late line");
    MenuItem(viewer, "MenuItemCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "first\nsecond");
    EXPECT_EQ(memo->Anchor(), (TTextPosition{3, 0}));
    EXPECT_EQ(memo->Position(), (TTextPosition{4, 6}));
}

TEST_F(FormReadTest, AChosenFontChangesOnlyItsOwnViewer)
{
    TFormRead *first = NewViewer();
    TFormRead *second = NewViewer();
    const QFont before = Memo(second)->font();
    QFont chosen(QStringLiteral("Serif"), 17);
    std::vector<QFont> openedWith;
    first->ChooseFont = [&](const QFont &initial, QWidget *parent) -> std::optional<QFont> {
        // The chooser gets the viewer itself as parent, not the owner.
        EXPECT_EQ(parent, first);
        openedWith.push_back(initial);
        return chosen;
    };
    MenuItem(first, "MenuItemFont")->trigger();
    EXPECT_EQ(Memo(first)->font(), chosen);
    EXPECT_EQ(Memo(second)->font(), before);
    EXPECT_NE(Owner->font(), chosen);

    // The dialog opens with the font last confirmed in it; a cancel changes nothing.
    first->ChooseFont = [&](const QFont &initial, QWidget *) -> std::optional<QFont> {
        openedWith.push_back(initial);
        return std::nullopt;
    };
    MenuItem(first, "MenuItemFont")->trigger();
    ASSERT_EQ(openedWith.size(), 2u);
    // The first opening offers the application's font, although the view shows the fixed one; a
    // confirmed choice is what the second opening offers.
    EXPECT_EQ(openedWith[0], QApplication::font());
    EXPECT_EQ(openedWith[1], chosen);
    EXPECT_EQ(Memo(first)->font(), chosen);
}

TEST_F(FormReadTest, CloseTellsTheOwnerAndFreesTheWindowWithItsText)
{
    QPointer<TFormRead> viewer = NewViewer();
    std::vector<const IMessageViewer *> closed;
    viewer->Closed = [&](const IMessageViewer *reader) { closed.push_back(reader); };
    Fill(viewer, Message);
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    // Converted before the close, so that the pointers can be compared afterwards without touching
    // a viewer that may be gone.
    const IMessageViewer *asViewer = viewer.data();
    EXPECT_TRUE(viewer->close());
    EXPECT_EQ(closed, std::vector<const IMessageViewer *>{asViewer});
    QTRY_VERIFY(viewer.isNull());
}

TEST_F(FormReadTest, CloseRefusedWhileTheOwnerSaysNo)
{
    QPointer<TFormRead> reading = NewViewer();
    QPointer<TFormRead> older = NewViewer();
    bool stillReading = true;
    int closes = 0;
    for (TFormRead *viewer : {reading.data(), older.data()}) {
        // Refuses only the viewer being read, and only while the flag is set. The flag is captured
        // by reference, so clearing it later changes the answer without setting a new callback.
        viewer->MayClose = [&](const IMessageViewer *asked) { return !(stillReading && asked == reading.data()); };
        viewer->Closed = [&](const IMessageViewer *) { ++closes; };
        viewer->ShowViewer();
    }

    EXPECT_FALSE(reading->close());
    EXPECT_TRUE(reading->isVisible());
    // A refused close must not be reported as a close.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(older->close());
    QTRY_VERIFY(older.isNull());
    ASSERT_FALSE(reading.isNull()) << "refused: still there";

    // A viewer that refused to close still takes lines.
    reading->AppendLine(".");
    stillReading = false;
    EXPECT_TRUE(reading->close());
    QTRY_VERIFY(reading.isNull());
    EXPECT_EQ(closes, 2);
}

TEST_F(FormReadTest, DiscardFreesAViewerNeverShownWithoutAClose)
{
    QPointer<TFormRead> viewer = NewViewer();
    bool closed = false;
    viewer->Closed = [&](const IMessageViewer *) { closed = true; };
    viewer->Discard();
    EXPECT_TRUE(viewer->isHidden());
    QTRY_VERIFY(viewer.isNull());
    // Checked after the viewer is gone, so a report made as late as its destruction would be
    // noticed too.
    EXPECT_FALSE(closed) << "the session has already forgotten it";
}

TEST_F(FormReadTest, ScreenReadersGetTheCaptionAndTheTextAsWritten)
{
    TFormRead *viewer = NewViewer();
    // Holds what Qt may treat specially in a caption: rich text tags, the [*] placeholder for a
    // modified window and the ampersand of a shortcut. The accessible name must keep them all.
    viewer->SetCaption("Message <b>7</b> [*] & more");
    Fill(viewer, Message);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(viewer);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "Message <b>7</b> [*] & more");

    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(Memo(viewer));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->text(QAccessible::Name), "Source");
    QAccessibleTextInterface *text = memo->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), Joined(Message));

    // The selection and caret a screen reader sees are the view's.
    Memo(viewer)->SetSelection({3, 0}, {4, 3});
    int start = -1;
    int end = -1;
    // The offsets count through the whole text with each line break as one character.
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), "first\nsec");
    EXPECT_EQ(text->cursorPosition(), end);
}

TEST_F(FormReadTest, ALongLineIsReachedWithTheHorizontalScrollBar)
{
    TFormRead *viewer = NewViewer();
    viewer->AppendLine(std::string(2000, 'w'));
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    TMessageText *memo = Memo(viewer);
    const int width = QFontMetrics(memo->font()).horizontalAdvance(QString(2000, 'w'));
    // The largest scroll value plus the visible width is how far right the user can get, and that
    // must cover the whole line. The range may be updated after the append, hence the retry.
    QTRY_VERIFY(memo->horizontalScrollBar()->maximum() + memo->viewport()->width() >= width);
}

} // namespace
