#include "Dialogue.h"
#include "FakeVault.h"
#include "ManualWaitTimer.h"
#include "MapCredentials.h"
#include "ScriptedSocketLayer.h"

#include "platform/AccountStore.h"
#include "platform/SeenStateFile.h"
#include "platform/SettingsStore.h"
#include "session/CheckScheduler.h"
#include "session/ProviderPresets.h"
#include "session/SessionState.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"
#include "ui/MailWatcher.h"
#include "ui/TrayIcon.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A main window on a scripted server with the background checks of its
// accounts on scripted sockets of their own, a manual timer and a clock the
// test moves. Dialogs are answered from a script; an error box fails.
class FormMainAccountsTest : public ::testing::Test
{
protected:
    FormMainAccountsTest() : Script(TDialogs::StartScript()) { Form = NewForm(); }
    ~FormMainAccountsTest() override
    {
        Form.reset();
        TDialogs::StopScript();
    }
    void TearDown() override
    {
        Form.reset();
        for (const QString &error : Script.Errors)
            ADD_FAILURE() << "an error box nobody expected: " << error.toStdString();
    }

    std::unique_ptr<TFormMain> NewForm()
    {
        auto form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath());
        form->show();
        return form;
    }
    // The window closed, its settings written, and a new one reading them.
    void Reopen()
    {
        ASSERT_TRUE(Form->close());
        Form.reset();
        Form = NewForm();
    }
    QString SettingsPath() const { return Dir.filePath(QStringLiteral("Pelorin.ini")); }

    template <typename T> T *Control(const char *name) const
    {
        T *control = Form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit *Edit(const char *name) const { return Control<QLineEdit>(name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QListView *Accounts() const { return Control<QListView>("ListAccounts"); }
    QTreeView *List() const { return Control<QTreeView>("ListView"); }
    QString Status() const { return Control<QLabel>("StatusBar")->text(); }

    void ChooseInCombo(const char *name, const char *caption) const
    {
        auto *combo = Control<QComboBox>(name);
        const int index = combo->findText(QLatin1String(caption));
        ASSERT_GE(index, 0) << caption;
        combo->setCurrentIndex(index);
    }
    void Type(const char *user, const char *password, const char *server)
    {
        for (const auto &[name, text] : {std::pair{"EditUser", user}, {"EditPass", password}, {"EditServer", server}}) {
            Edit(name)->clear();
            QTest::keyClicks(Edit(name), QLatin1String(text));
        }
    }
    // Clicks the account's row as the user does.
    void ClickAccount(int row)
    {
        const QRect place = Accounts()->visualRect(Accounts()->model()->index(row, 0));
        ASSERT_TRUE(place.isValid()) << row;
        QTest::mouseClick(Accounts()->viewport(), Qt::LeftButton, {}, place.center());
    }
    // alice (selected, TLS) and bob (plain) as the user sets them up.
    void TwoAccounts()
    {
        Type("alice", "s3cret", "127.0.0.1");
        QTest::mouseClick(Button("ButtonAddAccount"), Qt::LeftButton);
        Type("bob", "", "192.0.2.7");
        ChooseInCombo("ComboBoxSecurity", "None");
        ClickAccount(0);
    }
    // What a screen reader hears of a row of the accounts list.
    QString RowHeard(int row, QAccessible::Text text = QAccessible::Name) const
    {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(Accounts());
        EXPECT_NE(list, nullptr);
        for (int i = 0; list && i < list->childCount(); ++i) {
            QAccessibleInterface *item = list->child(i);
            if (item && item->role() == QAccessible::ListItem && row-- == 0)
                return item->text(text);
        }
        return {};
    }

    // The script on one of the checks' sockets: "S: " lines go to it, "C: "
    // lines are what its check must have written.
    void Serve(TSocket socket, const std::vector<std::string> &script)
    {
        std::string expected;
        for (const std::string &step : script) {
            if (step.rfind("C: ", 0) == 0) {
                expected += step.substr(3) + "\r\n";
                continue;
            }
            EXPECT_EQ(CheckSockets.TakeSent(), expected);
            expected.clear();
            CheckSockets.Inbound.push_back(step.substr(3) + "\r\n");
            CheckSockets.NotifySocket(socket, Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
        }
        EXPECT_EQ(CheckSockets.TakeSent(), expected);
    }

    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TFakeVault Vault;
    TScriptedSocketLayer CheckSockets;
    TManualWaitTimer CheckTimer;
    TMapCredentials Credentials;
    std::chrono::steady_clock::time_point Now{};
    TCheckScheduler Scheduler{CheckSockets, &Credentials, CheckTimer, [this] { return Now; }};
    std::unique_ptr<TFormMain> Form;
};

// The list beside the messages: its label and names for a screen reader,
// Add and Remove, and the fields editing the selected account.
TEST_F(FormMainAccountsTest, theFieldsEditTheSelectedAccountAndAddAndRemoveChangeTheList)
{
    auto *label = Control<QLabel>("LabelAccounts");
    EXPECT_EQ(label->text(), "Accoun&ts");
    EXPECT_EQ(label->buddy(), Accounts());
    for (const auto &[name, heard] : {std::pair{"ListAccounts", "Accounts"},
                                      {"ButtonAddAccount", "Add account"},
                                      {"ButtonRemoveAccount", "Remove account"}}) {
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(Control<QWidget>(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->text(QAccessible::Name), heard);
    }
    ASSERT_EQ(Accounts()->model()->rowCount(), 1);
    EXPECT_FALSE(Button("ButtonRemoveAccount")->isEnabled()) << "the last account stays";

    TwoAccounts();
    ASSERT_EQ(Accounts()->model()->rowCount(), 2);
    EXPECT_EQ(Accounts()->currentIndex().row(), 0);
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
    EXPECT_EQ(Edit("EditServer")->text(), "127.0.0.1");
    EXPECT_EQ(Control<QComboBox>("ComboBoxSecurity")->currentText(), "TLS");
    EXPECT_EQ(RowHeard(0), "alice@127.0.0.1");
    EXPECT_EQ(RowHeard(1), "bob@192.0.2.7");

    ClickAccount(1);
    EXPECT_EQ(Edit("EditUser")->text(), "bob");
    EXPECT_EQ(Edit("EditServer")->text(), "192.0.2.7");
    EXPECT_EQ(Edit("EditPass")->text(), "") << "alice's password is not bob's";
    ClickAccount(0);
    EXPECT_EQ(Edit("EditPass")->text(), "s3cret") << "what was typed for alice is hers again";
    ClickAccount(1);
    EXPECT_EQ(Control<QComboBox>("ComboBoxSecurity")->currentText(), "None");
    EXPECT_EQ(Form->View().Security(), secNone);
    EXPECT_TRUE(Button("ButtonRemoveAccount")->isEnabled());

    QTest::mouseClick(Button("ButtonRemoveAccount"), Qt::LeftButton);
    ASSERT_EQ(Accounts()->model()->rowCount(), 1);
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
    EXPECT_TRUE(Form->SavedAccounts().empty()) << "one account stays in the [settings] keys alone";
}

// Each account's name, interval, mute and headers choice: labelled and
// named for a screen reader, shown and kept per account, told to the
// scheduler as they change, and kept in its section of the settings.
TEST_F(FormMainAccountsTest, theNameIntervalMuteAndHeadersChoiceAreEachAccountsOwn)
{
    auto *name = Edit("EditAccountName");
    auto *interval = Control<QSpinBox>("SpinBoxInterval");
    auto *mute = Control<QCheckBox>("CheckBoxMute");
    auto *headers = Control<QCheckBox>("CheckBoxNotifyHeaders");
    EXPECT_EQ(Control<QLabel>("LabelAccountName")->buddy(), name);
    EXPECT_EQ(Control<QLabel>("LabelInterval")->buddy(), interval);
    EXPECT_EQ(Control<QLabel>("LabelNotifyHeaders")->buddy(), headers);
    EXPECT_EQ(Control<QLabel>("LabelNotifyHeaders")->text(), "Show &From and Subject in notifications");
    EXPECT_EQ(mute->text(), "&Mute");
    EXPECT_EQ(interval->minimum(), 1);
    EXPECT_EQ(interval->maximum(), TWatchedAccount::MaxCheckMinutes);
    for (const auto &[control, heard] : {std::pair<QWidget *, const char *>{name, "Display name"},
                                         {interval, "Check every (minutes)"},
                                         {mute, "Mute"},
                                         {headers, "Show From and Subject in notifications"}}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << heard;
        EXPECT_EQ(accessible->text(QAccessible::Name), heard);
    }

    TwoAccounts();
    Form->SetScheduler(&Scheduler);
    EXPECT_EQ(name->text(), "alice@127.0.0.1") << "named after its user and server";
    EXPECT_EQ(interval->value(), TWatchedAccount::DefaultCheckMinutes);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Work");
    EXPECT_EQ(RowHeard(0), "Work") << "the list names it as it is typed";
    interval->setFocus();
    interval->selectAll();
    QTest::keyClicks(interval, "3");
    QTest::keyClick(interval, Qt::Key_Tab);
    mute->click();
    EXPECT_EQ(Scheduler.Accounts()[0].Name, "Work");
    EXPECT_EQ(Scheduler.Accounts()[0].CheckMinutes, 3);
    EXPECT_TRUE(Scheduler.Accounts()[0].Muted);
    EXPECT_FALSE(Scheduler.Accounts()[0].HeadersInNotifications);

    ClickAccount(1);
    EXPECT_EQ(name->text(), "bob@192.0.2.7");
    EXPECT_EQ(interval->value(), TWatchedAccount::DefaultCheckMinutes);
    EXPECT_FALSE(mute->isChecked());
    headers->setFocus();
    QTest::keyClick(headers, Qt::Key_Space);
    EXPECT_TRUE(Scheduler.Accounts()[1].HeadersInNotifications);
    EXPECT_FALSE(Scheduler.Accounts()[1].Muted);
    ClickAccount(0);
    EXPECT_EQ(name->text(), "Work");
    EXPECT_EQ(interval->value(), 3);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_FALSE(headers->isChecked());

    Reopen();
    const std::vector<TWatchedAccount> stored = TAccountStore(SettingsPath()).Load();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Name, "Work");
    EXPECT_EQ(stored[0].CheckMinutes, 3);
    EXPECT_TRUE(stored[0].Muted);
    EXPECT_TRUE(stored[1].HeadersInNotifications);
    EXPECT_EQ(stored[1].Name, "bob@192.0.2.7");
    EXPECT_EQ(Edit("EditAccountName")->text(), "Work");
    EXPECT_EQ(Control<QSpinBox>("SpinBoxInterval")->value(), 3);
    EXPECT_TRUE(Control<QCheckBox>("CheckBoxMute")->isChecked());
}

// Each account keeps its provider, and the scheduler is told whether that
// provider signs in through OAuth2, as Automatic asks it.
TEST_F(FormMainAccountsTest, eachAccountKeepsItsProviderAndTheSchedulerKnowsItsOAuth2Choice)
{
    const auto mockPresets = [] {
        TProviderPresets presets;
        presets.AddFile("[mock]\nname = Mock Mail\nserver = 127.0.0.1:1\nlogin = OAuth2\n"
                        "authorization = https://127.0.0.1/authorize\ntoken = https://127.0.0.1/token\n"
                        "client_id = pelorin-test\n",
                        "test");
        return presets;
    };
    Form->SetProviderPresets(mockPresets());
    TwoAccounts();
    ChooseInCombo("ComboBoxProvider", "Mock Mail");
    Type("alice", "", "127.0.0.1");
    Form->SetScheduler(&Scheduler);
    ASSERT_EQ(Scheduler.Accounts().size(), 2u);
    EXPECT_EQ(Scheduler.Accounts()[0].Account.Provider, "mock");
    EXPECT_TRUE(Scheduler.Accounts()[0].Account.ProviderWantsOAuth2);
    EXPECT_EQ(Scheduler.Accounts()[1].Account.Provider, "");
    EXPECT_FALSE(Scheduler.Accounts()[1].Account.ProviderWantsOAuth2);

    // A window without that preset (its file gone) keeps the account's
    // provider all the same.
    Reopen();
    EXPECT_EQ(Control<QComboBox>("ComboBoxProvider")->currentText(), "None");
    ClickAccount(1);
    ClickAccount(0);
    Reopen();
    Form->SetProviderPresets(mockPresets());
    ClickAccount(1);
    ClickAccount(0);
    EXPECT_EQ(Control<QComboBox>("ComboBoxProvider")->currentText(), "Mock Mail");
    Form->SetScheduler(&Scheduler);
    EXPECT_TRUE(Scheduler.Accounts()[0].Account.ProviderWantsOAuth2);
    EXPECT_EQ(TAccountStore(SettingsPath()).Load()[0].Account.Provider, "mock");
}

// Connect acts on the selected account; the scheduler leaves it alone while
// the user is connected and checks the other, whose outcome the list shows;
// no other account is chosen meanwhile.
TEST_F(FormMainAccountsTest, connectTakesTheSelectedAccountAndTheOtherIsCheckedInTheBackground)
{
    TwoAccounts();
    Form->SetScheduler(&Scheduler);
    ASSERT_EQ(Scheduler.Accounts().size(), 2u);

    Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    ASSERT_EQ(Sockets.Connects.size(), 1u);
    Sockets.FinishConnect(0);
    PlayDialogue(Sockets, LoginScript("alice", "s3cret", 0));
    ASSERT_TRUE(Form->Session().Connected());

    Scheduler.Tick();
    EXPECT_FALSE(Scheduler.Checking("alice@127.0.0.1")) << "the user is connected to it";
    ASSERT_TRUE(Scheduler.Checking("bob@192.0.2.7"));
    ASSERT_EQ(CheckSockets.Connects.size(), 1u);
    CheckSockets.NotifySocket(CheckSockets.Connects[0].Socket, Winsock::WM_CONNECTEVENT,
                              Winsock::MakeSelectParam(Winsock::FD_CONNECT, 0));
    Serve(CheckSockets.Connects[0].Socket,
          {"S: +OK ready", "C: capa", "S: -ERR", "C: user bob", "S: +OK", "C: pass hunter2", "S: +OK", "C: capa",
           "S: +OK", "S: .", "C: stat", "S: +OK 2 1000", "C: uidl", "S: +OK", "S: 1 a", "S: 2 b", "S: .", "C: quit",
           "S: +OK bye"});
    EXPECT_EQ(RowHeard(1), "bob@192.0.2.7: 2 messages");
    EXPECT_EQ(Accounts()->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "nothing new");
    EXPECT_EQ(RowHeard(1, QAccessible::Description), "nothing new");

    ClickAccount(1);
    EXPECT_EQ(Accounts()->currentIndex().row(), 0) << "refused while connected";
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
    EXPECT_EQ(Status(), "Disconnect before you choose another account.");
    EXPECT_FALSE(Button("ButtonAddAccount")->isEnabled());

    QTest::keyClick(Edit("EditServer"), Qt::Key_Escape);
    ASSERT_FALSE(Form->Session().Connected());
    EXPECT_TRUE(Button("ButtonAddAccount")->isEnabled());
    Now += 11min;
    Scheduler.Tick();
    EXPECT_TRUE(Scheduler.Checking("alice@127.0.0.1")) << "checked again once the user let go";
    ClickAccount(1);
    EXPECT_EQ(Edit("EditUser")->text(), "bob");
}

// A refused sign-in stops the account's checks until the user signs in to
// it in the window.
TEST_F(FormMainAccountsTest, anAccountStoppedByARefusedSignInIsCheckedAgainOnceTheUserSignsIn)
{
    Type("bob", "hunter2", "192.0.2.7");
    ChooseInCombo("ComboBoxSecurity", "None");
    Form->SetScheduler(&Scheduler);
    Scheduler.Tick();
    ASSERT_EQ(CheckSockets.Connects.size(), 1u);
    const TSocket socket = CheckSockets.Connects[0].Socket;
    CheckSockets.NotifySocket(socket, Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, 0));
    for (const char *line : {"+OK ready", "-ERR", "+OK", "-ERR [AUTH] no"}) {
        CheckSockets.Inbound.push_back(std::string(line) + "\r\n");
        CheckSockets.NotifySocket(socket, Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    }
    ASSERT_TRUE(Scheduler.Stopped("bob@192.0.2.7"));
    EXPECT_TRUE(RowHeard(0, QAccessible::Description).startsWith("sign-in refused"))
        << RowHeard(0, QAccessible::Description).toStdString();

    Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    PlayDialogue(Sockets, LoginScript("bob", "hunter2", 0));
    ASSERT_TRUE(Form->Session().Connected());
    EXPECT_FALSE(Scheduler.Stopped("bob@192.0.2.7"));
}

// The LOGIN-DELAY the user's login was told holds for the account's next
// background check too.
TEST_F(FormMainAccountsTest, theNextCheckWaitsForTheLoginDelayTheUsersLoginWasTold)
{
    Type("bob", "hunter2", "192.0.2.7");
    ChooseInCombo("ComboBoxSecurity", "None");
    Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
    Form->SetScheduler(&Scheduler);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    PlayDialogue(Sockets, {"S: +OK POP3 ready", "C: capa", "S: +OK", "S: USER", "S: LOGIN-DELAY 1800", "S: .",
                           "C: user bob", "S: +OK", "C: pass hunter2", "S: +OK", "C: capa", "S: +OK", "S: USER",
                           "S: LOGIN-DELAY 1800", "S: .", "C: stat", "S: +OK 0 0"});
    ASSERT_TRUE(Form->Session().Connected());
    QTest::keyClick(Edit("EditServer"), Qt::Key_Escape);
    ASSERT_FALSE(Form->Session().Connected());
    EXPECT_EQ(Scheduler.IntervalOf("bob@192.0.2.7"), 1800s);
}

// Each account's password is in the keyring under its "user@server": the
// one left goes there when it is to be saved, the one chosen comes from there.
TEST_F(FormMainAccountsTest, eachAccountsPasswordIsInTheKeyringUnderItsOwnKey)
{
    Form.reset();
    Vault.Entries[QStringLiteral("bob@192.0.2.7")] = "hunter2";
    Form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath(), &Vault);
    Form->show();
    Control<QCheckBox>("CheckBoxPass")->setChecked(true);
    TwoAccounts();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Vault.Entries.contains(QStringLiteral("alice@127.0.0.1")); }));
    EXPECT_EQ(Vault.Entries[QStringLiteral("alice@127.0.0.1")], "s3cret");
    ClickAccount(1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Edit("EditPass")->text() == "hunter2"; }))
        << Edit("EditPass")->text().toStdString();

    // A notification's action brings the window up on its account.
    Form->OpenAccount("alice@127.0.0.1");
    EXPECT_EQ(Accounts()->currentIndex().row(), 0);
    EXPECT_EQ(Edit("EditUser")->text(), "alice");
}

