#include "ui/MessageView.h"
#include "ui/Dialogs.h"
#include "ui/FormRead.h"
#include "ui/MessageBrowser.h"
#include "ui/MessageText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads in binary so that line ends reach the viewer exactly as stored. A file that is missing or
// empty records a failure with its name but still returns an empty string, so the calling test
// runs on.
std::string MessageFile(const std::string &name)
{
    std::ifstream file(std::string(PELORIN_TEST_SUPPORT_DIR) + "/../mime/messages/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

// Stands in for the desktop: counts the links it is asked to open.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of opening with repeats included, so the size tells how often a link was
    // really opened.
    std::vector<QUrl> Opened;

public slots:
    // Qt calls this by its name as a string, so it must stay a slot and a rename must be repeated
    // in SetUp.
    void Open(const QUrl &url) { Opened.push_back(url); }
};

class MessageViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only these schemes are diverted to the recorder; a link of another scheme would not show
        // up in Desktop.Opened.
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &Desktop, "Open");
    }
    void TearDown() override
    {
        // The handlers point at Desktop, which is destroyed after TearDown, so they are removed
        // while it still exists.
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        // An error still in the script fails the test, so a test that provokes one must check it
        // and then clear the list. This has to be read before the script is stopped.
        for (const QString &error : Script.Errors)
            ADD_FAILURE() << "an error box nobody expected: " << error.toStdString();
        TDialogs::StopScript();
    }

    // A viewer given the message line by line, as the session does; whole
    // unless cut short.
    TFormRead *Receive(const std::string &message, bool whole = true)
    {
        auto *viewer = new TFormRead(Owner.get());
        // By default the font choice behaves as if cancelled, which keeps a real font dialog from
        // blocking the run. A test that needs a font replaces this function.
        viewer->ChooseFont = [](const QFont &, QWidget *) -> std::optional<QFont> { return std::nullopt; };
        std::istringstream lines(message);
        // getline drops the "\n" but keeps a "\r" before it, and passes on empty lines: "a\n\nb"
        // arrives as "a", "" and "b". The blank line between header and body depends on that.
        for (std::string line; std::getline(lines, line);)
            viewer->AppendLine(line);
        if (whole) {
            viewer->AppendLine(".");
            viewer->MessageComplete();
            // The wait runs the event loop, without which the worker's result could not arrive. It
            // is an EXPECT because ASSERT cannot be used in a function that returns a value, so
            // after a timeout the caller still gets the viewer.
            EXPECT_TRUE(QTest::qWaitFor([viewer] { return viewer->MessageShown(); }));
        }
        return viewer;
    }

    // Widgets are looked up by object name, so renaming one in the viewer breaks these at run
    // time, not at compile time. A name that is not found gives null.
    static QTabWidget *Tabs(TFormRead *viewer) { return viewer->findChild<QTabWidget *>("TabViews"); }
    static TMessageBrowser *Browser(TFormRead *viewer) { return viewer->findChild<TMessageBrowser *>("TextMsg"); }
    static QString Shown(TFormRead *viewer) { return Browser(viewer)->toPlainText(); }
    static QTreeWidget *Attachments(TFormRead *viewer) { return viewer->findChild<QTreeWidget *>("ListAttachments"); }

    // Set while the fixture is constructed, so the script is in place before SetUp and before any
    // viewer exists.
    TDialogs::TScript &Script = TDialogs::StartScript();
    TUrlRecorder Desktop;
    // Declared last and therefore destroyed first, while Desktop is still alive.
    std::unique_ptr<QWidget> Owner = std::make_unique<QWidget>();
};

