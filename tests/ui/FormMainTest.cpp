#include "Dialogue.h"
#include "ManualWaitTimer.h"
#include "RawFile.h"
#include "ScriptedSocketLayer.h"

#include "session/SessionState.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/FlashLed.h"
#include "ui/FormMain.h"
#include "ui/FormRead.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// A SHA-256 fingerprint as the socket layer gives it: 32 pairs from seed on.
std::string Fingerprint(int seed)
{
    std::string text;
    for (int i = 0; i < 32; ++i) {
        // The step of 13 wraps at 256. Seed 1 gives 1, 14, 27 and so on, written 01:0E:1B; the
        // pair at i = 20 is 261 & 0xFF = 5, written 05. Seeds 1 and 2 differ in each pair.
        const int byte = (seed + i * 13) & 0xFF;
        if (i > 0)
            text += ':';
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0xF];
    }
    return text;
}

// The access key of a caption ("&Security" gives 's'), or nothing.
QChar AccessKey(const QString &caption)
{
    // Stopping one short of the end keeps caption[i + 1] valid, so a lone '&' at the end names no
    // key. An empty caption skips the loop.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
        // A doubled ampersand is a literal one and is passed over whole: in "A&&B&c" the key is c,
        // not B.
        ++i;
    }
    return {};
}

// One main window on a scripted server and a manual watchdog timer, with
// every dialog answered from a script. The settings file lives in a fresh
// folder of its own. A test fails when an error box was shown that it did
// not take with TakeErrors.
class FormMainTest : public ::testing::Test
{
protected:
    // The script is started in the initialiser list, before the window exists. The folder, sockets
    // and timer are also ready by then, as members are built before the constructor's body runs,
    // and NewForm needs all three.
    FormMainTest() : Script(TDialogs::StartScript()) { Form = NewForm(); }
    ~FormMainTest() override
    {
        // After TearDown there is normally no window left and this does nothing. The order still
        // matters: the script must outlast the window whose dialogs it answers.
        Form.reset();
        TDialogs::StopScript();
    }

    // The window goes first: an error box it shows while closing counts too.
    void TearDown() override
    {
        Form.reset();
        // Texts and captions are separate lists, so a caption that is missing is reported as empty
        // instead of being read past the end.
        for (size_t i = 0; i < Script.Errors.size(); ++i)
            ADD_FAILURE() << "an error box nobody expected: \""
                          << (i < Script.ErrorCaptions.size() ? Script.ErrorCaptions[i] : QString()).toStdString()
                          << "\": " << Script.Errors[i].toStdString();
    }

    // The error boxes shown so far, their texts; the test has taken them.
    std::vector<QString> TakeErrors()
    {
        std::vector<QString> errors = std::move(Script.Errors);
        // A vector that was moved from is valid but its content is unspecified; clearing makes it
        // certainly empty for the next error.
        Script.Errors.clear();
        Script.ErrorCaptions.clear();
        return errors;
    }