// The program's watcher gives the window's accounts to its scheduler, and a
// check the password the window holds for its account.
TEST_F(FormMainAccountsTest, theWatcherChecksTheWindowsAccountsWithThePasswordsItHolds)
{
    TwoAccounts();
    TMailWatcher watcher(CheckSockets, nullptr, *Form, SettingsPath(), Dir.filePath(QStringLiteral("seen.json")));
    ASSERT_EQ(watcher.Scheduler().Accounts().size(), 2u);
    const auto passwordOf = [&watcher](const char *user, const char *server) {
        TAccount account;
        account.User = user;
        account.Server = server;
        std::optional<std::string> given;
        watcher.RequestPassword(account, [&given](const std::optional<std::string> &password) { given = password; });
        return given;
    };
    EXPECT_EQ(passwordOf("alice", "127.0.0.1"), "s3cret") << "the field's";
    EXPECT_EQ(passwordOf("bob", "192.0.2.7"), std::nullopt) << "none typed, no keyring";
    ClickAccount(1);
    EXPECT_EQ(passwordOf("alice", "127.0.0.1"), "s3cret") << "typed before";

    // The scheduler's checks ask the watcher: bob's typed password goes out.
    Type("bob", "hunter2", "192.0.2.7");
    watcher.Scheduler().Tick();
    const auto bobs = std::ranges::find(CheckSockets.Connects, uint16_t{110}, &TScriptedSocketLayer::TConnect::Port);
    ASSERT_NE(bobs, CheckSockets.Connects.end());
    const TSocket socket = bobs->Socket;
    CheckSockets.NotifySocket(socket, Winsock::WM_CONNECTEVENT, Winsock::MakeSelectParam(Winsock::FD_CONNECT, 0));
    CheckSockets.TakeSent();
    Serve(socket, {"S: +OK ready", "C: capa", "S: -ERR", "C: user bob", "S: +OK", "C: pass hunter2"});
}

