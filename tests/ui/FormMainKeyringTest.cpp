#include "Dialogue.h"
#include "FakeVault.h"
#include "ManualWaitTimer.h"
#include "RawFile.h"
#include "ScriptedSocketLayer.h"
#include "WaitUntil.h"

#include "platform/IniProfile.h"
#include "platform/PasswordScrambler.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passed as the default when a key is read, so that a key absent from the file can be told from
// one stored empty.
constexpr char Missing[] = "<missing>";

// The main window on a keyring in memory, with its settings file in a fresh
// folder. Dialogs are answered from a script; none is expected.
class FormMainKeyringTest : public ::testing::Test
{
protected:
    FormMainKeyringTest() : Script(TDialogs::StartScript()) {}
    ~FormMainKeyringTest() override
    {
        // The window goes before the check, so that an error box shown while it is destroyed is
        // counted, and before the script that answers its dialogs is stopped.
        Form.reset();
        EXPECT_TRUE(Script.Errors.empty());
        TDialogs::StopScript();
    }

    void Open()
    {
        Form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath(), &Vault);
        // Keeps a close with a silent keyring short: 50 ms against the 5 seconds CloseWindow
        // allows.
        Form->SetVaultWait(std::chrono::milliseconds(50));
        Form->show();
    }
    // Closes the window, which goes once the keyring has answered; false
    // when it stays.
    bool CloseWindow()
    {
        // The result of close() is not used, because the window may refuse at first and go by
        // itself later. Visibility tells the outcome.
        Form->close();
        return WaitUntil([&] { return !Form->isVisible(); }, 5000);
    }
    // Closes the window and lets the keyring answer what is left.
    void Close()
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(CloseWindow());
        Form.reset();
        QCoreApplication::processEvents();
    }
    QString SettingsPath() const { return Dir.filePath(QStringLiteral("Pelorin.ini")); }
    std::string FileValue(const char *key) const
    {
        return TIniProfile(SettingsPath()).ReadString("settings", key, Missing);
    }
    QLineEdit *Edit(const char *name) const { return Form->findChild<QLineEdit *>(QLatin1String(name)); }
    QCheckBox *Box(const char *name) const { return Form->findChild<QCheckBox *>(QLatin1String(name)); }
    // Ticks the boxes named and types the account.
    void TypeAccount(std::vector<const char *> boxes = {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer"})
    {
        for (const char *name : boxes)
            Box(name)->setChecked(true);
        QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Edit("EditPass"), QStringLiteral("s3cret"));
        QTest::keyClicks(Edit("EditServer"), QStringLiteral("mail.example.org"));
    }
    long KeyringLines() const
    {
        // Reads the log of a live window. Tests that count lines after closing therefore use
        // CloseWindow, which keeps Form, and not Close, which drops it.
        const auto &log = Form->View().Log();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string &line) { return line.starts_with("Keyring unavailable ("); });
    }
    void WriteOldFile(bool savePassword)
    {
        // The password is written in both cases, so the file can hold one even with
        // savepassword=0.
        ASSERT_TRUE(WriteRawFile(
            SettingsPath(),
            "[settings]\nsaveusername=1\nusername=alice\nsavepassword=" + std::string(savePassword ? "1" : "0") +
                "\npassword=" + ScramblePassword("old pass") + "\nsaveserver=1\nserver=mail.example.org\n"));
    }

    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TFakeVault Vault;
    // Declared last and so destroyed first, while the sockets, the timer and the vault it was
    // given still exist.
    std::unique_ptr<TFormMain> Form;
};

TEST_F(FormMainKeyringTest, theKeyringKeepsThePasswordAndTheFileHoldsNone)
{
    Open();
    TypeAccount();
    Close();
    EXPECT_EQ(Vault.Entries, (std::map<QString, std::string>{{"alice@mail.example.org", "s3cret"}}));
    EXPECT_EQ(FileValue("savepassword"), "1");
    EXPECT_EQ(FileValue("password"), Missing);

    Open();
    EXPECT_EQ(Edit("EditPass")->text(), "") << "the keyring answers later";
    EXPECT_TRUE(WaitUntil([&] { return Edit("EditPass")->text() == "s3cret"; }, 5000));
    EXPECT_EQ(Form->View().FieldText(afPass), "s3cret");
    // The answer fills the last empty field, which enables Connect just as typing would.
    EXPECT_TRUE(Form->findChild<QPushButton *>(QStringLiteral("ButtonConn"))->isEnabled());
    EXPECT_EQ(KeyringLines(), 0);
}