    std::unique_ptr<TFormMain> NewForm()
    {
        // Windows made here share the sockets, the timer and the settings path, which is how a
        // second window sees what the first one saved.
        auto form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath());
        form->show();
        return form;
    }
    QString SettingsPath() const { return Dir.filePath(QStringLiteral("Pelorin.ini")); }

    template <typename T> T *Control(const char *name) const
    {
        T *control = Form->findChild<T *>(QLatin1String(name));
        // A wrong name or a control of another type is reported here by name, before the caller
        // goes on to use the pointer.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit *Edit(const char *name) const { return Control<QLineEdit>(name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QCheckBox *Box(const char *name) const { return Control<QCheckBox>(name); }
    QTreeView *List() const { return Control<QTreeView>("ListView"); }
    QComboBox *Security() const { return Control<QComboBox>("ComboBoxSecurity"); }
    void ChooseSecurity(const char *caption) const
    {
        const int index = Security()->findText(QLatin1String(caption));
        // This returns from the helper alone when the caption is unknown; the test goes on with
        // the choice unchanged.
        ASSERT_GE(index, 0) << caption;
        Security()->setCurrentIndex(index);
    }
    // What a screen reader hears of the encryption sign.
    QString EncryptionState() const
    {
        QAccessibleInterface *sign = QAccessible::queryAccessibleInterface(Control<QLabel>("LabelEncryption"));
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_NE(sign, nullptr);
        EXPECT_EQ(sign->text(QAccessible::Name), "Encryption");
        return sign->text(QAccessible::Description);
    }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }
    TSession &Session() const { return Form->Session(); }

    void TypeAccount()
    {
        // Key events are sent instead of setting the text, so the handlers that follow typing run
        // as they do for a user.
        QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Edit("EditPass"), QStringLiteral("s3cret"));
        QTest::keyClicks(Edit("EditServer"), QStringLiteral("127.0.0.1"));
    }
    // Types the account, presses Enter and lets the connect succeed; the
    // session then waits for the greeting.
    void Connect()
    {
        TypeAccount();
        QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
        // Zero reports success. Other tests pass an error number here, such as 10061 for a refused
        // connection.
        Sockets.FinishConnect(0);
    }
    void ServerSays(const std::string &line) { Sockets.Deliver(line + "\r\n"); }
    // The login of the account TypeAccount types, with STAT saying count.
    static std::vector<std::string> Login(int count) { return LoginScript("alice", "s3cret", count); }
    // Logs in and lists the rows (caption, size), headers off; a failure
    // names the test's line.
    void ListMessages(const Rows &rows, std::source_location where = std::source_location::current())
    {
        // The default argument is evaluated where ListMessages is called, so the trace shows the
        // test's own line and not this helper's.
        const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "ListMessages");
        // With headers off, the session becomes idle after the list. With them on it would go on
        // asking for headers that this script does not answer.
        Box("CheckBoxHdr")->setChecked(false);
        Connect();
        std::vector<std::string> script = Login(static_cast<int>(rows.size()));
        // The answer to LIST follows the login: for the single row {"1", "40"} the server says
        // "+OK", "1 40" and then the closing dot.
        script.emplace_back("S: +OK");
        for (const auto &[caption, size] : rows)
            script.push_back("S: " + caption + " " + size);
        script.emplace_back("S: .");
        PlayDialogue(Sockets, script, where);
        // Buttons and sorting depend on an idle session, so a list that did not finish is reported
        // here and not in a later check.
        ASSERT_EQ(Session().State(), ssIdle);
    }
    std::vector<std::string> Column(TMessageColumn column) const
    {
        std::vector<std::string> cells;
        for (int i = 0; i < Form->Messages().Count(); ++i)
            cells.push_back(Form->Messages().CellText(i, column));
        return cells;
    }
    void ClickColumn(const char *caption)
    {
        QHeaderView *header = List()->header();
        for (int column = 0; column < header->count(); ++column) {
            if (Form->Messages().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() != caption)
                continue;
            // The middle of the section stays clear of its edges, where a press would start
            // resizing. With unscrolled columns of 22 and 55 pixels, Size is clicked at x = 22 +
            // 27 = 49.
            const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
            return;
        }
        // Reached when no caption matched; without it a misspelt column would look like a click
        // that changed nothing.
        ADD_FAILURE() << "no column " << caption;
    }

    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    // Declared last so that it is destroyed before the script reference, folder, sockets and timer
    // it was built on.
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormMainTest, opensWithBannerReadyAndEveryControlInItsFirstState)
{
    EXPECT_EQ(Form->windowTitle(), "Pelorin 1.3");
    const QStringList log = Control<QPlainTextEdit>("MemoLog")->toPlainText().split('\n');
    // Asserted, because the lines below index into the list.
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[0].startsWith("Pelorin - 1.3 - 15/11/2000 - "));
    EXPECT_EQ(log[1], "Check for updates at:");
    EXPECT_FALSE(log[2].isEmpty());
    EXPECT_EQ(log[3], "Ready");
    EXPECT_EQ(Status(), "Ready");

    for (const char *name : {"EditUser", "EditPass", "EditServer"})
        EXPECT_TRUE(Edit(name)->text().isEmpty()) << name;
    for (const char *name : {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer"}) {
        EXPECT_FALSE(Box(name)->isChecked()) << name;
        EXPECT_EQ(Box(name)->toolTip(), "Save") << name;
    }
    EXPECT_EQ(Button("ButtonConn")->text(), "&Connect");
    EXPECT_TRUE(Button("ButtonConn")->isDefault());
    // Connect waits for an account, and the other three have no message to act on yet.
    for (const char *name : {"ButtonConn", "ButtonApply", "ButtonDelete", "ButtonRead"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    EXPECT_EQ(Button("ButtonApply")->text(), "&Apply");
    EXPECT_EQ(Button("ButtonDelete")->text(), "&Delete");
    EXPECT_EQ(Button("ButtonRead")->text(), "&Read");
    EXPECT_EQ(Box("CheckBoxHdr")->text(), "&Get Headers");
    const std::vector<std::pair<QAbstractButton *, Qt::Key>> accessKeys = {
        {Button("ButtonConn"), Qt::Key_C},   {Button("ButtonApply"), Qt::Key_A}, {Box("CheckBoxHdr"), Qt::Key_G},
        {Button("ButtonDelete"), Qt::Key_D}, {Button("ButtonRead"), Qt::Key_R},
    };
    // Qt derives the Alt shortcut from the '&' in the caption, so this also notices a marker moved
    // to another letter.
    for (const auto &[control, key] : accessKeys)
        EXPECT_EQ(control->shortcut(), QKeySequence(Qt::ALT | key)) << control->objectName().toStdString();
    EXPECT_FALSE(Box("CheckBoxHdr")->isChecked()) << "the settings' default, not the layout's";
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing is written at start-up";
    EXPECT_FALSE(Control<QProgressBar>("ProgressBar")->isVisible());
    EXPECT_FALSE(Control<QAction>("MenuItemGrid")->isChecked());
    EXPECT_FALSE(Form->GridLines());
    for (const char *name : {"FlashLedRead", "FlashLedWrite", "FlashLedTO"})
        EXPECT_FALSE(Control<TFlashLed>(name)->Lit()) << name;
    EXPECT_EQ(Form->focusWidget(), Edit("EditUser"));
    EXPECT_EQ(Edit("EditPass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit("EditPass")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Edit("EditPass")),
              '*');
}

TEST_F(FormMainTest, windowIconIsTheInstalledPictureIn32By32AndSixteenColours)
{
    // Both pictures are brought to the same format, so that the comparison is about pixels and not
    // about how they are stored.
    const QImage shown = Form->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(32, 32));
    const QImage installed(QStringLiteral(PELORIN_TEST_SUPPORT_DIR "/../../data/icons/org.example.pelorin.png"));
    ASSERT_FALSE(installed.isNull());
    EXPECT_EQ(shown, installed.convertToFormat(QImage::Format_ARGB32)) << "the menu and the window differ";

    const std::vector<QRgb> standard{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                     0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = shown.pixel(x, y);
            // The colour bits of a fully transparent pixel are not seen, so they need not be in
            // the table. Half-transparent pixels fail the next check.
            if (qAlpha(pixel) == 0)
                continue;
            EXPECT_EQ(qAlpha(pixel), 255) << x << "," << y;
            // The mask removes the alpha byte that the table leaves out: opaque red, 0xFFFF0000,
            // is looked up as 0xFF0000.
            EXPECT_NE(std::find(standard.begin(), standard.end(), pixel & 0xFFFFFF), standard.end())
                << std::hex << pixel << " at " << std::dec << x << "," << y;
        }
}

TEST_F(FormMainTest, listHasFiveColumnsWithWholeRowMultiSelection)
{
    const std::vector<std::pair<QString, int>> columns = {
        {"#", 22}, {"Size", 55}, {"From", 130}, {"Subject", 130}, {"Date", 150}};
    QTreeView *list = List();
    // A sixth, "Why", shows only while rules are set.
    ASSERT_EQ(list->header()->count(), 6);
    EXPECT_TRUE(list->isColumnHidden(mcWhy));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString(), columns[size_t(i)].first);
        EXPECT_EQ(list->header()->sectionSize(i), columns[size_t(i)].second);
    }
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionModel(), Form->Messages().SelectionModel());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_TRUE(list->uniformRowHeights());
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        EXPECT_EQ(list->palette().color(QPalette::Inactive, role), list->palette().color(QPalette::Active, role))
            << "the selection stays visible without focus";
}