// The watcher's checks ask each OAuth2 account's tokens of a keeper of its
// own: two accounts asked at once both wait for the keyring, and a refresh
// token stored after a check found none is read by the next check.
TEST_F(FormMainAccountsTest, theWatchersChecksOfTwoOAuth2AccountsAskTheirTokensAtOnce)
{
    TProviderPresets presets;
    presets.AddFile("[mock]\nname = Mock Mail\nserver = 127.0.0.1:1\nlogin = OAuth2\n"
                    "authorization = https://127.0.0.1/authorize\ntoken = https://127.0.0.1/token\n"
                    "client_id = pelorin-test\n",
                    "test");
    Form->SetProviderPresets(presets);
    TMailWatcher watcher(CheckSockets, &Vault, *Form, SettingsPath(), Dir.filePath(QStringLiteral("seen.json")));
    const auto accountOf = [](const char *user) {
        TAccount account;
        account.User = user;
        account.Server = "127.0.0.1:1";
        account.Provider = "mock";
        account.Login = TLoginMethod::OAuth2;
        return account;
    };
    std::vector<ICredentialsSource::TToken> answers;
    const auto ask = [&](const char *user) {
        watcher.RequestTokenQuietly(accountOf(user), false,
                                    [&answers](const ICredentialsSource::TToken &token) { answers.push_back(token); });
    };
    Vault.Holding = true;
    ask("alice");
    ask("bob");
    EXPECT_TRUE(answers.empty()) << answers.front().Error;
    EXPECT_EQ(Vault.Jobs, (std::vector<std::string>{"read oauth2:mock:alice", "read oauth2:mock:bob"}));
    EXPECT_FALSE(Form->Tokens().SigningIn());
    Vault.Release();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].NeedsUser) << answers[0].Error;
    EXPECT_FALSE(Form->Tokens().SigningIn()) << "no browser for a check";

    // The window's sign-in keeps alice's refresh token: her next check reads it.
    Vault.Entries[QStringLiteral("oauth2:mock:alice")] = "refresh-alice";
    Vault.Jobs.clear();
    ask("alice");
    EXPECT_EQ(Vault.Jobs, (std::vector<std::string>{"read oauth2:mock:alice"}));
}