TEST_F(MessageViewTest, SourceWhileArrivingThenTheDecodedMessage)
{
    const std::string message = MessageFile("qp-utf8.eml");
    TFormRead *viewer = Receive(message, false);
    QTabWidget *tabs = Tabs(viewer);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentWidget(), viewer->findChild<TMessageText *>("MemoMsg"));
    EXPECT_FALSE(tabs->isTabEnabled(0)) << "nothing to decode before the message is whole";

    viewer->AppendLine(".");
    viewer->MessageComplete();
    ASSERT_TRUE(QTest::qWaitFor([viewer] { return viewer->MessageShown(); }));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The "&" marks the letter used with Alt, which the key presses at the end of this test rely
    // on.
    EXPECT_EQ(tabs->tabText(0), "&Message");
    EXPECT_EQ(tabs->tabText(1), "&Source");

    const QString shown = Shown(viewer);
    for (const char *expected :
         {"From: Jürgen Müller <juergen@example.de>", "To: Anna <anna@example.org>, bob@example.org",
          "Cc: François <f@example.fr>", "Subject: Grüße aus München",
          "viele Grüße aus München, diese Zeile ist länger als sechsundsiebzig Zeichen und wurde umbrochen.",
          "Preis: 5 €"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected << "\n" << shown.toStdString();
    // Formatted with the locale and time zone of the machine running the test, so the expectation
    // holds in any zone.
    const QString date =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(974192400).toLocalTime(), QLocale::LongFormat);
    EXPECT_TRUE(shown.contains("Date: " + date)) << shown.toStdString();

    // The source is kept as it came, closing "." included.
    EXPECT_EQ(viewer->Text(), QString::fromUtf8(message + "."));

    // Alt+S and Alt+M switch between the views.
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QTest::keyClick(viewer, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::keyClick(viewer, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(MessageViewTest, ClosingWhileTheMessageIsStillReadIsSafe)
{
    // A few MB of base64: the worker decodes it for a while.
    std::string message = "From: a@example.org\nSubject: big\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n"
                          "see attached\n--b\nContent-Type: application/octet-stream; name=\"big.bin\"\n"
                          "Content-Transfer-Encoding: base64\n\n";
    // 76 characters are 19 whole base64 groups, so each line decodes to 57 bytes without padding.
    // 60000 lines give about 4.6 MB of text and 3.4 MB decoded.
    const std::string line(76, 'A');
    for (int count = 0; count < 60000; ++count)
        message += line + "\n";
    message += "--b--\n";
    // A QPointer turns null when the viewer is destroyed, which is how the test sees the deletion
    // below.
    QPointer<TFormRead> viewer = Receive(message, false);
    bool closed = false;
    viewer->Closed = [&](const IMessageViewer *) { closed = true; };
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));

    viewer->AppendLine(".");
    viewer->MessageComplete();
    // Gathers the lines and starts the worker; its result, posted to a
    // child of the viewer, needs the event loop to arrive.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::sendPostedEvents(viewer);
    // This holds even if the worker is already done: only events for the viewer itself were sent,
    // so a result posted to its child is still queued.
    EXPECT_FALSE(viewer->MessageShown());
    EXPECT_TRUE(viewer->close());
    EXPECT_TRUE(closed);
    // The deletion need not have happened when close() returns, so this keeps the event loop
    // running until it has.
    QTRY_VERIFY(viewer.isNull());

    // The worker finishes on its own, delivers nothing and frees what it made.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers whatever the worker may have queued, now that the viewer is gone; a late result
    // reaching for it would show up here.
    QCoreApplication::processEvents();
}

TEST_F(MessageViewTest, ScreenReadersGetTheDecodedTextAndTheNamesOfTheViews)
{
    TFormRead *viewer = Receive(MessageFile("rfc2231-name.eml"));
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(Browser(viewer));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(QAccessible::Name), "Message text");
    QAccessibleTextInterface *reading = text->textInterface();
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(reading->text(0, reading->characterCount()).contains("Your invoice is attached."));

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(Attachments(viewer));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Attachments");
    // The page's accessible name is the tab's text without the "&".
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(viewer->findChild<QWidget *>("ViewMsg"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(QAccessible::Name), "Message");
}

TEST_F(MessageViewTest, CopyAndFontWorkOnTheViewShown)
{
    TFormRead *viewer = Receive(MessageFile("base64-latin1.eml"));
    viewer->findChild<QAction *>("MenuItemCopy")->trigger();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString::fromUtf8("Café crème, à bientôt.\nSøren"))) << copied.toStdString();
    EXPECT_TRUE(copied.startsWith("From: shop@example.fr")) << copied.toStdString();
    EXPECT_FALSE(copied.contains("Q2Fm")) << "decoded, not the base64";

    TMessageText *memo = viewer->findChild<TMessageText *>("MemoMsg");
    // Taken before the font is chosen, so the later comparison proves that the hidden source view
    // was left alone.
    const QFont sourceFont = memo->font();
    const QFont chosen(QStringLiteral("Serif"), 19);
    viewer->ChooseFont = [&](const QFont &, QWidget *) -> std::optional<QFont> { return chosen; };
    viewer->findChild<QAction *>("MenuItemFont")->trigger();
    EXPECT_EQ(Browser(viewer)->font(), chosen);
    EXPECT_EQ(memo->font(), sourceFont);

    // In the Source view, the copy is the source.
    Tabs(viewer)->setCurrentIndex(1);
    viewer->findChild<QAction *>("MenuItemCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), viewer->Text());
}