TEST_F(FormMainTest, tabOrderFollowsTheLayoutAndEveryControlHasAnAccessibleName)
{
    const std::vector<const char *> order = {
        "EditUser",     "EditPass",     "EditServer",     "ComboBoxSecurity", "ComboBoxLogin", "MemoLog",
        "CheckBoxUser", "CheckBoxPass", "CheckBoxServer", "ButtonConn",       "ButtonApply",   "CheckBoxHdr",
        "ButtonRead",   "ButtonDelete", "EditFilter",     "ButtonUndelete",   "ListView"};
    std::vector<QWidget *> wanted;
    for (const char *name : order)
        wanted.push_back(Control<QWidget>(name));
    std::vector<QWidget *> chain;
    QWidget *widget = wanted.front();
    do {
        if (std::find(wanted.begin(), wanted.end(), widget) != wanted.end())
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != wanted.front() && chain.size() < wanted.size());
    EXPECT_EQ(chain, wanted);

    const std::vector<std::pair<const char *, QString>> names = {
        {"EditUser", "Username"},          {"EditPass", "Password"},
        {"EditServer", "Server"},          {"LabelEncryption", "Encryption"},
        {"CheckBoxUser", "Save username"}, {"CheckBoxPass", "Save password"},
        {"CheckBoxServer", "Save server"}, {"ButtonConn", "Connect"},
        {"ButtonApply", "Apply"},          {"CheckBoxHdr", "Get Headers"},
        {"ButtonDelete", "Delete"},        {"ButtonRead", "Read"},
        {"ButtonUndelete", "Undelete"},    {"EditFilter", "Filter"},
        {"ListView", "Messages"},          {"MemoLog", "Log"},
        {"ProgressBar", "Progress"},       {"FlashLedRead", "Read"},
        {"FlashLedWrite", "Write"},        {"FlashLedTO", "Timeout"},
    };
    for (const auto &[name, accessible] : names) {
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(Control<QWidget>(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->text(QAccessible::Name), accessible) << name;
    }
}

TEST_F(FormMainTest, theSecurityChoiceOffersTlsStartTlsAndNoneStartsAtTlsAndHasItsAccessKey)
{
    QComboBox *security = Security();
    ASSERT_EQ(security->count(), 3);
    EXPECT_EQ(security->itemText(0), "TLS");
    EXPECT_EQ(security->itemText(1), "STARTTLS");
    EXPECT_EQ(security->itemText(2), "None");
    EXPECT_EQ(security->currentText(), "TLS");
    EXPECT_EQ(Form->View().Security(), secTls);
    EXPECT_TRUE(security->isEnabled());
    for (const char *words : {"TLS:", "995", "STARTTLS:", "STLS", "110", "None:", "the password is sent in clear"})
        EXPECT_TRUE(security->toolTip().contains(QLatin1String(words))) << words;
    QAccessibleInterface *choice = QAccessible::queryAccessibleInterface(security);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->text(QAccessible::Description), security->toolTip());
    EXPECT_EQ(choice->text(QAccessible::Value), "TLS");
    auto *label = Control<QLabel>("LabelSecurity");
    EXPECT_EQ(label->text(), "&Security");
    EXPECT_EQ(label->buddy(), security);
    // On Linux a combo box is read by its value and named by its label.
    EXPECT_EQ(security->accessibleName(), "Security");
    const auto labels = choice->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Security");

    // Every access key in the window is its own.
    std::vector<QChar> keys;
    for (const QAbstractButton *button : Form->findChildren<QAbstractButton *>())
        keys.push_back(AccessKey(button->text()));
    for (const QLabel *text : Form->findChildren<QLabel *>())
        keys.push_back(AccessKey(text->text()));
    std::erase(keys, QChar());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end())
        << QString(keys.data(), keys.size()).toStdString();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), QChar(u's')), 1);

    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Edit("EditUser"), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(Form->focusWidget(), security);
    QTest::keyClick(security, Qt::Key_Down);
    EXPECT_EQ(security->currentText(), "STARTTLS");
    EXPECT_EQ(Form->View().Security(), secStartTls);
    EXPECT_EQ(choice->text(QAccessible::Value), "STARTTLS");
}

// The login choice: its methods, its label and access key, what a screen
// reader hears; it reaches the session's account, holds still while
// connected, and is kept in the settings file.
TEST_F(FormMainTest, theLoginChoiceReachesTheAccountAndIsKeptInTheSettings)
{
    auto *login = Control<QComboBox>("ComboBoxLogin");
    std::vector<QString> items;
    for (int i = 0; i < login->count(); ++i)
        items.push_back(login->itemText(i));
    EXPECT_EQ(items, (std::vector<QString>{"Automatic", "Password", "SCRAM", "OAuth2", "APOP"}));
    EXPECT_EQ(login->currentText(), "Automatic");
    EXPECT_EQ(Form->View().Login(), TLoginMethod::Automatic);
    auto *label = Control<QLabel>("LabelLogin");
    EXPECT_EQ(label->text(), "&Login");
    EXPECT_EQ(label->buddy(), login);
    QAccessibleInterface *choice = QAccessible::queryAccessibleInterface(login);
    ASSERT_NE(choice, nullptr);
    // Read by its value and named by its label, as combo boxes are on Linux.
    EXPECT_EQ(login->accessibleName(), "Login");
    const auto labels = choice->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Login");
    EXPECT_EQ(choice->text(QAccessible::Value), "Automatic");
    EXPECT_EQ(choice->text(QAccessible::Description), login->toolTip());
    EXPECT_TRUE(login->toolTip().contains("APOP: only when chosen, and only over TLS."));

    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Edit("EditUser"), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(Form->focusWidget(), login);
    QTest::keyClick(login, Qt::Key_Down);
    QTest::keyClick(login, Qt::Key_Down);
    EXPECT_EQ(login->currentText(), "SCRAM");
    EXPECT_EQ(choice->text(QAccessible::Value), "SCRAM");
    EXPECT_EQ(Form->View().Login(), TLoginMethod::Scram);

    Box("CheckBoxUser")->setChecked(true);
    Connect();
    EXPECT_EQ(Session().Account().Login, TLoginMethod::Scram);
    EXPECT_FALSE(login->isEnabled());
    PlayDialogue(Sockets, {"S: +OK", "C: capa", "S: +OK", "S: USER", "S: SASL PLAIN", "S: ."});
    EXPECT_EQ(Status(), "Error - The server does not offer SCRAM-SHA-256 sign-in (it offers: PLAIN)");
    EXPECT_TRUE(login->isEnabled());

    ASSERT_TRUE(Form->close());
    Form.reset();
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nlogin=SCRAM\n"));
    Form = NewForm();
    EXPECT_EQ(Control<QComboBox>("ComboBoxLogin")->currentText(), "SCRAM");
    EXPECT_EQ(Form->View().Login(), TLoginMethod::Scram);
}

TEST_F(FormMainTest, theSecurityChoiceDecidesThePortAndHowTheConnectionStarts)
{
    struct TCase
    {
        const char *Caption;
        TSecurity Security;
        const char *Server;
        uint16_t Port;
        bool ImplicitTls;
    };
    // A bare address takes the port of the chosen security, 995 for TLS and 110 otherwise. A port
    // typed after the address replaces it without changing the security: None on 995 stays plain,
    // and TLS on 110 still starts encrypted.
    const TCase cases[] = {
        {"STARTTLS", secStartTls, "127.0.0.1", 110, false},
        {"None", secNone, "127.0.0.1", 110, false},
        {"TLS", secTls, "127.0.0.1", 995, true},
        {"None", secNone, "127.0.0.1:995", 995, false},
        {"TLS", secTls, "127.0.0.1:110", 110, true},
    };
    for (const TCase &c : cases) {
        // The old window is dropped first, so that two windows never share the socket layer's
        // notifications.
        Form.reset();
        Form = NewForm();
        ChooseSecurity(c.Caption);
        EXPECT_EQ(Form->View().Security(), c.Security) << c.Caption;
        QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Edit("EditPass"), QStringLiteral("s3cret"));
        QTest::keyClicks(Edit("EditServer"), QLatin1String(c.Server));
        // The recorded calls pile up over the rounds, so the check compares with the count before
        // the connect. STARTTLS adds none at this point, as it starts out in clear.
        const size_t tlsCalls = Sockets.TlsCalls.size();
        QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
        ASSERT_FALSE(Sockets.Connects.empty());
        EXPECT_EQ(Sockets.Connects.back().Port, c.Port) << c.Caption << " " << c.Server;
        ASSERT_EQ(Sockets.TlsCalls.size(), tlsCalls + (c.ImplicitTls ? 1 : 0)) << c.Caption;
        if (c.ImplicitTls) {
            EXPECT_TRUE(Sockets.TlsCalls.back().Implicit);
            // The name to verify is the host alone, without the port.
            EXPECT_EQ(Sockets.TlsCalls.back().PeerName, "127.0.0.1");
        }
        // Ending in a refusal leaves the round with no open connection.
        Sockets.FinishConnect(10061);
    }
}

