// The accounts list beside the message list: the fields edit the selected
// account, Add and Remove change the list, and the scheduler checks the
// other accounts in the background while the user works with one.
#include "ui/FormMain.h"

#include "platform/AccountStore.h"
#include "platform/IniProfile.h"
#include "session/CheckScheduler.h"
#include "ui/Application.h"
#include "ui/DisplayText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char *const NewAccountName = "New account";
const char *const SwitchRefused = "Disconnect before you choose another account.";

// The host of "host:port", "[v6]:port" or a bare host.
std::string HostOf(const std::string &hostPort)
{
    if (hostPort.starts_with('['))
        return hostPort.substr(0, hostPort.find(']') + 1);
    const size_t colon = hostPort.rfind(':');
    return colon == std::string::npos || hostPort.find(':') != colon ? hostPort : hostPort.substr(0, colon);
}

// An account the background checks can reach: one with a user and a server.
bool Checkable(const TWatchedAccount &account)
{
    return !account.Account.User.empty() && !account.Account.Server.empty();
}

} // namespace

QWidget *TFormMain::CreatePanelAccounts()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("PanelAccounts"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(3);
    ListAccounts = new QListView(panel);
    ListAccounts->setObjectName(QStringLiteral("ListAccounts"));
    ListAccounts->setModel(&FAccountList);
    ListAccounts->setSelectionMode(QAbstractItemView::SingleSelection);
    ListAccounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListAccounts->setMinimumWidth(120);
    LabelAccounts = new QLabel(QStringLiteral("Accoun&ts"), panel);
    LabelAccounts->setObjectName(QStringLiteral("LabelAccounts"));
    LabelAccounts->setBuddy(ListAccounts);
    ButtonAddAccount = new QPushButton(QStringLiteral("Add accou&nt"), panel);
    ButtonAddAccount->setObjectName(QStringLiteral("ButtonAddAccount"));
    ButtonRemoveAccount = new QPushButton(QStringLiteral("R&emove account"), panel);
    ButtonRemoveAccount->setObjectName(QStringLiteral("ButtonRemoveAccount"));
    column->addWidget(LabelAccounts);
    column->addWidget(ListAccounts, 1);
    column->addWidget(ButtonAddAccount);
    column->addWidget(ButtonRemoveAccount);
    CreateAccountChoices(panel, column);
    return panel;
}

void TFormMain::CreateAccountChoices(QWidget *panel, QLayout *column)
{
    EditAccountName = new QLineEdit(panel);
    EditAccountName->setObjectName(QStringLiteral("EditAccountName"));
    EditAccountName->setToolTip(QStringLiteral("What the accounts list and the notifications call the account"));
    LabelAccountName = new QLabel(QStringLiteral("Dis&play name"), panel);
    LabelAccountName->setObjectName(QStringLiteral("LabelAccountName"));
    LabelAccountName->setBuddy(EditAccountName);
    SpinBoxInterval = new QSpinBox(panel);
    SpinBoxInterval->setObjectName(QStringLiteral("SpinBoxInterval"));
    SpinBoxInterval->setRange(TAccountStore::MinCheckMinutes, TWatchedAccount::MaxCheckMinutes);
    SpinBoxInterval->setValue(TWatchedAccount::DefaultCheckMinutes);
    SpinBoxInterval->setSuffix(QStringLiteral(" min"));
    SpinBoxInterval->setToolTip(QStringLiteral("Minutes between the background checks of the account"));
    LabelInterval = new QLabel(QStringLiteral("C&heck every"), panel);
    LabelInterval->setObjectName(QStringLiteral("LabelInterval"));
    LabelInterval->setBuddy(SpinBoxInterval);
    CheckBoxMute = new QCheckBox(QStringLiteral("&Mute"), panel);
    CheckBoxMute->setObjectName(QStringLiteral("CheckBoxMute"));
    CheckBoxMute->setToolTip(QStringLiteral("Checked and counted, never notified"));
    // The box's caption is a label of its own that wraps: the list keeps
    // its width.
    CheckBoxNotifyHeaders = new QCheckBox(panel);
    CheckBoxNotifyHeaders->setObjectName(QStringLiteral("CheckBoxNotifyHeaders"));
    LabelNotifyHeaders = new QLabel(QStringLiteral("Show &From and Subject in notifications"), panel);
    LabelNotifyHeaders->setObjectName(QStringLiteral("LabelNotifyHeaders"));
    LabelNotifyHeaders->setWordWrap(true);
    LabelNotifyHeaders->setBuddy(CheckBoxNotifyHeaders);
    for (QWidget *control :
         std::initializer_list<QWidget *>{EditAccountName, SpinBoxInterval, CheckBoxMute, CheckBoxNotifyHeaders})
        control->setAccessibleDescription(control->toolTip());
    CheckBoxNotifyHeaders->setToolTip(QStringLiteral("New messages are named in notifications, read with TOP"));
    CheckBoxNotifyHeaders->setAccessibleDescription(CheckBoxNotifyHeaders->toolTip());

    column->addWidget(LabelAccountName);
    column->addWidget(EditAccountName);
    auto *interval = new QHBoxLayout;
    interval->addWidget(LabelInterval);
    interval->addWidget(SpinBoxInterval, 1);
    auto *headers = new QHBoxLayout;
    headers->addWidget(CheckBoxNotifyHeaders, 0, Qt::AlignTop);
    headers->addWidget(LabelNotifyHeaders, 1);
    auto *rows = qobject_cast<QVBoxLayout *>(column);
    rows->addLayout(interval);
    rows->addWidget(CheckBoxMute);
    rows->addLayout(headers);
}