TEST_F(MessageViewTest, HtmlLoadsNothingAndALinkOpensOnlyWhenConfirmed)
{
    TFormRead *viewer = Receive(MessageFile("html-only.eml"));
    viewer->resize(700, 500);
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    TMessageBrowser *browser = Browser(viewer);
    const QString shown = Shown(viewer);
    EXPECT_TRUE(shown.contains("Only today: everything half price.")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("<b>"));
    EXPECT_FALSE(shown.contains("color: red"));

    // Both images were asked for and refused; nothing went to the desktop.
    QTRY_VERIFY(browser->RefusedResources().contains("http://tracker.example.com/pixel.gif?id=42"));
    EXPECT_TRUE(browser->RefusedResources().contains("https://images.example.com/banner.png"));
    EXPECT_TRUE(Desktop.Opened.empty());

    const QTextCursor link = browser->document()->find(QStringLiteral("See the offer"));
    ASSERT_FALSE(link.isNull());
    QTextCursor inside(browser->document());
    // Three characters in, just after "See", the cursor lies within the link's text and not at its
    // edge, so a click there hits the link.
    inside.setPosition(link.selectionStart() + 3);
    browser->setTextCursor(inside);
    // Scrolling moves the text within the viewport, so this must come before the click position is
    // computed.
    browser->ensureCursorVisible();
    const QPoint at = browser->cursorRect(inside).center();

    // Answers are used in order: the first click is refused, the second confirmed.
    Script.ConfirmAnswers = {false, true};
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_TRUE(Script.Questions[0].contains("https://shop.example.com/offer"));
    EXPECT_TRUE(Desktop.Opened.empty()) << "refused";

    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Desktop.Opened.size(), 1u);
    EXPECT_EQ(Desktop.Opened[0], QUrl("https://shop.example.com/offer"));
}

TEST_F(MessageViewTest, HtmlShowsTheImagesOfTheMessageItselfAndStillLoadsNothingElse)
{
    TFormRead *viewer = Receive(MessageFile("related-cid-image.eml"));
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    TMessageBrowser *browser = Browser(viewer);
    ASSERT_TRUE(QTest::qWaitFor([browser] { return browser->RefusedResources().contains("file:///etc/hostname"); }));
    const QStringList refused = browser->RefusedResources();
    for (const char *url :
         {"http://tracker.example.com/open.gif?id=7", "cid:notes@example.org", "cid:missing@example.org"})
        EXPECT_TRUE(refused.contains(url)) << url;
    for (const QString &url : refused)
        EXPECT_FALSE(url.contains("chart")) << url.toStdString();

    // Both references to the chart show it: the picture, not its bytes.
    for (const char *url : {"cid:chart@example.org", "cid:%63hart@example.org"}) {
        const QVariant image = browser->document()->resource(QTextDocument::ImageResource, QUrl(url));
        ASSERT_EQ(image.typeId(), QMetaType::QPixmap) << url;
        EXPECT_EQ(image.value<QPixmap>().size(), QSize(3, 2)) << url;
        EXPECT_EQ(image.value<QPixmap>().toImage().pixelColor(1, 1), QColor(Qt::red)) << url;
    }
    EXPECT_EQ(Attachments(viewer)->topLevelItemCount(), 2) << "and it can still be saved";
    EXPECT_TRUE(Desktop.Opened.empty());
}

