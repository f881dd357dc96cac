#include "FakeVault.h"
#include "ManualWaitTimer.h"
#include "ScriptedSocketLayer.h"
#include "SupportService.h"
#include "WaitUntil.h"

#include "platform/IniProfile.h"
#include "ui/Dialogs.h"
#include "ui/FormMain.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The main window with the installed presets (from the copy beside the
// test binary), a keyring in memory and its settings in a fresh folder.
class FormMainProviderTest : public ::testing::Test
{
protected:
    FormMainProviderTest() : Script(TDialogs::StartScript())
    {
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        Open();
    }
    ~FormMainProviderTest() override
    {
        Form.reset();
        EXPECT_TRUE(Script.Errors.empty());
        TDialogs::StopScript();
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("PELORIN_BROWSER_STAYS");
    }
    void Open()
    {
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")), &Vault);
        Form->show();
    }
    template <typename T> T *Control(const char *name) const { return Form->findChild<T *>(QLatin1String(name)); }
    QComboBox *Provider() const { return Control<QComboBox>("ComboBoxProvider"); }
    QString Notes() const { return Control<QPlainTextEdit>("MemoProviderNotes")->toPlainText(); }
    void Choose(const QString &name)
    {
        const int index = Provider()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        Provider()->setCurrentIndex(index);
    }
    static QString AccessibleName(QWidget *widget)
    {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    }

    QTemporaryDir Dir;
    TDialogs::TScript &Script;
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TFakeVault Vault;
    std::unique_ptr<TFormMain> Form;
};

} // namespace