TEST_F(FormMainKeyringTest, aPasswordInTheOldFileFormMovesToTheKeyringAtTheNextSave)
{
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "box ticked" : "box unticked");
        // Both rounds share one vault. Without clearing, the second would find the entry and the
        // job of the first.
        Vault.Entries.clear();
        Vault.Jobs.clear();
        WriteOldFile(ticked);
        Open();
        EXPECT_EQ(Edit("EditPass")->text(), "old pass") << "read at once, as before";
        EXPECT_EQ(Box("CheckBoxPass")->isChecked(), ticked);
        Close();
        // One write and no read: with a password in the file, the window does not ask the keyring
        // at start.
        EXPECT_EQ(Vault.Jobs, std::vector<std::string>{"write alice@mail.example.org"});
        EXPECT_EQ(Vault.Entries, (std::map<QString, std::string>{{"alice@mail.example.org", "old pass"}}));
        EXPECT_EQ(FileValue("password"), Missing);
        EXPECT_EQ(FileValue("savepassword"), ticked ? "1" : "0");
    }
}

TEST_F(FormMainKeyringTest, withoutAKeyringThePasswordStaysInTheFileAndTheLogSaysSoOnce)
{
    // User and server are named but no password, so the window asks the keyring while opening and
    // the first failure comes before anything is typed.
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nusername=alice\nserver=mail.example.org\n"));
    Vault.Failing = true;
    Open();
    EXPECT_TRUE(WaitUntil([&] { return KeyringLines() == 1; }, 5000)) << "the read at start fails";
    for (const char *name : {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer"})
        Box(name)->setChecked(true);
    QTest::keyClicks(Edit("EditPass"), QStringLiteral("s3cret"));
    // Form is kept here, since the next two checks still read its log.
    ASSERT_TRUE(CloseWindow());
    EXPECT_EQ(KeyringLines(), 1) << "the failed write says nothing more";
    EXPECT_EQ(Form->View().Log().back().find("s3cret"), std::string::npos);
    Form.reset();
    EXPECT_EQ(FileValue("password"), ScramblePassword("s3cret"));

    // A keyring that answers again takes it over.
    Vault.Failing = false;
    Open();
    EXPECT_EQ(Edit("EditPass")->text(), "s3cret");
    Close();
    EXPECT_EQ(FileValue("password"), Missing);
    EXPECT_EQ(Vault.Entries.size(), 1u);
}

TEST_F(FormMainKeyringTest, aLateAnswerFillsTheFieldUnlessTheUserTypedOne)
{
    Vault.Entries = {{"alice@mail.example.org", "s3cret"}};
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nsavepassword=1\nusername=alice\nserver=mail.example.org\n"));
    // Holds back the read that opening starts, so that the user can type before the answer comes.
    Vault.Holding = true;
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "not typed");
        Open();
        ASSERT_EQ(Vault.Jobs.back(), "read alice@mail.example.org");
        if (typed)
            QTest::keyClicks(Edit("EditPass"), QStringLiteral("other"));
        // Delivers the held answer within the call, so the field can be checked without a wait.
        Vault.Release();
        EXPECT_EQ(Edit("EditPass")->text(), typed ? "other" : "s3cret");
        Form.reset();
    }
}

TEST_F(FormMainKeyringTest, aLateAnswerForAnAccountTheFieldsNoLongerNameFillsNothing)
{
    // alice's password is asked for mail.example.org; before the keyring
    // answers, the user points the window at another server.
    Vault.Entries = {{"alice@mail.example.org", "s3cret"}};
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nsavepassword=1\nusername=alice\nserver=mail.example.org\n"
                                             "security=none\n"));
    Vault.Holding = true;
    Open();
    Edit("EditServer")->clear();
    QTest::keyClicks(Edit("EditServer"), QStringLiteral("127.0.0.1"));
    Vault.Release();
    EXPECT_EQ(Edit("EditPass")->text(), "");
    EXPECT_FALSE(Form->findChild<QPushButton *>(QStringLiteral("ButtonConn"))->isEnabled());

    // Only what the user types goes to that server.
    QTest::keyClicks(Edit("EditPass"), QStringLiteral("other"));
    QTest::keyClick(Edit("EditServer"), Qt::Key_Return);
    Sockets.FinishConnect(0);
    PlayDialogue(Sockets, LoginScript("alice", "other", 0));
    EXPECT_EQ(Form->Session().State(), ssIdle);
    Form.reset();
}