TEST_F(FormMainTest, theSecurityChoiceHoldsStillFromTheConnectToTheDisconnect)
{
    QComboBox *security = Security();
    TypeAccount();
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    EXPECT_FALSE(security->isEnabled()) << "connecting";
    Sockets.FinishConnect(10061);
    EXPECT_TRUE(security->isEnabled()) << "refused";

    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    // A mailbox with no messages needs no listing, so the session is idle and still connected
    // after the login. That separates "connected" from "busy" as the reason for the disabled box.
    PlayDialogue(Sockets, Login(0));
    ASSERT_EQ(Session().State(), ssIdle);
    ASSERT_TRUE(Session().Connected());
    EXPECT_FALSE(security->isEnabled()) << "connected";
    QTest::keyClick(Edit("EditServer"), Qt::Key_Escape);
    ASSERT_FALSE(Session().Connected());
    EXPECT_TRUE(security->isEnabled()) << "disconnected";
    EXPECT_EQ(Form->View().Security(), secTls);
}

TEST_F(FormMainTest, theEncryptionSignTellsAScreenReaderWhetherTheConnectionIsEncrypted)
{
    auto *sign = Control<QLabel>("LabelEncryption");
    EXPECT_TRUE(sign->isVisible());
    EXPECT_EQ(EncryptionState(), "Not encrypted");
    EXPECT_EQ(sign->toolTip(), "Not encrypted");
    // Kept as the reference picture: the sign must differ from it while encrypted and return to
    // exactly this image afterwards.
    const QImage open = sign->pixmap().toImage();
    EXPECT_FALSE(open.isNull());

    // Sets the sign directly, without a connection, to try its text and picture on their own. An
    // empty text means not encrypted.
    Form->View().SetEncryption("TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_EQ(EncryptionState(), "Encrypted: TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_EQ(sign->toolTip(), "Encrypted: TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256");
    EXPECT_NE(sign->pixmap().toImage(), open) << "the padlock closes";
    Form->View().SetEncryption("");
    EXPECT_EQ(EncryptionState(), "Not encrypted");
    EXPECT_EQ(sign->pixmap().toImage(), open);

    // A connection over TLS, the default, is encrypted until it ends.
    Connect();
    EXPECT_EQ(EncryptionState(), "Encrypted: TLS 1.3, TLS_AES_256_GCM_SHA384");
    QTest::keyClick(Edit("EditServer"), Qt::Key_Escape);
    ASSERT_FALSE(Session().Connected());
    EXPECT_EQ(EncryptionState(), "Not encrypted");

    // Without security the connection is plain, and the sign says so.
    ChooseSecurity("None");
    // The account typed by Connect is still in the fields, so Enter is enough to connect again.
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    ASSERT_TRUE(Session().Connected());
    EXPECT_EQ(EncryptionState(), "Not encrypted");
}

TEST_F(FormMainTest, anUntrustedCertificateIsPutToTheUserAndTrustedOnlyOnTheirWord)
{
    const std::string trusted = Fingerprint(1);
    Sockets.Certificate.Subject = "CN=localhost";
    Sockets.Certificate.Issuer = "CN=Throw-away CA";
    Sockets.Certificate.ValidFrom = "2024-01-01T00:00:00Z";
    Sockets.Certificate.ValidTo = "2034-01-01T00:00:00Z";
    // The scripted layer presents this fingerprint, and the pin stored later has to equal it.
    Sockets.Certificate.Sha256 = trusted;
    Sockets.Certificate.Problems = {"The issuer certificate of a locally looked up certificate could not be found"};
    TypeAccount();
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    ASSERT_EQ(Sockets.TlsCalls.size(), 1u);
    // With nothing trusted yet, the connection starts with an empty pin.
    EXPECT_EQ(Sockets.TlsCalls[0].PinnedSha256, "");
    // Ends the connect with the certificate error, the result that makes the window put the
    // question. Other errors go to the status line.
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(Script.Certificates.size(), 1u);
    const QStringList shown = Script.Certificates[0].split('\n');
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"The certificate of 127.0.0.1:995 could not be verified:",
                                            "The issuer certificate of a locally looked up certificate could not be "
                                            "found"}));
    EXPECT_TRUE(shown.contains("SHA-256 fingerprint: " + QString::fromStdString(trusted)));
    EXPECT_TRUE(shown.contains("Issuer: CN=Throw-away CA"));
    EXPECT_FALSE(Script.Certificates[0].contains("has changed"));
    EXPECT_FALSE(Session().Connected());
    EXPECT_TRUE(Form->View().PinnedCertificates().empty()) << "Cancel, the default answer";
    EXPECT_EQ(Sockets.Connects.size(), 1u);

    // Queued for the second attempt. The first found no answer waiting and so counted as a
    // refusal.
    Script.CertificateAnswers.push_back(true);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(Script.Certificates.size(), 2u);
    EXPECT_EQ(Form->View().PinnedCertificate("127.0.0.1:995"), trusted);
    // One connect was refused by the user and one led to the question; the third follows by
    // itself, this time with the pin.
    ASSERT_EQ(Sockets.Connects.size(), 3u) << "trusted, it connects again";
    EXPECT_EQ(Sockets.TlsCalls.back().PinnedSha256, trusted);
    Sockets.FinishConnect(0);
    EXPECT_TRUE(Session().Connected());
    EXPECT_EQ(EncryptionState(), "Encrypted: TLS 1.3, TLS_AES_256_GCM_SHA384");

    // The trust is kept with the settings; another certificate later is a change.
    ASSERT_TRUE(Form->close());
    Form.reset(); // before the next window takes the socket layer's notifications
    Form = NewForm();
    EXPECT_EQ(Form->View().PinnedCertificate("127.0.0.1:995"), trusted);
    TypeAccount();
    // The server now presents another certificate while the pin read back from the settings still
    // names the old one.
    Sockets.Certificate.Sha256 = Fingerprint(2);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    EXPECT_EQ(Sockets.TlsCalls.back().PinnedSha256, trusted);
    Sockets.FinishConnect(Winsock::WSA_TLS_CERTIFICATE);
    ASSERT_EQ(Script.Certificates.size(), 3u);
    EXPECT_TRUE(
        Script.Certificates[2].contains("\nThe certificate for 127.0.0.1:995 has changed since you trusted it.\n"))
        << Script.Certificates[2].toStdString();
    // No answer was queued, so the change is not accepted and the earlier pin stays.
    EXPECT_EQ(Form->View().PinnedCertificate("127.0.0.1:995"), trusted);
    EXPECT_TRUE(Script.Errors.empty());
}