TEST_F(MessageViewTest, ImagesOfTheMessageAreShownWithinABoundOfPixels)
{
    // One-bit pictures: a few kilobytes of PNG, a few megabytes of memory,
    // and each as many pixels as a picture may have, or one row more.
    const auto png = [](int width, int height) {
        QImage image(width, height, QImage::Format_Mono);
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toBase64(QByteArray::Base64Encoding).toStdString();
    };
    const std::string most = png(4096, 4096);
    const struct
    {
        const char *Id;
        std::string Png;
    } parts[] = {{"one", most}, {"two", most}, {"three", most}, {"tall", png(4096, 4097)}};
    // Out of sight below the text: laid out, not painted.
    std::string message = "Content-Type: multipart/related; boundary=r\n\n--r\nContent-Type: text/html\n\n";
    for (int line = 0; line < 100; ++line)
        message += "<p>Text before the pictures.</p>";
    for (const auto &part : parts)
        message += std::string("<img src=\"cid:") + part.Id + "@example.org\">";
    for (const auto &part : parts)
        message += std::string("\n--r\nContent-Type: image/png\nContent-ID: <") + part.Id +
                   "@example.org>\nContent-Transfer-Encoding: base64\n\n" + part.Png;
    message += "\n--r--\n";
    TFormRead *viewer = Receive(message);
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    TMessageBrowser *browser = Browser(viewer);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return browser->RefusedResources().count("cid:tall@example.org") == round + 1; }));
        // Two pictures of the most pixels are all one message may show.
        for (const char *url : {"cid:one@example.org", "cid:two@example.org"})
            EXPECT_FALSE(browser->RefusedResources().contains(url)) << url;
        for (const char *url : {"cid:three@example.org", "cid:tall@example.org"})
            EXPECT_EQ(browser->RefusedResources().count(url), round + 1) << url;
        // Shown again, the message has its room again.
        viewer->findChild<TMessageView *>("ViewMsg")->CheckBoxHtmlClick();
    }
}

TEST_F(MessageViewTest, TheHtmlAlternativeIsShownOnRequest)
{
    TFormRead *viewer = Receive(MessageFile("alternative.eml"));
    auto *html = viewer->findChild<QCheckBox *>("CheckBoxHtml");
    ASSERT_NE(html, nullptr);
    // isHidden() is used because the window is never shown in this test, so isVisible() would be
    // false whatever the viewer decided.
    EXPECT_FALSE(html->isHidden());
    EXPECT_TRUE(Shown(viewer).contains("The plain version of the news."));
    html->click();
    EXPECT_TRUE(Shown(viewer).contains("The HTML version of the news."));
    EXPECT_FALSE(Shown(viewer).contains("plain version"));

    TFormRead *single = Receive(MessageFile("qp-utf8.eml"));
    EXPECT_TRUE(single->findChild<QCheckBox *>("CheckBoxHtml")->isHidden()) << "no choice to offer";
}

TEST_F(MessageViewTest, AttachmentsAreListedAndSavedWhereTheUserSays)
{
    TFormRead *viewer = Receive(MessageFile("rfc2231-name.eml"));
    QTreeWidget *list = Attachments(viewer);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromUtf8("Rechnung für März.pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), "application/pdf");
    // 776 is the decoded size: three runs of 256 bytes plus the 8 characters of "%PDF-end", as
    // built below for the saved file.
    EXPECT_EQ(list->topLevelItem(0)->text(2), QLocale().formattedDataSize(776));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QString::fromUtf8("Notiz über Preise.txt"));

    QTemporaryDir folder;
    const QString path = folder.filePath("invoice.pdf");
    // The first save is cancelled, the second goes to the path. The same click therefore tests
    // both outcomes.
    Script.SaveFileAnswers = {std::nullopt, path};
    auto *save = viewer->findChild<QPushButton *>("ButtonSaveAs");
    list->setCurrentItem(list->topLevelItem(0));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(path)) << "cancelled";
    ASSERT_EQ(Script.SaveFileSuggestions.size(), 1u);
    EXPECT_TRUE(Script.SaveFileSuggestions[0].endsWith(QString::fromUtf8("/Rechnung für März.pdf")));

    QTest::mouseClick(save, Qt::LeftButton);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QByteArray expected;
    // Every byte value occurs, so a save that converted line ends or characters would not match.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            expected += static_cast<char>(i);
    expected += "%PDF-end";
    EXPECT_EQ(saved.readAll(), expected);

    // A place that cannot be written says so, and leaves nothing behind.
    Script.SaveFileAnswers = {folder.filePath("no-such-folder/x.pdf")};
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(Script.Errors.size(), 1u);
    EXPECT_TRUE(Script.Errors[0].startsWith("The attachment could not be saved as ")) << Script.Errors[0].toStdString();
    // This error was expected; left in the list, it would make TearDown fail the test.
    Script.Errors.clear();
}

