#include "ManualWaitTimer.h"
#include "PrivateKeyring.h"
#include "RawFile.h"
#include "ScriptedSocketLayer.h"
#include "WaitUntil.h"

#include "platform/IniProfile.h"
#include "platform/KeychainVault.h"
#include "platform/PasswordScrambler.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// The main window against a real gnome-keyring in a private D-Bus session.
// Each test needs a process of its own (see TPrivateKeyring).
namespace {

// Default handed to ReadString, which tells an absent key from one stored with an empty value.
constexpr char Missing[] = "<missing>";
constexpr int AnswerMilliseconds = 20000;

class KeyringTest : public ::testing::Test
{
protected:
    KeyringTest() : Script(TDialogs::StartScript()) {}
    ~KeyringTest() override
    {
        // The window goes first, while the dialog script still runs, so that an error its
        // destruction raises is counted by the check below.
        Form.reset();
        EXPECT_TRUE(Script.Errors.empty());
        TDialogs::StopScript();
    }

    // Starts the keyring of that kind; the test is skipped without one.
    void StartKeyring(TPrivateKeyring::TKind kind = TPrivateKeyring::TKind::Unlocked)
    {
        if (!TPrivateKeyring::Available())
            GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or secret-tool is not installed";
        Keyring = std::make_unique<TPrivateKeyring>(kind);
        ASSERT_TRUE(Keyring->Start()) << Keyring->ErrorText();
    }
    void Open()
    {
        // The new window is built before the assignment destroys the one Form held, so for a
        // moment both exist when a test reopens without a reset.
        Form = std::make_unique<TFormMain>(Sockets, Timer, SettingsPath(), &Vault);
        Form->show();
    }
    QString SettingsPath() const { return Dir.filePath(QStringLiteral("Pelorin.ini")); }
    std::string FileValue(const char *key) const
    {
        return TIniProfile(SettingsPath()).ReadString("settings", key, Missing);
    }
    // Closes the window, which goes once the keyring has answered; false
    // when it stays.
    bool CloseWindow()
    {
        Form->close();
        return WaitUntil([&] { return !Form->isVisible(); }, AnswerMilliseconds);
    }
    QLineEdit *Edit(const char *name) const { return Form->findChild<QLineEdit *>(QLatin1String(name)); }
    // Ticks the three save boxes and types by key events, which add to what a field already holds.
    // User and server together give the account name that the tests look up in the keyring.
    void TypeAccount()
    {
        for (const char *name : {"CheckBoxUser", "CheckBoxPass", "CheckBoxServer"})
            Form->findChild<QCheckBox *>(QLatin1String(name))->setChecked(true);
        QTest::keyClicks(Edit("EditUser"), QStringLiteral("alice"));
        QTest::keyClicks(Edit("EditPass"), QStringLiteral("s3cret ;=\"@,"));
        QTest::keyClicks(Edit("EditServer"), QStringLiteral("mail.example.org"));
    }
    bool PasswordShown(const std::string &password) const
    {
        return WaitUntil([&] { return Edit("EditPass")->text().toStdString() == password; }, AnswerMilliseconds);
    }
    long KeyringLines() const
    {
        const auto &log = Form->View().Log();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string &line) { return line.starts_with("Keyring unavailable ("); });
    }

    const std::string Password = "s3cret ;=\"@,";
    TDialogs::TScript &Script;
    QTemporaryDir Dir;
    std::unique_ptr<TPrivateKeyring> Keyring;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TKeychainVault Vault;
    // Declared last, so it is destroyed before the sockets, the timer and the vault it was given.
    std::unique_ptr<TFormMain> Form;
};