TEST_F(FormMainTest, theStatusLineIsReadByItsTextAndServerTextShowsAsWritten)
{
    auto *status = Control<QLabel>("StatusBar");
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(line, nullptr);
    // The label's own text is its accessible name, and its role in the window is the description.
    // A screen reader thus speaks the current status and not just the word "Status".
    EXPECT_EQ(line->text(QAccessible::Name), "Ready");
    EXPECT_EQ(line->text(QAccessible::Description), "Status");
    TypeAccount();
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    EXPECT_EQ(line->text(QAccessible::Name), "Connecting... (127.0.0.1)");
    Sockets.FinishConnect(10061);
    // The port was not typed: 995 comes from the default security.
    EXPECT_EQ(line->text(QAccessible::Name), "Error - 10061: Connection refused (127.0.0.1:995)");

    // Markup from a server is text like any other: in the status line, the
    // log and the list's cells.
    const std::string markup = "+OK <a href=\"http://x\">click</a> <b>bold</b> & more";
    const QString shown = QString::fromStdString(markup);
    Form->View().ShowStatus(markup);
    // A label left to guess the format would render the tags. Plain text shows them as they
    // arrived.
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(Status(), shown);
    EXPECT_EQ(line->text(QAccessible::Name), shown);
    Form->View().LogLine(markup);
    EXPECT_TRUE(Control<QPlainTextEdit>("MemoLog")->toPlainText().endsWith("\n" + shown));
    // The row goes straight into the list without a session, so the cell can be checked without
    // playing a dialogue.
    TMessageRow row = TMessageRow::Listed("1", "10");
    row.From = markup;
    row.HasFrom = true;
    Form->Messages().AddRow(row);
    QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(List())->tableInterface();
    ASSERT_NE(table, nullptr);
    QTRY_COMPARE(table->rowCount(), 1); // the list tells its view of new rows a little later
    ASSERT_NE(table->cellAt(0, mcFrom), nullptr);
    EXPECT_EQ(table->cellAt(0, mcFrom)->text(QAccessible::Name), shown);
}

TEST_F(FormMainTest, typingTheAccountEnablesConnectOnTheLastKeystrokeAndEnterConnects)
{
    QTest::keyClicks(Edit("EditServer"), QStringLiteral("127.0.0.1"));
    QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
    EXPECT_FALSE(Button("ButtonConn")->isEnabled());
    QTest::keyClick(Edit("EditPass"), Qt::Key_S);
    EXPECT_TRUE(Button("ButtonConn")->isEnabled());
    QTest::keyClicks(Edit("EditPass"), QStringLiteral("3cret"));
    EXPECT_EQ(Form->View().FieldText(afPass), "s3cret");

    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    EXPECT_EQ(Sockets.Connects[0].Address, TInetAddress::FromIPv4(0x7F000001u));
    EXPECT_EQ(Sockets.Connects[0].Port, 995) << "TLS, the default security";
    EXPECT_EQ(Status(), "Connecting... (127.0.0.1)");

    Sockets.FinishConnect(0);
    EXPECT_EQ(Button("ButtonConn")->text(), "Dis&connect");
    EXPECT_EQ(Button("ButtonConn")->accessibleName(), "Disconnect");
    EXPECT_FALSE(Button("ButtonConn")->isDefault());
    ServerSays("+OK POP3 ready");
    EXPECT_EQ(Sockets.TakeSent(), "capa\r\n");
    ServerSays("-ERR");
    EXPECT_EQ(Sockets.TakeSent(), "user alice\r\n");
}

TEST_F(FormMainTest, fieldTextReachesTheSessionAsUtf8)
{
    QTest::keyClick(Edit("EditUser"), Qt::Key_J);
    // The letter is given as the event's text, since it is the text and not the key code that the
    // field inserts. U+00FC becomes the two bytes C3 BC in UTF-8.
    QTest::sendKeyEvent(QTest::Click, Edit("EditUser"), Qt::Key_Udiaeresis, QString(QChar(0xFC)), Qt::NoModifier);
    QTest::keyClicks(Edit("EditUser"), QStringLiteral("rgen"));
    EXPECT_EQ(Form->View().FieldText(afUser), "j\xC3\xBCrgen");
}

TEST_F(FormMainTest, enterInTheUserFieldWhileConnectedRepeatsUserAndDoesNotDisconnect)
{
    Connect();
    ServerSays("+OK ready");
    ServerSays("-ERR");
    ServerSays("-ERR no such user");
    Sockets.TakeSent();
    QTest::keyClick(Edit("EditUser"), Qt::Key_Return);
    EXPECT_EQ(Sockets.TakeSent(), "user alice\r\n");
    EXPECT_TRUE(Session().Connected());

    ServerSays("+OK");
    ServerSays("-ERR wrong password");
    Sockets.TakeSent();
    QTest::keyClick(Edit("EditPass"), Qt::Key_Enter);
    // The refused PASS made the server forget the user: the login starts over.
    EXPECT_EQ(Sockets.TakeSent(), "user alice\r\n");
    ServerSays("+OK");
    EXPECT_EQ(Sockets.TakeSent(), "pass s3cret\r\n");
    EXPECT_TRUE(Session().Connected());
}

TEST_F(FormMainTest, enterInTheLogDoesNotConnectButEnterOnACheckBoxDoes)
{
    TypeAccount();
    // The log is a text box that keeps Enter for itself, even though it is read and not written.
    QTest::keyClick(Control<QPlainTextEdit>("MemoLog"), Qt::Key_Return);
    EXPECT_TRUE(Sockets.Connects.empty());
    QTest::keyClick(Box("CheckBoxHdr"), Qt::Key_Return);
    EXPECT_EQ(Sockets.Connects.size(), 1u);
}

TEST_F(FormMainTest, aFocusedButtonTakesEnterItself)
{
    ListMessages({{"1", "40"}});
    // Read needs a selected row; without one it would be disabled and Enter would send nothing.
    Form->Messages().SetSelected(0, true);
    QTest::keyClick(Button("ButtonRead"), Qt::Key_Return);
    EXPECT_EQ(Sockets.TakeSent(), "retr 1\r\n");
    EXPECT_TRUE(Session().Connected());
}

TEST_F(FormMainTest, escapeConnectsAndDisconnectsWhileConnectIsEnabled)
{
    // Connect is still disabled with empty fields, so Escape must do nothing here.
    QTest::keyClick(Edit("EditUser"), Qt::Key_Escape);
    EXPECT_TRUE(Sockets.Connects.empty());
    TypeAccount();
    QTest::keyClick(List(), Qt::Key_Escape);
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    Sockets.FinishConnect(0);
    ASSERT_TRUE(Session().Connected());

    // Enter no longer reaches Connect, Escape still does.
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    EXPECT_TRUE(Session().Connected());
    QTest::keyClick(Edit("EditServer"), Qt::Key_Escape);
    EXPECT_FALSE(Session().Connected());
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_EQ(Button("ButtonConn")->text(), "&Connect");
}