TEST_F(FormMainKeyringTest, closingWhileTheKeyringIsSilentKeepsThePasswordInTheFile)
{
    Open();
    TypeAccount();
    // Set after typing, so that the request held back is the write made by closing.
    Vault.Holding = true;
    EXPECT_FALSE(Form->close()) << "the window waits for the keyring";
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->isEnabled()) << "and takes no input meanwhile";
    EXPECT_FALSE(QFile::exists(SettingsPath()));
    // The keyring stays silent, so it is the 50 ms limit that lets the window write its file and
    // go.
    ASSERT_TRUE(WaitUntil([&] { return !Form->isVisible(); }, 5000));
    EXPECT_EQ(KeyringLines(), 1);
    EXPECT_NE(Form->View().Log().back().find("(no answer)"), std::string::npos);
    Form.reset();
    EXPECT_EQ(FileValue("password"), ScramblePassword("s3cret"));
    Vault.Release(); // the late answer finds the window gone, and nothing breaks
}

TEST_F(FormMainKeyringTest, aWindowDestroyedWhileTheKeyringIsAskedStillWritesTheSettings)
{
    Open();
    TypeAccount();
    Vault.Holding = true;
    // With an hour to wait, the time limit cannot be what writes the file; destroying the window
    // has to do it.
    Form->SetVaultWait(std::chrono::hours(1));
    EXPECT_FALSE(Form->close());
    Form.reset();
    EXPECT_EQ(Vault.Jobs, std::vector<std::string>{"write alice@mail.example.org"});
    EXPECT_EQ(FileValue("username"), "alice");
    EXPECT_EQ(FileValue("savepassword"), "1");
    EXPECT_EQ(FileValue("password"), ScramblePassword("s3cret")) << "the keyring has not taken it";
    Vault.Release();
}

TEST_F(FormMainKeyringTest, closingBeforeTheReadAnswersLeavesTheEntryAlone)
{
    Vault.Entries = {{"alice@mail.example.org", "s3cret"}};
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nsavepassword=1\nusername=alice\nserver=mail.example.org\n"));
    Vault.Holding = true;
    Open();
    ASSERT_TRUE(CloseWindow());
    Form.reset();
    // No write follows the read. The field is still empty, and saving that would replace the
    // stored password.
    EXPECT_EQ(Vault.Jobs, std::vector<std::string>{"read alice@mail.example.org"});
    EXPECT_EQ(FileValue("password"), Missing) << "no empty password in its place";
    EXPECT_EQ(Vault.Entries.at("alice@mail.example.org"), "s3cret");
}

TEST_F(FormMainKeyringTest, theEntryFollowsTheAccountTheFileRemembers)
{
    Open();
    TypeAccount();
    Close();

    // Another user: the old entry goes, as the file remembers one account.
    Open();
    // Closing before the read has answered would leave the entry alone, and nothing would move to
    // bob.
    ASSERT_TRUE(WaitUntil([&] { return Edit("EditPass")->text() == "s3cret"; }, 5000));
    Edit("EditUser")->setText(QStringLiteral("bob"));
    Close();
    EXPECT_EQ(Vault.Entries, (std::map<QString, std::string>{{"bob@mail.example.org", "s3cret"}}));

    // A user name that is not saved could not find the entry again: the
    // password stays in the file.
    Vault.Jobs.clear();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return Edit("EditPass")->text() == "s3cret"; }, 5000));
    Box("CheckBoxUser")->setChecked(false);
    Edit("EditUser")->setText(QStringLiteral("carol"));
    Close();
    // Bob's entry is read at start and then neither rewritten nor removed, because the file goes
    // on naming bob.
    EXPECT_EQ(Vault.Jobs, std::vector<std::string>{"read bob@mail.example.org"});
    EXPECT_EQ(FileValue("password"), ScramblePassword("s3cret"));
    EXPECT_EQ(FileValue("username"), "bob");
}

} // namespace