void TFormMain::ShowAccountChoices(const TWatchedAccount &account)
{
    const QSignalBlocker quietName(EditAccountName);
    const QSignalBlocker quietInterval(SpinBoxInterval);
    const QSignalBlocker quietMute(CheckBoxMute);
    const QSignalBlocker quietHeaders(CheckBoxNotifyHeaders);
    const QString name = DisplayText(account.Name);
    if (EditAccountName->text() != name)
        EditAccountName->setText(name);
    SpinBoxInterval->setValue(account.CheckMinutes);
    CheckBoxMute->setChecked(account.Muted);
    CheckBoxNotifyHeaders->setChecked(account.HeadersInNotifications);
}

void TFormMain::AccountChoiceChanged()
{
    if (ChoosingAccount || Watched.empty())
        return;
    StoreFields();
    ShowAccountChoices(Watched[static_cast<size_t>(CurrentAccount)]);
    SyncAccounts();
}

void TFormMain::ConnectAccountEvents()
{
    connect(ListAccounts->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &now) { RunGuarded([this, row = now.row()] { ChooseAccount(row); }); });
    connect(ButtonAddAccount, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddAccountClick(); }); });
    connect(ButtonRemoveAccount, &QPushButton::clicked, this, [this] { RunGuarded([this] { RemoveAccountClick(); }); });
    connect(EditAccountName, &QLineEdit::textEdited, this, [this] { RunGuarded([this] { ShowAccountName(); }); });
    connect(EditAccountName, &QLineEdit::editingFinished, this,
            [this] { RunGuarded([this] { AccountChoiceChanged(); }); });
    connect(SpinBoxInterval, &QSpinBox::valueChanged, this, [this] { RunGuarded([this] { AccountChoiceChanged(); }); });
    for (QCheckBox *box : {CheckBoxMute, CheckBoxNotifyHeaders})
        connect(box, &QCheckBox::toggled, this, [this] { RunGuarded([this] { AccountChoiceChanged(); }); });
    // A disconnect leaves the state as it was (idle): the buttons tell it.
    connect(&FSession, &TSession::stateChanged, this, [this] { RunGuarded([this] { WatchUserSession(); }); });
    connect(&FView, &TSessionView::buttonsChanged, this, [this] { RunGuarded([this] { WatchUserSession(); }); });
    // The LOGIN-DELAY the user's login was told holds for the next check too.
    connect(&FSession, &TSession::operationEnded, this, [this](const TOperationOutcome &outcome) {
        if (UserBusy)
            UserLoginDelay = std::max(UserLoginDelay, outcome.LoginDelay);
    });
}

void TFormMain::LoadAccounts(const TSettingsValues &values)
{
    Watched = TAccountStore(SettingsPath).Load();
    AccountSections = !TIniProfile(SettingsPath).ReadSection("account.1").empty();
    // The account of the [settings] keys is the one the window showed last.
    const std::string shown = values.User + "@" + values.Server;
    const auto found =
        std::find_if(Watched.begin(), Watched.end(), [&](const TWatchedAccount &each) { return each.Key() == shown; });
    if (Watched.empty()) {
        Watched.emplace_back();
        CurrentAccount = 0;
        StoreFields();
    } else if (found != Watched.end()) {
        CurrentAccount = static_cast<int>(found - Watched.begin());
        ShowAccountChoices(*found);
    } else {
        CurrentAccount = 0;
        ShowAccountFields();
    }
    SyncAccounts();
}

std::vector<TWatchedAccount> TFormMain::SavedAccounts()
{
    StoreFields();
    std::vector<TWatchedAccount> saved;
    // One account, in a file that never had more, stays in the [settings]
    // keys alone, where its save boxes decide what is kept.
    if (Watched.size() < 2 && !AccountSections)
        return saved;
    std::copy_if(Watched.begin(), Watched.end(), std::back_inserter(saved), [](const TWatchedAccount &each) {
        return !each.Account.User.empty() || !each.Account.Server.empty();
    });
    return saved;
}