// A removed account's seen ids go from the state file: added again later,
// its first check announces nothing instead of judging by stale ids.
TEST_F(FormMainAccountsTest, aRemovedAccountsSeenIdsAreForgotten)
{
    TwoAccounts();
    const QString statePath = Dir.filePath(QStringLiteral("seen.json"));
    {
        TSeenMessages seen;
        seen.Set("alice@127.0.0.1", {{"a1"}, 1, true});
        seen.Set("bob@192.0.2.7", {{"b1", "b2"}, 2, true});
        ASSERT_TRUE(TSeenStateFile(statePath).Save(seen));
    }
    TMailWatcher watcher(CheckSockets, nullptr, *Form, SettingsPath(), statePath);
    ClickAccount(1);
    QTest::mouseClick(Button("ButtonRemoveAccount"), Qt::LeftButton);
    ASSERT_EQ(Accounts()->model()->rowCount(), 1);
    EXPECT_FALSE(watcher.Scheduler().Seen().Accounts().contains("bob@192.0.2.7"));
    const TSeenMessages kept = TSeenStateFile(statePath).Load();
    EXPECT_FALSE(kept.Accounts().contains("bob@192.0.2.7"));
    EXPECT_TRUE(kept.Accounts().contains("alice@127.0.0.1")) << "the other account's stay";
    EXPECT_EQ(kept.KnownUids("bob@192.0.2.7"), std::nullopt) << "a first check again";
}