TEST_F(FormMainTest, waitsShowTheBusyCursorAndFailuresMoveTheFocus)
{
    TypeAccount();
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Moves the focus away from the server field, so that the last check proves the failure
    // brought it back.
    Edit("EditUser")->setFocus();
    Sockets.FinishConnect(10061);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Status(), "Error - 10061: Connection refused (127.0.0.1:995)");
    EXPECT_EQ(Form->focusWidget(), Edit("EditServer"));
}

TEST_F(FormMainTest, lightsFlashOnTrafficAndTheTimeoutLightTakesTheWatchdogsColour)
{
    Connect();
    // The greeting lights the read lamp, and the user command sent in answer lights the write
    // lamp.
    ServerSays("+OK ready");
    EXPECT_TRUE(Control<TFlashLed>("FlashLedRead")->Lit());
    EXPECT_TRUE(Control<TFlashLed>("FlashLedWrite")->Lit());
    auto *timeout = Control<TFlashLed>("FlashLedTO");
    EXPECT_FALSE(timeout->Lit());
    // The watchdog's handler is called directly, so three ticks pass without waiting for real
    // time.
    for (int i = 0; i < 3; ++i)
        Form->TimerTOTimer();
    EXPECT_TRUE(timeout->Lit());
    EXPECT_EQ(timeout->OnColor(), RGBColor(128, 128, 128));
    EXPECT_EQ(timeout->OffColor(), clBlack);
}

TEST_F(FormMainTest, aStatReplyWithoutACountShowsTheErrorBoxAndTheWindowGoesOn)
{
    Connect();
    std::vector<std::string> script = Login(0);
    // The last line of the login script is the answer to STAT. Replaced by a bare "+OK", it holds
    // no number to read.
    script.back() = "S: +OK";
    PlayDialogue(Sockets, script);
    ASSERT_EQ(Script.Errors.size(), 1u);
    const QString said = "The server's answer to STAT gives no message count: \"+OK\"";
    EXPECT_EQ(Script.Errors[0], said);
    EXPECT_EQ(Script.ErrorCaptions[0], "Pelorin");
    // The status says the same, and no longer that the login goes on.
    EXPECT_EQ(Status(), "Error - " + said + " - the list is incomplete");
    EXPECT_EQ(Button("ButtonConn")->text(), "&Connect");
    // Takes the expected box out of the script; left there, TearDown would report it as a failure.
    EXPECT_EQ(TakeErrors().size(), 1u);
}

TEST_F(FormMainTest, sortingByNumberFlipsItsDirectionOnEveryClick)
{
    ListMessages({{"1", "10"}, {"2", "20"}, {"3", "30"}});
    // The first click sorts downwards although the rows came in upwards, and each further click
    // turns the order round.
    const std::vector<std::vector<std::string>> orders = {{"3", "2", "1"}, {"1", "2", "3"}, {"3", "2", "1"}};
    for (const auto &order : orders) {
        ClickColumn("#");
        EXPECT_EQ(Column(mcCaption), order);
    }
    // The sign starts at -1 and flips with each sort, so three clicks leave it at 1.
    EXPECT_EQ(Form->NumberSortSign, 1);
}

TEST_F(FormMainTest, sortingBySizeComparesNumbersAndEachColumnKeepsItsDirection)
{
    ListMessages({{"1", "999"}, {"2", "1200"}, {"3", "80"}});
    Form->Messages().SetSelected(2, true);
    ClickColumn("Size");
    // Compared as text, the order downwards would be 999, 80, 1200; as numbers it is 1200, 999,
    // 80.
    EXPECT_EQ(Column(mcSize), (std::vector<std::string>{"1200", "999", "80"}));
    EXPECT_TRUE(Form->Messages().IsSelected(2)) << "the selection follows its row";

    // The number column has its own sign and begins downwards although Size was sorted already.
    // The second click on Size then goes upwards, unaffected by the click between.
    ClickColumn("#");
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"3", "2", "1"}));
    ClickColumn("Size");
    EXPECT_EQ(Column(mcSize), (std::vector<std::string>{"80", "999", "1200"}));
    ClickColumn("#");
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"1", "2", "3"}));

    // These three columns have no sort, so the order left by the last click on "#" must stay.
    ClickColumn("From");
    ClickColumn("Subject");
    ClickColumn("Date");
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FormMainTest, sortingExtremeSizesDoesNotOverflow)
{
    // Subtracting such values in 32 bits overflows: 2147483647 - (-1) is 2147483648, one more than
    // fits. The order must therefore come from comparing, not from the sign of a difference.
    ListMessages({{"1", "-2147483648"}, {"2", "5"}, {"3", "2147483647"}, {"4", "-1"}});
    ClickColumn("Size");
    EXPECT_EQ(Column(mcSize), (std::vector<std::string>{"2147483647", "5", "-1", "-2147483648"}));
}

TEST_F(FormMainTest, columnClicksDoNothingWithOneRowOrWhileAWaitRuns)
{
    ListMessages({{"1", "10"}});
    ClickColumn("#");
    // The sign is unchanged as well, so a click without effect does not use up the first
    // direction.
    EXPECT_EQ(Form->NumberSortSign, -1);

    // The second row is added to the list alone, to rule out the single row as the reason the
    // clicks below are ignored.
    Form->Messages().AddRow(TMessageRow::Listed("2", "20"));
    Form->Messages().SetSelected(0, true);
    Button("ButtonDelete")->click();
    // The delete command has no answer yet, and this wait is what blocks the sorting.
    ASSERT_NE(Session().State(), ssIdle);
    ClickColumn("#");
    ClickColumn("Size");
    EXPECT_EQ(Form->NumberSortSign, -1);
    EXPECT_EQ(Form->SizeSortSign, -1);
    // The row is marked only at the server's +OK: nothing has moved.
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"1", "2"}));
}

TEST_F(FormMainTest, aRowThatIsNotANumberKeepsEveryRowAndShowsTheErrorOnce)
{
    // The second row has a bad number and the fourth an empty size, so each of the two sortable
    // columns meets one value it cannot convert.
    ListMessages({{"1", "10"}, {"-", "30"}, {"3", "20"}, {"4", ""}});
    ClickColumn("#");
    // A sort compares many pairs, but the user sees one box. The order and the sign stay as they
    // were before the click.
    ASSERT_EQ(Script.Errors.size(), 1u);
    EXPECT_EQ(Script.Errors[0], "'-' is not a valid integer value.");
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"1", "-", "3", "4"}));
    EXPECT_EQ(Form->NumberSortSign, -1);

    ClickColumn("Size");
    ASSERT_EQ(Script.Errors.size(), 2u);
    EXPECT_EQ(Script.Errors[1], "'' is not a valid integer value.");
    EXPECT_EQ(Column(mcSize), (std::vector<std::string>{"10", "30", "20", ""}));
    EXPECT_EQ(Form->SizeSortSign, -1);
    EXPECT_EQ(Script.ErrorCaptions, (std::vector<QString>{"Pelorin", "Pelorin"}));
    TakeErrors();
}

