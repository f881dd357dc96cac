#include "ui/FormMain.h"

#include "ui/Application.h"
#include "ui/DisplayText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeView>

#include <algorithm>
#include <tuple>

namespace {

constexpr size_t MiB = 1024 * 1024;

} // namespace

// The settings file: read into the controls at start, collected from them at
// close. Where the password is kept is the keeper's choice (the keyring or
// the file); the window only shows what it brings.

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
    ComboBoxLogin->setCurrentIndex(std::max(ComboBoxLogin->findData(static_cast<int>(values.Login)), 0));
    for (const auto &[hostPort, fingerprint] : values.Certificates)
        FView.PinCertificate(hostPort, fingerprint);
    SetGridLines(values.Grid);
    MenuItemGrid->setChecked(GridLines());
    FFontDialogFont = ListView->font();
    FSession.SetMessageRoom(static_cast<size_t>(values.MessageRoomMiB) * MiB);
    ChooseProviderQuietly(values.Provider);
    Keeper.Load(values);
}

void TFormMain::SaveSettings()
{
    TSettingsValues values;
    values.SaveUser = CheckBoxUser->isChecked();
    values.User = EditUser->text().toUtf8().toStdString();
    values.SavePass = CheckBoxPass->isChecked();
    values.Password = EditPass->text().toUtf8().toStdString();
    values.SaveServer = CheckBoxServer->isChecked();
    values.Server = EditServer->text().toUtf8().toStdString();
    values.Provider = FView.Provider();
    values.GetHeaders = CheckBoxHdr->isChecked();
    values.Grid = MenuItemGrid->isChecked();
    values.Security = static_cast<TSecurity>(ComboBoxSecurity->currentData().toInt());
    values.Login = static_cast<TLoginMethod>(ComboBoxLogin->currentData().toInt());
    values.Certificates = FView.PinnedCertificates();
    values.MessageRoomMiB = static_cast<int>(FSession.MessageRoom() / MiB);
    Closing = clSaving;
    Keeper.Save(std::move(values), [this](const TSettingsValues &ready) { WriteSettings(ready); });
    if (Closing == clSaving) {
        // The keyring is asked: the window takes no more input meanwhile,
        // as what it collected is what is saved.
        Closing = clWaiting;
        setEnabled(false);
    }
}

void TFormMain::WriteSettings(const TSettingsValues &values)
{
    const bool waited = Closing == clWaiting;
    Closing = clSaved;
    // A failed save is shown, and the window still closes.
    RunGuarded([&] { Settings->Save(values); });
    if (waited)
        close();
}
