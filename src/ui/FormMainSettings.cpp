#include "ui/FormMain.h"

#include "ui/DisplayText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <tuple>

// The settings file and the keyring. With a keyring, a ticked "Password" box
// keeps the password there under "user@server" and the file holds none; when
// no keyring answers, the file keeps it scrambled, as it always did, and the
// log says so once.

namespace {

QString VaultKey(const std::string &user, const std::string &server)
{
    return QString::fromUtf8(user + "@" + server);
}

} // namespace

void TFormMain::LoadSettings()
{
    // Setting a field raises its change event, as typing does, so Connect
    // ends up enabled when all three texts are filled.
    const TSettingsValues values = Settings->Load();
    const std::tuple<QCheckBox *, bool, QLineEdit *, const std::string &> fields[] = {
        {CheckBoxUser, values.SaveUser, EditUser, values.User},
        {CheckBoxPass, values.SavePass, EditPass, values.Password},
        {CheckBoxServer, values.SaveServer, EditServer, values.Server},
    };
    for (const auto &[box, saved, edit, text] : fields) {
        box->setChecked(saved);
        edit->setText(DisplayText(text));
    }
    CheckBoxHdr->setChecked(values.GetHeaders);
    ComboBoxSecurity->setCurrentIndex(std::max(ComboBoxSecurity->findData(static_cast<int>(values.Security)), 0));
    for (const auto &[hostPort, fingerprint] : values.Certificates)
        FView.PinCertificate(hostPort, fingerprint);
    SetGridLines(values.Grid);
    MenuItemGrid->setChecked(GridLines());
    FFontDialogFont = ListView->font();

    LoadedUser = values.User;
    LoadedServer = values.Server;
    // A password in the file is the older form, or one the keyring refused:
    // it wins over the keyring, whose entry is then the older one.
    if (!values.Password.empty())
        FilePassword = values.Password;
    else
        ReadSavedPassword(values.User, values.Server);
}

void TFormMain::ReadSavedPassword(const std::string &user, const std::string &server)
{
    if (!Vault || user.empty() || server.empty())
        return;
    const QString key = VaultKey(user, server);
    PasswordPending = true;
    StartVaultJob([&](IPasswordVault::TAnswered answered) { Vault->Read(key, this, std::move(answered)); },
                  [this, key](const TVaultAnswer &answer) {
                      PasswordPending = false;
                      if (answer.Status == vsDone)
                          LoadedKey = key;
                      SavedPasswordArrived(answer);
                  });
}

void TFormMain::SavedPasswordArrived(const TVaultAnswer &answer)
{
    if (answer.Status == vsFailed) {
        LogVaultFailure(answer);
        return;
    }
    if (answer.Status == vsDone && !PasswordTyped && EditPass->text().isEmpty())
        EditPass->setText(DisplayText(answer.Password));
}

void TFormMain::SaveSettings()
{
    // A keyring read still on its way fills the field first.
    WaitForVault();
    TSettingsValues values;
    values.SaveUser = CheckBoxUser->isChecked();
    values.User = EditUser->text().toUtf8().toStdString();
    values.SavePass = CheckBoxPass->isChecked();
    values.Password = EditPass->text().toUtf8().toStdString();
    values.SaveServer = CheckBoxServer->isChecked();
    values.Server = EditServer->text().toUtf8().toStdString();
    values.GetHeaders = CheckBoxHdr->isChecked();
    values.Grid = MenuItemGrid->isChecked();
    values.Security = static_cast<TSecurity>(ComboBoxSecurity->currentData().toInt());
    values.Certificates = FView.PinnedCertificates();
    StorePassword(values);
    Settings->Save(values);
}

// Decides where the password goes, and puts it into the keyring when that is
// the place; PasswordInKeyring then takes it out of the file.
void TFormMain::StorePassword(TSettingsValues &values)
{
    if (!Vault)
        return;
    // Unticked, the box leaves the saved password alone; one still in the
    // file moves all the same, as the next start would load it anyway.
    std::optional<std::string> password;
    if (values.SavePass && (!PasswordPending || PasswordTyped))
        password = values.Password;
    else if (!values.SavePass && FilePassword)
        password = FilePassword;
    if (!password) {
        // Nothing known to save (the keyring has not answered): its entry
        // stays as it is, and the file gets no empty password in its place.
        values.PasswordInKeyring = values.SavePass;
        return;
    }

    // The next start asks the keyring for the account the file then holds;
    // a password saved for another would never be found again.
    const std::string &user = values.SaveUser ? values.User : LoadedUser;
    const std::string &server = values.SaveServer ? values.Server : LoadedServer;
    const bool sameAccount = !values.SavePass || (user == values.User && server == values.Server);
    if (user.empty() || server.empty() || !sameAccount)
        return;

    const QString key = VaultKey(user, server);
    auto written = std::make_shared<std::optional<TVaultAnswer>>();
    StartVaultJob([&](IPasswordVault::TAnswered answered) { Vault->Write(key, *password, this, std::move(answered)); },
                  [written](const TVaultAnswer &answer) { *written = answer; });
    WaitForVault();
    if (!*written) {
        // Too slow: the file keeps it. Should the keyring take it after all,
        // the file's copy still wins at the next start.
        LogVaultFailure({.Status = vsFailed, .Password = {}, .Reason = "no answer"});
        return;
    }
    if ((*written)->Status != vsDone) {
        LogVaultFailure(**written);
        return;
    }
    values.PasswordInKeyring = true;
    // The file remembers one account: the entry of the one it held goes.
    if (LoadedKey && *LoadedKey != key) {
        StartVaultJob([&](IPasswordVault::TAnswered answered) { Vault->Remove(*LoadedKey, this, std::move(answered)); },
                      [](const TVaultAnswer &) {});
        WaitForVault();
    }
}

void TFormMain::StartVaultJob(const std::function<void(IPasswordVault::TAnswered)> &start,
                              const std::function<void(const TVaultAnswer &)> &answered)
{
    ++VaultJobs;
    start([this, answered](const TVaultAnswer &answer) {
        --VaultJobs;
        answered(answer);
        if (VaultJobs == 0 && VaultLoop)
            VaultLoop->quit();
    });
}

void TFormMain::WaitForVault()
{
    if (VaultJobs == 0 || VaultLoop)
        return;
    QEventLoop loop;
    VaultLoop = &loop;
    QTimer::singleShot(VaultWait, &loop, &QEventLoop::quit);
    // Sockets and timers go on; the closing window takes no more input.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    VaultLoop = nullptr;
}

void TFormMain::LogVaultFailure(const TVaultAnswer &answer)
{
    if (VaultFailureLogged)
        return;
    VaultFailureLogged = true;
    FView.LogLine("Keyring unavailable (" + answer.Reason + "): the password is saved in the settings file");
}