TEST_F(FormMainTest, rowsLeftAfterADisconnectCanBeSorted)
{
    ListMessages({{"1", "10"}, {"2", "20"}});
    // Escape ends the connection but leaves the rows in the list, and sorting them needs no
    // server.
    QTest::keyClick(List(), Qt::Key_Escape);
    ASSERT_FALSE(Session().Connected());
    ClickColumn("#");
    EXPECT_EQ(Column(mcCaption), (std::vector<std::string>{"2", "1"}));
}

TEST_F(FormMainTest, gridClickedTwiceSwitchesGridLinesOnAndOff)
{
    auto *grid = Control<QAction>("MenuItemGrid");
    grid->trigger();
    EXPECT_TRUE(grid->isChecked());
    EXPECT_TRUE(Form->GridLines());
    grid->trigger();
    EXPECT_FALSE(grid->isChecked());
    EXPECT_FALSE(Form->GridLines());
}

TEST_F(FormMainTest, selectFontChangesTheListFontAndReopensWithIt)
{
    const QFont initial = List()->font();
    QFont chosen = initial;
    // Size and style both change, so a font applied in part would not compare equal.
    chosen.setPointSize(initial.pointSize() + 7);
    chosen.setItalic(true);
    // One answer is queued for two openings of the dialog. The second finds none, which counts as
    // Cancel.
    Script.FontAnswers.push_back(chosen);
    Control<QAction>("MenuItemFont")->trigger();
    EXPECT_EQ(List()->font(), chosen);
    ASSERT_EQ(Script.FontsOffered.size(), 1u);
    EXPECT_EQ(Script.FontsOffered[0], initial);

    Control<QAction>("MenuItemFont")->trigger(); // cancelled
    ASSERT_EQ(Script.FontsOffered.size(), 2u);
    // The dialog starts from the font now in use, not from the one the list had at first.
    EXPECT_EQ(Script.FontsOffered[1], chosen);
    EXPECT_EQ(List()->font(), chosen);
}

TEST_F(FormMainTest, readOpensAViewerOwnedByTheWindow)
{
    ListMessages({{"1", "40"}});
    Form->Messages().SetSelected(0, true);
    Button("ButtonRead")->click();
    EXPECT_EQ(Sockets.TakeSent(), "retr 1\r\n");
    // The empty line ends the headers and the single dot ends the message, after which the viewer
    // is complete.
    for (const char *line : {"+OK", "Subject: hi", "", "body", "."})
        ServerSays(line);
    // Finding the viewer among the form's children shows who owns it, while isWindow shows that it
    // still stands as a window of its own.
    const QList<TFormRead *> viewers = Form->findChildren<TFormRead *>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers[0]->isWindow());
    EXPECT_TRUE(viewers[0]->Text().contains("body"));
}

TEST_F(FormMainTest, aViewerTheUserClosesIsFreedAndTheSessionForgetsIt)
{
    ListMessages({{"1", "40"}});
    Form->Messages().SetSelected(0, true);
    Button("ButtonRead")->click();
    // The closing dot is held back, so the message is still being read and the viewer refuses to
    // close.
    ServerSays("+OK");
    ServerSays("body");
    QList<TFormRead *> viewers = Form->findChildren<TFormRead *>();
    ASSERT_EQ(viewers.size(), 1);
    // The QPointer turns null when the viewer is freed, whereas the plain pointer below keeps the
    // old address to ask the session about.
    QPointer<TFormRead> first = viewers[0];
    const IMessageViewer *stale = first.data();
    EXPECT_FALSE(first->close()) << "still reading";
    ServerSays(".");
    ASSERT_EQ(Session().Reader(), stale);

    EXPECT_TRUE(first->close());
    EXPECT_EQ(Session().Reader(), nullptr);
    // The viewer is freed through the event loop some time after close(), so this retries. The
    // session has dropped it by the line before.
    QTRY_VERIFY(first.isNull());
    EXPECT_TRUE(Session().ViewerMayClose(stale));

    // The next read gets a viewer of its own.
    Sockets.TakeSent();
    Button("ButtonRead")->click();
    EXPECT_EQ(Sockets.TakeSent(), "retr 1\r\n");
    for (const char *line : {"+OK", "again", "."})
        ServerSays(line);
    viewers = Form->findChildren<TFormRead *>();
    // The count is one again, not two, because the closed viewer is really gone from the form's
    // children.
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers[0]->Text(), "again\n.");
    EXPECT_EQ(Session().Reader(), viewers[0]);
    EXPECT_TRUE(Script.Errors.empty());
}

TEST_F(FormMainTest, closingWithUnappliedDeletesAsksAndCancelKeepsTheWindowConnected)
{
    ListMessages({{"1", "10"}, {"2", "20"}});
    Form->Messages().SetSelected(0, true);
    Button("ButtonDelete")->click();
    // The deletion counts once the server confirms it; from then on there is something to apply
    // and something to ask about.
    ServerSays("+OK deleted");
    ASSERT_TRUE(Button("ButtonApply")->isEnabled());
    Sockets.TakeSent();

    // Refuses the first close. The window, the connection and the settings file must all be as if
    // nothing had been asked.
    Script.ConfirmAnswers.push_back(false);
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Session().Connected());
    ASSERT_EQ(Script.Questions.size(), 1u);
    EXPECT_EQ(Script.QuestionCaptions[0], "Confirm");
    EXPECT_EQ(Script.Questions[0].split('\n'),
              (QStringList{"Disconnect without applying deletes?", "(You must press Apply before disconnecting",
                           "to actually remove the deleted messages from the server.)"}));
    EXPECT_FALSE(QFile::exists(SettingsPath())) << "nothing is saved";

    Script.ConfirmAnswers.push_back(true);
    EXPECT_TRUE(Form->close());
    EXPECT_FALSE(Session().Connected());
    EXPECT_EQ(Status(), "Disconnected - nothing was deleted");
    // A POP3 server removes marked messages when it gets QUIT. Dropping the connection without it
    // keeps them, which is what the status promises.
    EXPECT_EQ(Sockets.TakeSent(), "") << "no quit";
    EXPECT_FALSE(Sockets.Closed.empty());
    EXPECT_TRUE(QFile::exists(SettingsPath()));
}

TEST_F(FormMainTest, closingWhileConnectedWithoutDeletesAsksNothing)
{
    Connect();
    EXPECT_TRUE(Form->close());
    // The script records the questions put to the user, so an empty list shows that none was
    // asked.
    EXPECT_TRUE(Script.Questions.empty());
    EXPECT_EQ(Status(), "Disconnected");
}