TEST_F(MessageViewTest, SaveAsSavesTheAttachmentSelectedThroughAccessibility)
{
    // A screen reader selects a row without moving the current item.
    TFormRead *viewer = Receive(MessageFile("rfc2231-name.eml"));
    viewer->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QTreeWidget *list = Attachments(viewer);
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->tableInterface(), nullptr);
    ASSERT_TRUE(access->tableInterface()->selectRow(1));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    ASSERT_EQ(access->tableInterface()->selectedRowCount(), 1);
    EXPECT_EQ(access->tableInterface()->selectedRows().front(), 1);

    QTemporaryDir folder;
    const QString path = folder.filePath("note.txt");
    Script.SaveFileAnswers = {path};
    auto *save = viewer->findChild<QPushButton *>("ButtonSaveAs");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_EQ(Script.SaveFileSuggestions.size(), 1u);
    EXPECT_TRUE(Script.SaveFileSuggestions[0].endsWith(QString::fromUtf8("/Notiz über Preise.txt")));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "A short note.\n");

    // Nothing selected, nothing to save.
    list->clearSelection();
    EXPECT_FALSE(save->isEnabled());
}

// The rows of the list wholly in sight.
int RowsInSight(QTreeWidget *list)
{
    int rows = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows += list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(i))) ? 1 : 0;
    return rows;
}

TEST_F(MessageViewTest, TheAttachmentListShowsAFewRowsAndGrowsWithTheWindow)
{
    TFormRead *pair = Receive(MessageFile("rfc2231-name.eml"));
    pair->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pair));
    EXPECT_EQ(RowsInSight(Attachments(pair)), 2) << "the second attachment without scrolling";

    std::string message = "Subject: many\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nSee the files.\n";
    for (int i = 0; i < 12; ++i)
        message += "--b\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) + ".bin\"\n\nx\n";
    message += "--b--\n";
    TFormRead *many = Receive(message);
    many->ShowViewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(many));
    QTreeWidget *list = Attachments(many);
    const int atFirst = RowsInSight(list);
    const int height = list->height();
    EXPECT_GE(atFirst, 3);
    EXPECT_LT(atFirst, 12);
    many->resize(many->width(), many->height() * 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->height() > height; }));
    EXPECT_GT(RowsInSight(list), atFirst);
    EXPECT_GT(Browser(many)->height(), list->height()) << "the text keeps the larger share";
}

