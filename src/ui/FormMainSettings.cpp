#include "ui/FormMain.h"

#include "platform/AccountStore.h"
#include "platform/IniProfile.h"
#include "ui/Application.h"
#include "ui/DisplayText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <tuple>

namespace {

constexpr size_t MiB = 1024 * 1024;

// The window's own keys: its place, as Qt saves it, the splitters' states
// (base64) and the column widths ("22,55,..."); "Do not disturb" beside
// the other choices.
constexpr char WindowSection[] = "window";
constexpr char SettingsSection[] = "settings";
constexpr char DoNotDisturbKey[] = "donotdisturb";

QByteArray FromBase64(const std::string &text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text));
}

std::string ToBase64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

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
    LoadAccounts(values);
    MenuItemDoNotDisturb->setChecked(TIniProfile(SettingsPath).ReadBool(SettingsSection, DoNotDisturbKey, false));
    LoadWindowPlace();
}

bool TFormMain::DoNotDisturb() const
{
    return MenuItemDoNotDisturb->isChecked();
}

void TFormMain::LoadWindowPlace()
{
    const TIniProfile profile(SettingsPath);
    const QByteArray geometry = FromBase64(profile.ReadString(WindowSection, "geometry", ""));
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const std::pair<QSplitter *, const char *> splitters[] = {{Splitter, "splitter"},
                                                              {SplitterAccounts, "accountssplitter"}};
    for (const auto &[splitter, key] : splitters) {
        const QByteArray state = FromBase64(profile.ReadString(WindowSection, key, ""));
        if (!state.isEmpty())
            splitter->restoreState(state);
    }
    const QStringList widths =
        QString::fromStdString(profile.ReadString(WindowSection, "columns", "")).split(u',', Qt::SkipEmptyParts);
    QHeaderView *header = ListView->header();
    for (int column = 0; column < std::min<int>(static_cast<int>(widths.size()), header->count()); ++column) {
        bool number = false;
        const int width = widths[column].toInt(&number);
        if (number && width > 0 && width < 10000)
            header->resizeSection(column, width);
    }
}

void TFormMain::SaveWindowPlace()
{
    TIniProfile profile(SettingsPath);
    profile.WriteString(WindowSection, "geometry", ToBase64(saveGeometry()));
    profile.WriteString(WindowSection, "splitter", ToBase64(Splitter->saveState()));
    profile.WriteString(WindowSection, "accountssplitter", ToBase64(SplitterAccounts->saveState()));
    QStringList widths;
    QHeaderView *header = ListView->header();
    for (int column = 0; column < header->count(); ++column)
        widths << QString::number(header->sectionSize(column));
    profile.WriteString(WindowSection, "columns", widths.join(u',').toStdString());
    profile.WriteBool(SettingsSection, DoNotDisturbKey, DoNotDisturb());
}

TSettingsValues TFormMain::CollectedSettings() const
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
    return values;
}

void TFormMain::SaveSettings()
{
    Closing = clSaving;
    Keeper.Save(CollectedSettings(), [this](const TSettingsValues &ready) { WriteSettings(ready); });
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
    WriteSettingsFiles(values);
    if (waited)
        close();
}

void TFormMain::SaveSettingsInPassing()
{
    // A close under way saves them itself, and a closed window saved them.
    if (Closing != clOpen || ClosedAndSaved)
        return;
    StoreFields();
    // The accounts and the window's place need no keyring: they are
    // written at once, as the program may be gone before it answers.
    RunGuarded([&] {
        TAccountStore(SettingsPath).Save(SavedAccounts());
        SaveWindowPlace();
    });
    Keeper.Save(CollectedSettings(), [this](const TSettingsValues &ready) { WriteSettingsFiles(ready); });
}

void TFormMain::WriteSettingsFiles(const TSettingsValues &values)
{
    RunGuarded([&] {
        Settings->Save(values);
        TAccountStore(SettingsPath).Save(SavedAccounts());
        SaveWindowPlace();
    });
}