void TFormMain::StoreFields()
{
    if (CurrentAccount < 0 || CurrentAccount >= static_cast<int>(Watched.size()))
        return;
    TWatchedAccount &account = Watched[static_cast<size_t>(CurrentAccount)];
    const TWatchedAccount before = account;
    // A name the user typed is the account's; one left as it was shown
    // follows the user and server while it names them.
    const std::string typedName = EditAccountName->text().toUtf8().toStdString();
    if (typedName != DisplayText(account.Name).toUtf8().toStdString())
        account.Name = typedName;
    const bool namedAfterKey = account.Name.empty() || account.Name == NewAccountName || account.Name == account.Key();
    account.CheckMinutes = SpinBoxInterval->value();
    account.Muted = CheckBoxMute->isChecked();
    account.HeadersInNotifications = CheckBoxNotifyHeaders->isChecked();
    account.Account.User = FView.FieldText(afUser);
    account.Account.Server = FView.FieldText(afServer);
    account.Account.Security = FView.Security();
    account.Account.Login = FView.Login();
    // A provider whose preset is not there (its file gone) stays the
    // account's: the choice could not show it.
    if (!FView.Provider().empty() || Presets.Find(account.Account.Provider))
        account.Account.Provider = FView.Provider();
    // The certificates the user trusted for this server.
    account.Account.Pins.clear();
    const std::string host = HostOf(account.Account.Server);
    for (const auto &[hostPort, fingerprint] : FView.PinnedCertificates())
        if (!host.empty() && HostOf(hostPort) == host)
            account.Account.Pins.emplace(hostPort, fingerprint);
    if (namedAfterKey)
        account.Name = Checkable(account) ? account.Key() : std::string(NewAccountName);
    // The name being typed stays as it is; the list shows what it names.
    if (!EditAccountName->hasFocus())
        ShowAccountChoices(account);
    // An account the user changed is checked again even when it was stopped.
    if (Scheduler && !(before == account) && Scheduler->Stopped(account.Key()))
        Scheduler->Resume(account.Key());
}

void TFormMain::ShowAccountFields()
{
    const TWatchedAccount &account = Watched[static_cast<size_t>(CurrentAccount)];
    ChoosingAccount = true;
    EditUser->setText(DisplayText(account.Account.User));
    EditServer->setText(DisplayText(account.Account.Server));
    EditPass->clear();
    ComboBoxSecurity->setCurrentIndex(
        std::max(ComboBoxSecurity->findData(static_cast<int>(account.Account.Security)), 0));
    ComboBoxLogin->setCurrentIndex(std::max(ComboBoxLogin->findData(static_cast<int>(account.Account.Login)), 0));
    for (const auto &[hostPort, fingerprint] : account.Account.Pins)
        FView.PinCertificate(hostPort, fingerprint);
    ChooseProviderQuietly(account.Account.Provider);
    ShowAccountChoices(account);
    ChoosingAccount = false;
    // Its password from the keyring, under "user@server", as at start.
    TSettingsValues values;
    values.User = account.Account.User;
    values.Server = account.Account.Server;
    values.SavePass = CheckBoxPass->isChecked();
    Keeper.Load(values);
    // What the user typed for it before, while the window is open.
    const auto typed = TypedPasswords.find(account.Key());
    if (typed != TypedPasswords.end())
        EditPass->setText(DisplayText(typed->second));
}

void TFormMain::ShowAccountName()
{
    // The list names the account as it is typed; the scheduler takes it
    // once the user leaves it or connects.
    if (ChoosingAccount || Watched.empty())
        return;
    StoreFields();
    FAccountList.SetAccounts(Watched);
    ShowAccountSelection();
}

void TFormMain::SyncAccounts()
{
    FAccountList.SetAccounts(Watched);
    if (Scheduler) {
        std::vector<TWatchedAccount> checked;
        std::copy_if(Watched.begin(), Watched.end(), std::back_inserter(checked), &Checkable);
        for (TWatchedAccount &account : checked)
            account.Account.ProviderWantsOAuth2 = Presets.WantsOAuth2(account.Account.Provider);
        Scheduler->SetAccounts(std::move(checked));
    }
    ShowAccountSelection();
}

void TFormMain::ShowAccountSelection()
{
    ChoosingAccount = true;
    ListAccounts->setCurrentIndex(FAccountList.index(CurrentAccount));
    ChoosingAccount = false;
    const bool free = !UserBusy;
    ButtonAddAccount->setEnabled(free);
    ButtonRemoveAccount->setEnabled(free && Watched.size() > 1);
}

