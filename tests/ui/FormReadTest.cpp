#include "ui/FormRead.h"

#include "ui/MessageText.h"

#include "TextPositionPrinter.h"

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
        auto *viewer = new TFormRead(Owner.get());
        viewer->ChooseFont = [](const QFont &, QWidget *) -> std::optional<QFont> {
            ADD_FAILURE() << "unexpected font dialog";
            return std::nullopt;
        };
        return viewer;
    }

    static TMessageText *Memo(TFormRead *viewer) { return viewer->findChild<TMessageText *>("MemoMsg"); }
    static QAction *MenuItem(TFormRead *viewer, const char *name) { return viewer->findChild<QAction *>(name); }

    void Fill(TFormRead *viewer, const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            viewer->AppendLine(line);
    }

    std::unique_ptr<QWidget> Owner = std::make_unique<QWidget>();
    const std::vector<std::string> Message{"From: a@example.org", "Subject: hello", "", "first", "second", "."};
};

TEST_F(FormReadTest, IsAWindowOfItsOwnWithTheSessionsCaption)
{
    QPointer<TFormRead> viewer = NewViewer();
    viewer->SetCaption("Message 3");
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->parentWidget(), Owner.get());
    EXPECT_TRUE(viewer->isHidden());
    EXPECT_EQ(viewer->windowTitle(), "Message 3");
    EXPECT_EQ(viewer->size(), QSize(456, 326));

    TMessageText *memo = Memo(viewer);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->palette().color(QPalette::Base), memo->palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(memo->palette().color(QPalette::Text), memo->palette().color(QPalette::ToolTipText));
    EXPECT_EQ(memo->palette().color(QPalette::Inactive, QPalette::Highlight),
              memo->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QList<QAction *> items = viewer->findChild<QMenu *>("PopupMenu")->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Copy To Clipboard");
    EXPECT_EQ(items[1]->text(), "Select Font");
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), memo->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(memo->viewport(), &request);
    EXPECT_TRUE(viewer->findChild<QMenu *>("PopupMenu")->isVisible());
    viewer->findChild<QMenu *>("PopupMenu")->hide();

    Owner.reset();
    EXPECT_TRUE(viewer.isNull());
}

TEST_F(FormReadTest, LinesAppearExactlyAsAppended)
{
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
    Fill(viewer, {"caf\xC3\xA9", "caf\xE9", "nbsp\xA0here", "\xFF\xFE", "."});
    EXPECT_EQ(viewer->windowTitle(), QString::fromUtf8("Message \xC2\xB9"));
    EXPECT_EQ(viewer->Text(), QString::fromUtf8("caf\xC3\xA9\ncaf\xC3\xA9\nnbsp\xC2\xA0here\n\xC3\xBF\xC3\xBE\n."));
}

TEST_F(FormReadTest, CopyWithNothingSelectedCopiesAndSelectsTheWholeText)
{
    TFormRead *viewer = NewViewer();
    Fill(viewer, Message);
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
    EXPECT_EQ(openedWith[0], QApplication::font());
    EXPECT_EQ(openedWith[1], chosen);
    EXPECT_EQ(Memo(first)->font(), chosen);
}

TEST_F(FormReadTest, CloseHidesAndKeepsTheText)
{
    TFormRead *viewer = NewViewer();
    Fill(viewer, Message);
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    EXPECT_TRUE(viewer->close());
    EXPECT_TRUE(viewer->isHidden());
    EXPECT_EQ(viewer->Text(), Joined(Message));
}

TEST_F(FormReadTest, CloseRefusedWhileTheOwnerSaysNo)
{
    TFormRead *reading = NewViewer();
    TFormRead *older = NewViewer();
    bool stillReading = true;
    const auto mayClose = [&](const IMessageViewer *viewer) { return !(stillReading && viewer == reading); };
    reading->MayClose = mayClose;
    older->MayClose = mayClose;
    older->ShowViewer();
    reading->ShowViewer();

    EXPECT_FALSE(reading->close());
    EXPECT_TRUE(reading->isVisible());
    EXPECT_TRUE(older->close());
    EXPECT_TRUE(older->isHidden());

    reading->AppendLine(".");
    stillReading = false;
    EXPECT_TRUE(reading->close());
    EXPECT_TRUE(reading->isHidden());
}

TEST_F(FormReadTest, ALongLineIsReachedWithTheHorizontalScrollBar)
{
    TFormRead *viewer = NewViewer();
    viewer->AppendLine(std::string(2000, 'w'));
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    TMessageText *memo = Memo(viewer);
    const int width = QFontMetrics(memo->font()).horizontalAdvance(QString(2000, 'w'));
    QTRY_VERIFY(memo->horizontalScrollBar()->maximum() + memo->viewport()->width() >= width);
}

} // namespace