TEST_F(MessageViewTest, AnAttachmentNameIsListedAsItReadsAndOfferedAsAPlainFileName)
{
    const struct
    {
        const char *Name;
        std::string Disposition;
        QString Listed;
        QString Suggested;
    } cases[] = {
        {"a path", "filename=\"../../.bashrc\"", QStringLiteral("../../.bashrc"), QStringLiteral("_.._.bashrc")},
        {"a right-to-left override", "filename*=UTF-8''invoice%E2%80%AEfdp.exe",
         QStringLiteral("invoice<U+202E>fdp.exe"), QStringLiteral("invoicefdp.exe")},
        {"isolates and marks", "filename*=UTF-8''%E2%81%A6report%E2%81%A9%E2%80%8F.txt",
         QStringLiteral("<U+2066>report<U+2069><U+200F>.txt"), QStringLiteral("report.txt")},
        {"nothing but format characters", "filename*=UTF-8''%E2%80%AE%D8%9C", QStringLiteral("<U+202E><U+061C>"),
         QStringLiteral("attachment")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFormRead *viewer = Receive("Content-Type: application/octet-stream\nContent-Disposition: attachment; " +
                                    c.Disposition + "\n\nx\n");
        ASSERT_EQ(Attachments(viewer)->topLevelItemCount(), 1);
        EXPECT_EQ(Attachments(viewer)->topLevelItem(0)->text(0), c.Listed);
        Script.SaveFileAnswers = {std::nullopt};
        Script.SaveFileSuggestions.clear();
        viewer->findChild<QPushButton *>("ButtonSaveAs")->click();
        ASSERT_EQ(Script.SaveFileSuggestions.size(), 1u);
        const QString suggested = Script.SaveFileSuggestions[0];
        EXPECT_TRUE(suggested.endsWith(QLatin1Char('/') + c.Suggested)) << suggested.toStdString();
        EXPECT_FALSE(suggested.contains("/../"));
    }
}

TEST_F(MessageViewTest, TheLinkQuestionShowsFormatCharacters)
{
    TFormRead *viewer = Receive(MessageFile("html-only.eml"));
    const struct
    {
        QUrl Link;
        const char *Shown;
    } cases[] = {
        {QUrl(QStringLiteral(u"https://example.com/\u202Egpj.exe")), "https://example.com/<U+202E>gpj.exe"},
        {QUrl(QStringLiteral(u"https://example.com/a\u2067b\u2069?q=\u200E")),
         "https://example.com/a<U+2067>b<U+2069>?q=<U+200E>"},
        {QUrl(QStringLiteral("https://example.com/%E2%80%AEgpj.exe")), "https://example.com/<U+202E>gpj.exe"},
    };
    for (const auto &c : cases) {
        Script.ConfirmAnswers = {false};
        Script.Questions.clear();
        emit Browser(viewer)->anchorClicked(c.Link);
        ASSERT_EQ(Script.Questions.size(), 1u);
        EXPECT_TRUE(Script.Questions[0].endsWith(QString::fromUtf8(c.Shown))) << Script.Questions[0].toStdString();
    }
    EXPECT_TRUE(Desktop.Opened.empty());
}

TEST_F(MessageViewTest, AMessageWithoutTextSaysSo)
{
    TFormRead *viewer = Receive(MessageFile("no-text.eml"));
    EXPECT_TRUE(Shown(viewer).contains("This message has no text part."));
    // The missing text must not hide the attachment.
    EXPECT_EQ(Attachments(viewer)->topLevelItemCount(), 1);
}

TEST_F(MessageViewTest, BrokenMessagesShowWhatTheyHoldAndWhy)
{
    TFormRead *viewer = Receive(MessageFile("missing-boundary.eml"));
    const QString shown = Shown(viewer);
    EXPECT_TRUE(shown.contains("The text before the lost end.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("ends before its last part is closed")) << shown.toStdString();

    // A note that names a file shows the name's format characters.
    TFormRead *cut = Receive("Content-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
                             "Content-Disposition: attachment; filename*=UTF-8''invoice%E2%80%AEfdp.exe\n\nQUJDRA=\n");
    EXPECT_TRUE(Shown(cut).contains("\"invoice<U+202E>fdp.exe\" ends early")) << Shown(cut).toStdString();
}

TEST_F(MessageViewTest, TextPartsSideBySideStartOnLinesOfTheirOwnWithARuleBetween)
{
    TFormRead *viewer = Receive(MessageFile("text-parts-without-line-end.eml"));
    const QString shown = Shown(viewer);
    EXPECT_FALSE(shown.contains("OneTwo")) << shown.toStdString();
    QStringList parts;
    int rules = 0;
    for (QTextBlock block = Browser(viewer)->document()->findBlockByNumber(0); block.isValid(); block = block.next()) {
        // A rule is a block of its own, known by its format and not by its text, so the plain text
        // alone could not show where the rules are. Each part found is recorded with the number of
        // rules before it: "2Two" means that two rules precede "Two".
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            ++rules;
        else if (block.text() == "One" || block.text() == "Two" || block.text().startsWith("The third") ||
                 block.text().startsWith("sentence"))
            parts << QString::number(rules) + block.text().left(3);
    }
    // The rule under the header, then one before each part after the first.
    EXPECT_EQ(parts, (QStringList{"1One", "2Two", "3The", "4sen"}));
}

} // namespace

#include "MessageViewTest.moc"