bool TFormMain::RefuseWhileConnected()
{
    if (!UserBusy)
        return false;
    FView.ShowStatus(SwitchRefused);
    ShowAccountSelection();
    return true;
}

void TFormMain::LeaveAccount()
{
    StoreFields();
    // A password typed for the account being left goes to its keyring
    // entry when it is to be saved; the field then shows the next one's.
    const TWatchedAccount &account = Watched[static_cast<size_t>(CurrentAccount)];
    const std::string password = EditPass->text().toUtf8().toStdString();
    if (!password.empty())
        TypedPasswords[account.Key()] = password;
    if (Vault && CheckBoxPass->isChecked() && !password.empty() && Checkable(account))
        Vault->Write(QString::fromStdString(account.Key()), password, this, [](const TVaultAnswer &) {});
}

std::optional<std::string> TFormMain::PasswordFor(const std::string &key) const
{
    if (Watched.empty())
        return std::nullopt;
    if (Watched[static_cast<size_t>(CurrentAccount)].Key() == key) {
        if (!EditPass->text().isEmpty())
            return EditPass->text().toUtf8().toStdString();
    } else if (const auto typed = TypedPasswords.find(key); typed != TypedPasswords.end()) {
        return typed->second;
    }
    return std::nullopt;
}

void TFormMain::ChooseAccount(int row)
{
    if (ChoosingAccount || row < 0 || row == CurrentAccount || row >= static_cast<int>(Watched.size()))
        return;
    if (RefuseWhileConnected())
        return;
    LeaveAccount();
    CurrentAccount = row;
    ShowAccountFields();
    SyncAccounts();
}

void TFormMain::AddAccountClick()
{
    if (RefuseWhileConnected())
        return;
    LeaveAccount();
    TWatchedAccount account;
    account.Name = NewAccountName;
    Watched.push_back(account);
    CurrentAccount = static_cast<int>(Watched.size()) - 1;
    ShowAccountFields();
    SyncAccounts();
    EditUser->setFocus();
}

void TFormMain::RemoveAccountClick()
{
    if (Watched.size() < 2 || RefuseWhileConnected())
        return;
    const std::string key = Watched[static_cast<size_t>(CurrentAccount)].Key();
    Watched.erase(Watched.begin() + CurrentAccount);
    CurrentAccount = std::min(CurrentAccount, static_cast<int>(Watched.size()) - 1);
    ShowAccountFields();
    SyncAccounts();
    // What was seen of it goes (unless another account has its key); its
    // password stays in the keyring.
    const bool keyStays = std::ranges::any_of(Watched, [&](const TWatchedAccount &each) { return each.Key() == key; });
    if (Scheduler && !keyStays)
        Scheduler->ForgetSeen(key);
}

void TFormMain::SetScheduler(TCheckScheduler *scheduler)
{
    Scheduler = scheduler;
    if (!Scheduler)
        return;
    connect(Scheduler, &TCheckScheduler::checkFinished, &FAccountList, &TAccountListModel::CheckFinished);
    StoreFields();
    SyncAccounts();
    if (UserBusy)
        Scheduler->UserConnected(UserAccountKey);
}

void TFormMain::OpenAccount(const std::string &key)
{
    showNormal();
    raise();
    activateWindow();
    const auto found =
        std::find_if(Watched.begin(), Watched.end(), [&](const TWatchedAccount &each) { return each.Key() == key; });
    if (found != Watched.end())
        ChooseAccount(static_cast<int>(found - Watched.begin()));
}

void TFormMain::WatchUserSession()
{
    // The user's session holds its account from the connect's start to the
    // disconnect: no background check runs on it meanwhile.
    const bool busy = !(SessionIdle && !FSession.Connected());
    if (busy && !UserBusy) {
        StoreFields();
        UserBusy = true;
        UserAccountKey = Watched[static_cast<size_t>(CurrentAccount)].Key();
        SignedInThisConnection = false;
        UserLoginDelay = 0;
        SyncAccounts();
        if (Scheduler)
            Scheduler->UserConnected(UserAccountKey);
    } else if (!busy && UserBusy) {
        UserBusy = false;
        if (Scheduler)
            Scheduler->UserDisconnected(UserAccountKey, static_cast<int>(UserLoginDelay));
        ShowAccountSelection();
    }
    // Signed in: an account stopped for a refused sign-in or a changed
    // certificate is checked again.
    if (UserBusy && SessionIdle && FSession.Connected() && !SignedInThisConnection) {
        SignedInThisConnection = true;
        if (Scheduler && Scheduler->Stopped(UserAccountKey))
            Scheduler->Resume(UserAccountKey);
    }
}