// The accounts and the window's place are kept in the settings file; the
// [settings] keys still name the account the window showed, so the older
// version reads it.
TEST_F(FormMainAccountsTest, accountsAndTheWindowsPlaceAreKeptInTheSettings)
{
    for (const char *name : {"CheckBoxUser", "CheckBoxServer"})
        Control<QCheckBox>(name)->setChecked(true);
    TwoAccounts();
    ClickAccount(1);
    Form->resize(900, 700);
    List()->header()->resizeSection(2, 211);
    Control<QAction>("MenuItemDoNotDisturb")->setChecked(true);
    Reopen();

    ASSERT_EQ(Accounts()->model()->rowCount(), 2);
    EXPECT_EQ(Accounts()->currentIndex().row(), 1) << "the account shown last";
    EXPECT_EQ(Edit("EditUser")->text(), "bob");
    EXPECT_EQ(Control<QComboBox>("ComboBoxSecurity")->currentText(), "None");
    EXPECT_EQ(Form->size(), QSize(900, 700));
    EXPECT_EQ(List()->header()->sectionSize(2), 211);
    EXPECT_TRUE(Form->DoNotDisturb());
    const std::vector<TWatchedAccount> stored = TAccountStore(SettingsPath()).Load();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Key(), "alice@127.0.0.1");
    EXPECT_EQ(stored[1].Account.Security, secNone);
    const TSettingsValues older = TSettingsStore(SettingsPath()).Load();
    EXPECT_EQ(older.User, "bob");
    EXPECT_EQ(older.Server, "192.0.2.7");
}