TEST_F(FormMainProviderTest, choosingAPresetFillsServerAndSecurityAndShowsItsNotes)
{
    EXPECT_TRUE(Form->ProviderPresets().Errors().empty()) << Form->ProviderPresets().Errors().front();
    EXPECT_EQ(Provider()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(Control<QLabel>("LabelProvider")->buddy(), Provider());
    // A combo's accessible name is its current text; the label says what it is.
    EXPECT_EQ(Provider()->accessibleName(), QStringLiteral("Provider"));
    EXPECT_EQ(AccessibleName(Control<QLabel>("LabelProvider")), QStringLiteral("Provider"));
    EXPECT_FALSE(Control<QPlainTextEdit>("MemoProviderNotes")->isVisible());

    Control<QComboBox>("ComboBoxSecurity")->setCurrentIndex(2);
    Choose(QStringLiteral("Gmail"));
    EXPECT_EQ(Control<QLineEdit>("EditServer")->text(), QStringLiteral("pop.gmail.com:995"));
    EXPECT_EQ(Control<QComboBox>("ComboBoxSecurity")->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(Control<QComboBox>("ComboBoxLogin")->currentText(), QStringLiteral("Password"));
    EXPECT_EQ(Form->View().Login(), TLoginMethod::Password);
    EXPECT_EQ(Form->View().Provider(), "gmail");
    // Without a client id Gmail takes an app password, so it does not ask for OAuth2.
    EXPECT_FALSE(Form->View().ProviderWantsOAuth2());
    EXPECT_TRUE(Control<QPlainTextEdit>("MemoProviderNotes")->isVisible());
    EXPECT_TRUE(Notes().contains(QStringLiteral("app password")));
    EXPECT_TRUE(Notes().contains(QStringLiteral("(RETR) in a session that ends with Apply (QUIT)")));
    EXPECT_TRUE(Notes().contains(QStringLiteral("Gmail signs in with OAuth2 only with a client id, and none is set")));
    EXPECT_EQ(AccessibleName(Control<QPlainTextEdit>("MemoProviderNotes")), Notes());
    // No client id, no sign-in.
    EXPECT_FALSE(Control<QPushButton>("ButtonSignIn")->isVisible());
}

TEST_F(FormMainProviderTest, theUserNamesDomainChoosesItsProviderWhileNoneIsChosen)
{
    QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("someone@Hotmail.com"));
    QMetaObject::invokeMethod(Control<QLineEdit>("EditUser"), "editingFinished");
    EXPECT_EQ(Provider()->currentText(), QStringLiteral("Microsoft 365 / Outlook.com / Hotmail"));
    EXPECT_EQ(Control<QLineEdit>("EditServer")->text(), QStringLiteral("outlook.office365.com:995"));
    EXPECT_EQ(Control<QComboBox>("ComboBoxLogin")->currentText(), QStringLiteral("OAuth2"));
    EXPECT_TRUE(Notes().contains(QStringLiteral("OAuth2 only")));
    EXPECT_TRUE(Notes().contains(QStringLiteral("put its id as client_id under [microsoft]")));

    // A provider the user chose stays.
    Control<QLineEdit>("EditUser")->setText(QStringLiteral("someone@gmx.net"));
    QMetaObject::invokeMethod(Control<QLineEdit>("EditUser"), "editingFinished");
    EXPECT_EQ(Form->View().Provider(), "microsoft");
}

// The user's own server wins over the domain of the user name; choosing a
// provider in the box still fills it.
TEST_F(FormMainProviderTest, theUserNamesDomainLeavesAServerTheUserTypedAlone)
{
    auto *server = Control<QLineEdit>("EditServer");
    auto *security = Control<QComboBox>("ComboBoxSecurity");
    auto *login = Control<QComboBox>("ComboBoxLogin");
    QTest::keyClicks(server, QStringLiteral("mail.example.org:110"));
    security->setCurrentIndex(2);
    const QString securityTyped = security->currentText();
    const QString loginTyped = login->currentText();
    QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("someone@gmail.com"));
    QMetaObject::invokeMethod(Control<QLineEdit>("EditUser"), "editingFinished");
    EXPECT_EQ(server->text(), QStringLiteral("mail.example.org:110"));
    EXPECT_EQ(security->currentText(), securityTyped);
    EXPECT_EQ(login->currentText(), loginTyped);
    EXPECT_EQ(Provider()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(Form->View().Provider(), "");

    Choose(QStringLiteral("Gmail"));
    EXPECT_EQ(server->text(), QStringLiteral("pop.gmail.com:995"));
    EXPECT_EQ(security->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(Form->View().Provider(), "gmail");
}

TEST_F(FormMainProviderTest, aProviderWithoutPop3SaysSoInsteadOfConnecting)
{
    Choose(QStringLiteral("iCloud Mail"));
    QTest::keyClicks(Control<QLineEdit>("EditUser"), QStringLiteral("someone@icloud.com"));
    QTest::keyClicks(Control<QLineEdit>("EditPass"), QStringLiteral("secret"));
    QTest::keyClicks(Control<QLineEdit>("EditServer"), QStringLiteral("imap.mail.me.com"));
    QTest::mouseClick(Control<QPushButton>("ButtonConn"), Qt::LeftButton);
    EXPECT_EQ(Control<QLabel>("StatusBar")->text(),
              QStringLiteral("Error - iCloud Mail offers no POP3 (only IMAP), so Pelorin cannot look into it."));
    EXPECT_TRUE(Sockets.LookedUp.empty());
    EXPECT_TRUE(Sockets.Connects.empty());
}

TEST_F(FormMainProviderTest, theProviderIsSavedWithTheServerAndComesBackWithoutRefillingIt)
{
    Control<QCheckBox>("CheckBoxServer")->setChecked(true);
    Choose(QStringLiteral("GMX"));
    Control<QLineEdit>("EditServer")->setText(QStringLiteral("pop.gmx.com:995"));
    Form->close();
    Form.reset();
    EXPECT_EQ(TIniProfile(Dir.filePath(QStringLiteral("Pelorin.ini"))).ReadString("settings", "provider", "-"), "gmx");
    Open();
    EXPECT_EQ(Provider()->currentText(), QStringLiteral("GMX"));
    EXPECT_EQ(Control<QLineEdit>("EditServer")->text(), QStringLiteral("pop.gmx.com:995"));
    EXPECT_EQ(Form->View().Provider(), "gmx");
}

TEST_F(FormMainProviderTest, aUsersProviderFileAddsAPresetAndABadOneIsLogged)
{
    Form.reset();
    QDir().mkpath(Dir.filePath(QStringLiteral("config/Pelorin/providers")));
    QFile own(Dir.filePath(QStringLiteral("config/Pelorin/providers/own.ini")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("[own]\nname = Our Mail\ndomains = ours.example\nserver = pop.ours.example:995\n\n"
              "[broken]\nname = Broken\nserver = nowhere\n");
    own.close();
    Open();
    EXPECT_GE(Provider()->findText(QStringLiteral("Our Mail")), 0);
    EXPECT_LT(Provider()->findText(QStringLiteral("Broken")), 0);
    EXPECT_TRUE(Control<QPlainTextEdit>("MemoLog")->toPlainText().contains(
        QStringLiteral("own.ini:6: [broken] is skipped: its server \"nowhere\" is not host:port")));
}

TEST_F(FormMainProviderTest, signInRunsInTheBrowserWithItsWindowAndSignOutRemovesTheToken)
{
    TAuthorizationServer server;
    ASSERT_NE(server.Port(), 0) << server.Error().toStdString();
    TProviderPresets presets;
    presets.AddFile("[mock]\nname = Mock Mail\nserver = 127.0.0.1:1\nlogin = OAuth2\nauthorization = " +
                        server.Url(QStringLiteral("/authorize")).toStdString() +
                        "\ntoken = " + server.Url(QStringLiteral("/token")).toStdString() +
                        "\nclient_id = pelorin-test\nnotes = Test provider.\n",
                    "test");
    Form->SetProviderPresets(std::move(presets));
    // The desktop's browser is the stand-in of support/oauth.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(PELORIN_TEST_SUPPORT_DIR "/oauth:") + path);
    qputenv("BROWSER", PELORIN_TEST_SUPPORT_DIR "/oauth/xdg-open");
    qputenv("PELORIN_BROWSER_STAYS", "1");
    Choose(QStringLiteral("Mock Mail"));
    EXPECT_TRUE(Form->View().ProviderWantsOAuth2());
    EXPECT_EQ(Notes(), QStringLiteral("Test provider."));
    Control<QLineEdit>("EditUser")->setText(QStringLiteral("johndoe"));
    // A token sign-in: Connect wants no password.
    EXPECT_TRUE(Control<QPushButton>("ButtonConn")->isEnabled());
    auto *signIn = Control<QPushButton>("ButtonSignIn");
    ASSERT_TRUE(signIn->isVisible());
    EXPECT_EQ(AccessibleName(signIn), QStringLiteral("Sign in"));

    // The user looks at the provider's page and cancels in Pelorin.
    QTest::mouseClick(signIn, Qt::LeftButton);
    auto *window = Form->findChild<QDialog *>(QStringLiteral("FormSignIn"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isVisible());
    auto *label = window->findChild<QLabel *>(QStringLiteral("LabelSignIn"));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Signing in to Mock Mail in your browser.")));
    EXPECT_EQ(AccessibleName(label), label->text());
    EXPECT_TRUE(Form->Tokens().SigningIn());
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("ButtonCancel")), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Form->Tokens().SigningIn());
    EXPECT_TRUE(Vault.Entries.empty());

    // Now the browser signs in at once: the window shows and goes by itself.
    qunsetenv("PELORIN_BROWSER_STAYS");
    QTest::mouseClick(signIn, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Vault.Entries.count(QStringLiteral("oauth2:mock:johndoe")) == 1; }, 20000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(server.Grants(), QStringList{QStringLiteral("authorization_code 200")});

    QTest::mouseClick(Control<QPushButton>("ButtonSignOut"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Vault.Entries.empty(); }, 5000));
    qputenv("PATH", path);
    qunsetenv("BROWSER");
}