TEST_F(KeyringTest, thePasswordIsSavedInTheKeyringAndReadBack)
{
    StartKeyring();
    Open();
    TypeAccount();
    ASSERT_TRUE(CloseWindow());
    EXPECT_EQ(Keyring->Lookup("Pelorin", "alice@mail.example.org"), Password);
    EXPECT_EQ(FileValue("savepassword"), "1");
    EXPECT_EQ(FileValue("password"), Missing);
    // FileValue looks in the settings section only; the raw search finds a password line under any
    // section.
    EXPECT_EQ(ReadRawFile(SettingsPath()).find("\npassword="), std::string::npos);

    Open();
    EXPECT_TRUE(PasswordShown(Password));
    EXPECT_EQ(KeyringLines(), 0);
}

TEST_F(KeyringTest, aPasswordInTheOldFileFormMovesToTheKeyring)
{
    StartKeyring();
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nsaveusername=1\nusername=alice\nsavepassword=1\npassword=" +
                                                 ScramblePassword("old pass") +
                                                 "\nsaveserver=1\nserver=mail.example.org\n"));
    Open();
    // Read without a wait: a password from the file is in the field as soon as Open() returns.
    EXPECT_EQ(Edit("EditPass")->text(), "old pass");
    ASSERT_TRUE(CloseWindow());
    EXPECT_EQ(Keyring->Lookup("Pelorin", "alice@mail.example.org"), "old pass");
    EXPECT_EQ(FileValue("password"), Missing);
    EXPECT_EQ(FileValue("savepassword"), "1");
}

// No keyring answers: the password stays in the file, scrambled, and the
// log says so once (the read at start and the write at close both fail).
class KeyringMissingTest : public KeyringTest, public ::testing::WithParamInterface<TPrivateKeyring::TKind>
{
};

TEST_P(KeyringMissingTest, thePasswordStaysInTheFileAndTheLogSaysSoOnce)
{
    StartKeyring(GetParam());
    ASSERT_TRUE(WriteRawFile(SettingsPath(), "[settings]\nusername=alice\nserver=mail.example.org\n"));
    Open();
    // The read at start has failed by now, so a count still at one after the close shows that the
    // failed write added no second line.
    ASSERT_TRUE(WaitUntil([&] { return KeyringLines() == 1; }, AnswerMilliseconds));
    Form->findChild<QCheckBox *>(QStringLiteral("CheckBoxPass"))->setChecked(true);
    QTest::keyClicks(Edit("EditPass"), QString::fromStdString(Password));
    ASSERT_TRUE(CloseWindow());
    EXPECT_EQ(KeyringLines(), 1);
    EXPECT_EQ(FileValue("password"), ScramblePassword(Password));
}

INSTANTIATE_TEST_SUITE_P(Keyring, KeyringMissingTest,
                         ::testing::Values(TPrivateKeyring::TKind::NoBus, TPrivateKeyring::TKind::NoKeyring),
                         [](const auto &row) {
                             return row.param == TPrivateKeyring::TKind::NoBus ? "noSessionBus" : "noKeyringOnTheBus";
                         });

TEST_F(KeyringTest, theWindowTakesInputWhileTheKeyringIsSlowAndTheAnswerFillsTheFieldLater)
{
    StartKeyring();
    Open();
    TypeAccount();
    ASSERT_TRUE(CloseWindow());
    Form.reset();

    Keyring->Freeze();
    Open();
    // The window is up and its event loop runs while the read waits.
    bool ticked = false;
    QTimer::singleShot(0, Form.get(), [&] { ticked = true; });
    EXPECT_TRUE(WaitUntil([&] { return ticked; }, AnswerMilliseconds));
    QTest::keyClicks(Edit("EditServer"), QStringLiteral(".x"));
    EXPECT_EQ(Edit("EditServer")->text(), "mail.example.org.x");
    EXPECT_EQ(Edit("EditPass")->text(), "");
    // The password fills the field only while the fields name its account.
    QTest::keyClick(Edit("EditServer"), Qt::Key_Backspace);
    QTest::keyClick(Edit("EditServer"), Qt::Key_Backspace);
    EXPECT_EQ(Edit("EditServer")->text(), "mail.example.org");
    Keyring->Thaw();
    EXPECT_TRUE(PasswordShown(Password));
    Form.reset();
}

} // namespace