TEST_F(FormMainTest, settingsAreWrittenAtCloseAndReadBackAtCreation)
{
    for (const char *name : {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer"})
        Box(name)->setChecked(true);
    TypeAccount();
    Box("CheckBoxHdr")->setChecked(true);
    Control<QAction>("MenuItemGrid")->trigger();
    QFont big = List()->font();
    // Made clearly different from the layout's font, so that the check after reopening can tell a
    // remembered font from a fresh one.
    big.setPointSize(big.pointSize() + 5);
    Script.FontAnswers.push_back(big);
    Control<QAction>("MenuItemFont")->trigger();
    const QFont layoutFont = Form->font();
    ASSERT_TRUE(Form->close());
    // The settings were written by close(). Dropping the window as well means that what the next
    // one shows comes from the file.
    Form.reset();

    Form = NewForm();
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
    EXPECT_EQ(Edit("EditPass")->text(), "s3cret");
    EXPECT_EQ(Edit("EditServer")->text(), "127.0.0.1");
    for (const char *name : {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer", "CheckBoxHdr"})
        EXPECT_TRUE(Box(name)->isChecked()) << name;
    EXPECT_TRUE(Form->GridLines());
    EXPECT_TRUE(Control<QAction>("MenuItemGrid")->isChecked());
    // Nobody types in the second window, so the button can be enabled only by the loading of the
    // three fields.
    EXPECT_TRUE(Button("ButtonConn")->isEnabled()) << "loading the fields runs their change events";
    EXPECT_EQ(Form->View().FieldText(afPass), "s3cret");
    EXPECT_TRUE(Form->View().HeadersWanted());
    EXPECT_EQ(List()->font(), layoutFont) << "the font is not remembered";
    EXPECT_EQ(Form->FontDialogFont(), layoutFont);
}

TEST_F(FormMainTest, anUntickedBoxKeepsTheTextSavedEarlier)
{
    Box("CheckBoxUser")->setChecked(true);
    QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
    ASSERT_TRUE(Form->close());
    // The right side is evaluated first, so both windows exist for a moment. The new one can read
    // the file because close() has already written it.
    Form = NewForm();
    Box("CheckBoxUser")->setChecked(false);
    // The box is off when the window closes, so "bob" is not saved and the "alice" stored earlier
    // stays in the file.
    Edit("EditUser")->setText(QStringLiteral("bob"));
    ASSERT_TRUE(Form->close());

    Form = NewForm();
    EXPECT_FALSE(Box("CheckBoxUser")->isChecked());
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
    // The user name came back, but password and server were never saved and are empty.
    EXPECT_FALSE(Button("ButtonConn")->isEnabled());
}

TEST_F(FormMainTest, theSecurityChoiceAndTrustedCertificatesAreKeptWithTheSettings)
{
    ChooseSecurity("None");
    EXPECT_EQ(Form->View().Security(), secNone);
    // Keys and values both contain colons, and the IPv6 address adds brackets, so the pairs must
    // come back whole from a text format with its own special characters.
    const std::map<std::string, std::string> pins = {{"mail.example.org:995", Fingerprint(1)},
                                                     {"[::1]:995", Fingerprint(2)}};
    for (const auto &[hostPort, fingerprint] : pins)
        Form->View().PinCertificate(hostPort, fingerprint);
    ASSERT_TRUE(Form->close());

    Form = NewForm();
    EXPECT_EQ(Security()->currentText(), "None");
    EXPECT_EQ(Form->View().Security(), secNone);
    EXPECT_EQ(Form->View().PinnedCertificates(), pins);
    // A second round of saving changes the security alone and shows that pins which were only
    // loaded are written again, not lost.
    ChooseSecurity("STARTTLS");
    ASSERT_TRUE(Form->close());
    Form = NewForm();
    EXPECT_EQ(Form->View().Security(), secStartTls);
    EXPECT_EQ(Form->View().PinnedCertificates(), pins);

    // A value written by hand that names no choice opens as TLS.
    const std::tuple<const char *, const char *, TSecurity> stored[] = {
        {"security=none\n", "None", secNone},
        {"security=SSL\n", "TLS", secTls},
        {"security=\n", "TLS", secTls},
        {"gridlines=1\n", "TLS", secTls},
    };
    for (const auto &[line, caption, security] : stored) {
        // The earlier window goes before the file is replaced, so that nothing of it can reach the
        // text written by hand.
        Form.reset();
        ASSERT_TRUE(WriteRawFile(SettingsPath(), std::string("[settings]\n") + line));
        Form = NewForm();
        EXPECT_EQ(Security()->currentText(), caption) << line;
        EXPECT_EQ(Form->View().Security(), security) << line;
    }
}

TEST_F(FormMainTest, aSettingsFileThatCannotBeWrittenIsShownAndTheWindowStillCloses)
{
    // An ordinary file stands where the path below needs a folder. That makes writing fail for
    // whoever runs the test, which a read-only folder would not do for root.
    QFile blocker(Dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = Dir.filePath(QStringLiteral("file/Pelorin.ini"));
    Form = std::make_unique<TFormMain>(Sockets, Timer, path);
    Form->show();
    // The failed save is reported, yet close() succeeds; otherwise the user could not leave the
    // program.
    EXPECT_TRUE(Form->close());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(TakeErrors(), std::vector<QString>{"Unable to write to " + path + "."});
}

TEST(ErrorBoxText, addsAFullStopAfterCharactersThatSortAfterIt)
{
    // The last character decides. Letters, digits and '/' sort after '.', so they get a full stop;
    // '!', ')' and '-' sort before it and stay bare, as do a text ending in '.' and an empty one.
    // The byte E9 must be compared as unsigned, since as a negative char it would sort before '.'.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "abc."}, {"abc.", "abc."},        {"", ""},   {"done!", "done!"}, {"(x)", "(x)"}, {"a/b/", "a/b/."},
        {"0", "0."},     {"caf\xE9", "caf\xE9."}, {"-", "-"},
    };
    for (const auto &[message, text] : cases)
        EXPECT_EQ(ErrorBoxText(message), text) << message;
}

TEST(RunGuarded, showsWhatAHandlerRaisesAndReturns)
{
    // No fixture is at work here, so the test starts the dialog script itself and must stop it at
    // the end.
    TDialogs::TScript &script = TDialogs::StartScript();
    // The exception does not get past RunGuarded; its text becomes an error box, closed with a
    // full stop because it ends in a letter.
    RunGuarded([] { throw std::runtime_error("Unable to write to /x/Pelorin.ini"); });
    bool ran = false;
    RunGuarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    // The whole list is compared, which also shows that the handler that returned normally raised
    // no box.
    EXPECT_EQ(script.Errors, std::vector<QString>{"Unable to write to /x/Pelorin.ini."});
    EXPECT_EQ(script.ErrorCaptions, std::vector<QString>{"Pelorin"});
    TDialogs::StopScript();
}

} // namespace