TEST_F(FormMainAccountsTest, theOneAccountOfAnOlderFileIsTheFirst)
{
    Form.reset();
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[settings]\nsaveusername=1\nusername=carol\nsaveserver=1\nserver=mail.example.org\n"
               "security=STARTTLS\n");
    file.close();
    Form = NewForm();
    ASSERT_EQ(Accounts()->model()->rowCount(), 1);
    EXPECT_EQ(RowHeard(0), "carol@mail.example.org");
    EXPECT_EQ(Edit("EditUser")->text(), "carol");
    EXPECT_EQ(Control<QComboBox>("ComboBoxSecurity")->currentText(), "STARTTLS");
}

// The first size shows at least 15 rows of messages.
TEST_F(FormMainAccountsTest, theFirstSizeShowsFifteenRows)
{
    Type("alice", "s3cret", "127.0.0.1");
    Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    std::vector<std::string> script = LoginScript("alice", "s3cret", 20);
    script.emplace_back("S: +OK");
    for (int i = 1; i <= 20; ++i)
        script.push_back("S: " + std::to_string(i) + " 100");
    script.emplace_back("S: .");
    PlayDialogue(Sockets, script);
    ASSERT_EQ(Form->Messages().Count(), 20);
    QTreeView *list = List();
    const QRect fifteenth = list->visualRect(list->model()->index(14, 0));
    EXPECT_LE(fifteenth.bottom(), list->viewport()->height()) << list->viewport()->height();
}

// While a tray icon is there, closing the window only hides it, and writes
// the settings as closing did; so does Quit, which closes it, and the
// application quitting for any other reason (the desktop's logout).
TEST_F(FormMainAccountsTest, withATrayClosingHidesTheWindowAndQuitClosesIt)
{
    Control<QCheckBox>("CheckBoxUser")->setChecked(true);
    Type("alice", "s3cret", "127.0.0.1");
    Form->SetHideOnClose(true);
    EXPECT_FALSE(Form->close());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(TSettingsStore(SettingsPath()).Load().User, "alice") << "written on hiding";
    Form->show();
    QTest::mouseClick(Button("ButtonAddAccount"), Qt::LeftButton);
    Type("bob", "", "192.0.2.7");
    Form->resize(880, 690);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    ASSERT_EQ(TAccountStore(SettingsPath()).Load().size(), 2u) << "written as the application quits";
    EXPECT_EQ(TSettingsStore(SettingsPath()).Load().User, "bob");
    Form.reset();
    Form = NewForm();
    EXPECT_EQ(Form->size(), QSize(880, 690));
    Form->SetHideOnClose(true);
    Type("carol", "", "192.0.2.8");
    Form->Quit();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(TSettingsStore(SettingsPath()).Load().User, "carol");
}

TEST(TrayIconTest, theTooltipCountsTheNewMailOfEveryAccount)
{
    TAccountListModel accounts;
    TWatchedAccount work;
    work.Name = "Work";
    work.Account.User = "a";
    work.Account.Server = "s";
    accounts.SetAccounts({work});
    EXPECT_EQ(TTrayIcon::ToolTip(accounts), "Pelorin: no new mail");
    TCheckResult result;
    result.Kind = TCheckKind::NewMail;
    result.Messages = 5;
    result.NewCount = 3;
    accounts.CheckFinished(work.Key(), result);
    EXPECT_EQ(TTrayIcon::ToolTip(accounts), "Pelorin: 3 new messages");
}

} // namespace
