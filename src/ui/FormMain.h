#pragma once

#include "platform/PasswordKeeper.h"
#include "platform/RulesStore.h"
#include "platform/SettingsStore.h"
#include "platform/TokenKeeper.h"
#include "session/AccountListModel.h"
#include "session/MessageList.h"
#include "session/ProviderPresets.h"
#include "session/Session.h"
#include "session/SessionView.h"
#include "session/WatchedAccount.h"

#include <QFont>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class IPasswordVault;
class ISocketLayer;
class IWaitTimer;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QSpinBox;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeView;
class TCheckScheduler;
class TFlashLed;
class TFormSignIn;
class TGridDelegate;

// The main window: the account fields and their save boxes, the security
// choice, Connect and Apply, "&Get Headers" with Delete and Read, the message
// list, the log and the status strip with its progress bar, the encryption
// sign and three lights. It shows the
// session's view and hands every event to the session; the sorting of the
// list and its pop-up menu are its own.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    // The socket layer, the watchdog's timer and the keyring outlive the
    // window; the settings are read from settingsPath at creation and
    // written at close; closing waits for the keyring, if it is asked, and
    // the window goes once it has answered. Without a keyring the password
    // is kept in the settings file, scrambled.
    TFormMain(ISocketLayer &sockets, IWaitTimer &timer, QString settingsPath, IPasswordVault *vault = nullptr,
              QWidget *parent = nullptr);
    ~TFormMain() override;

    // The watchdog's tick, connected by the owner of the timer.
    void TimerTOTimer();
    // The tick of the session's attempt timer (TSession::SetAttemptTimer),
    // connected by its owner.
    void TimerAttemptTimer();

    // Column clicks sort by "#" or "Size"; the comparison of two rows.
    void ListViewColumnClick(int column);
    int ListViewCompare(const TMessageRow &a, const TMessageRow &b, TMessageColumn column) const;
    void MenuItemGridClick();
    void MenuItemFontClick();
    // Offers the rows deleted in this connection and takes back the chosen.
    void ButtonUndeleteClick();
    // The filter box changed: the list shows the rows that contain its text.
    void EditFilterChange(const QString &text);
    // Opens the rules dialog (window-modal, "FormRules"); OK keeps its rules
    // in the settings file and has them judge the list.
    void MenuItemRulesClick();

    TSession &Session() { return FSession; }
    TSessionView &View() { return FView; }
    TMessageList &Messages() { return FMessages; }
    bool GridLines() const;
    const QFont &FontDialogFont() const { return FFontDialogFont; }

    // How long closing waits for the keyring's answers before it keeps the
    // password in the settings file instead.
    void SetVaultWait(std::chrono::milliseconds wait) { Keeper.SetWait(wait); }

    // The provider presets the "Provider" choice lists (read at creation from
    // the installed file and the user's own).
    void SetProviderPresets(TProviderPresets presets);
    const TProviderPresets &ProviderPresets() const { return Presets; }
    TTokenKeeper &Tokens() { return FTokens; }

    // The background checks of the accounts: the window tells the scheduler
    // which account the user's session holds, gives it the accounts as they
    // are edited and shows its results in the accounts list. It outlives
    // the window; without one nothing is checked in the background.
    void SetScheduler(TCheckScheduler *scheduler);
    // Brings the window up on the account with this key, as a
    // notification's action asks.
    void OpenAccount(const std::string &key);
    // The accounts as the settings file is to keep them in sections of
    // their own, the selected one with what its fields show now; none while
    // the one account of a file without sections is all there is.
    std::vector<TWatchedAccount> SavedAccounts();
    TAccountListModel &AccountList() { return FAccountList; }
    // The password the window holds for the account of this key: the
    // field's for the selected one, else the one typed for it before.
    std::optional<std::string> PasswordFor(const std::string &key) const;
    // While a tray icon is there, closing the window hides it; Quit closes
    // it for good.
    void SetHideOnClose(bool hide) { HideOnClose = hide; }
    void Quit();
    // "Do not disturb", a check item of the list's menu kept in the settings.
    bool DoNotDisturb() const;

    // Multiply every comparison of their column; negated after each sort.
    int32_t NumberSortSign = -1;
    int32_t SizeSortSign = -1;
    int32_t DateSortSign = -1;

signals:
    void doNotDisturbChanged(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    QWidget *CreatePanelSett();
    QWidget *CreatePanelFunc();
    QWidget *CreatePanelLV();
    QWidget *CreatePanelStatus();
    void SetTabOrder();
    void SetAccessibleNames();
    void ConnectEvents();
    void ConnectView();
    void WatchKeys();

    // The accounts (FormMainAccounts.cpp): the fields edit the selected one.
    QWidget *CreatePanelAccounts();
    void ConnectAccountEvents();
    void LoadAccounts(const TSettingsValues &values);
    // The fields into the selected account, and the fields from it.
    void StoreFields();
    void ShowAccountFields();
    // Before another account is shown: the fields and a typed password kept.
    void LeaveAccount();
    // The list and the scheduler take the accounts as they are now.
    void SyncAccounts();
    void ShowAccountName();
    // The name, interval, mute and headers choice of the selected account.
    void CreateAccountChoices(QWidget *panel, QLayout *column);
    void ShowAccountChoices(const TWatchedAccount &account);
    void AccountChoiceChanged();
    void ShowAccountSelection();
    // While the user's session holds an account no other can be chosen.
    bool RefuseWhileConnected();
    void ChooseAccount(int row);
    void AddAccountClick();
    void RemoveAccountClick();
    void WatchUserSession();
    // The window's size and place, the splitters and the column widths.
    void LoadWindowPlace();
    void SaveWindowPlace();

    void FormCreate();
    // False when the close is refused.
    bool FormClose();
    void LoadSettings();
    // Collects the settings and hands them to the keeper, which calls
    // WriteSettings when it knows where the password goes.
    void SaveSettings();
    // The settings written while the window stays (hidden to the tray, or
    // the application quitting without closing it).
    void SaveSettingsInPassing();
    TSettingsValues CollectedSettings() const;
    void WriteSettingsFiles(const TSettingsValues &values);
    void WriteSettings(const TSettingsValues &values);

    // The rules (FormMainRules.cpp): read at creation, written when the
    // dialog is confirmed.
    void LoadRules();
    // Has entries judge the list, and writes them to the file when save.
    void ApplyRules(std::vector<TRuleEntry> entries, bool save);
    // The Why column and "Delete marked" show while rules are set; the
    // button is enabled while rows are marked.
    void ShowRules();
    void ShowDeleteMarked();

    // Enter and Escape as a dialog's default and cancel buttons take them.
    bool DialogKey(QWidget *focus, int key);
    void FieldChanged(TAccountField field, const QString &text);

    // The provider choice (FormMainProvider.cpp): the combo lists the
    // presets; a choice fills server, security and login, unless it comes from the
    // settings file, and shows the preset's notes; a user name whose domain
    // a preset serves chooses that preset while none is chosen.
    void CreateProviderControls(QWidget *panel);
    void ConnectProviderEvents();
    void FillProviderChoice();
    void ProviderChosen(bool fill);
    void RecogniseProvider();
    const TProviderPreset *ChosenProvider() const;
    void ChooseProviderQuietly(const std::string &id);
    // Connect is of no use for a provider without POP3: the status line says so.
    bool RefuseProviderWithoutPop3();
    void ShowProviderNotes();
    void SignInClick();
    void SignOutClick();
    void PopupMenuRequested(const QPoint &position);
    void SetGridLines(bool on);
    IMessageViewer *CreateViewer();
    // The path to save a message too large for a viewer to, or empty.
    std::string ChooseMessageFile(const std::string &caption, int32_t size, size_t room);

    void ShowStatus();
    void AddLogLine(const std::string &line);
    void ShowProgress();
    void ShowButtons();
    void FocusField(TAccountField field);
    void ShowBusy(bool busy);
    void FlashLight(TActivityLight light, uint32_t rgb);
    void ShowEncryption();
    // The security and login choices hold still from the connect to the
    // disconnect.
    void ShowSecurityEnabled();

    TMessageList FMessages;
    TSessionView FView{FMessages};
    // The session's source of the password: it outlives the session.
    TPasswordKeeper Keeper;
    // The OAuth2 tokens; passwords it asks of the keeper.
    QNetworkAccessManager Network;
    TTokenKeeper FTokens;
    TProviderPresets Presets;
    TSession FSession;
    QString SettingsPath;
    // Opened at creation, written at close.
    std::unique_ptr<TSettingsStore> Settings;
    std::unique_ptr<TRulesStore> RulesFile;
    std::vector<TRuleEntry> RuleEntries;
    std::set<std::string> AutomaticAccounts;
    // Where a close is: the settings being handed over (inside the first
    // close event), the window waiting for the keyring without input, or
    // the settings written and the window free to go.
    enum TClosing { clOpen, clSaving, clWaiting, clSaved };
    TClosing Closing = clOpen;
    QFont FFontDialogFont;
    bool BusyCursorShown = false;
    // Sorting waits for the session to be idle; told by its state signal.
    bool SessionIdle = true;

    IPasswordVault *Vault = nullptr;
    std::vector<TWatchedAccount> Watched;
    int CurrentAccount = 0;
    // The settings file had account sections when it was read.
    bool AccountSections = false;
    bool HideOnClose = false;
    // The passwords typed for the accounts left since the start, by key:
    // only in memory, as the field holds them.
    std::map<std::string, std::string> TypedPasswords;
    bool Quitting = false;
    bool ClosedAndSaved = false;
    TAccountListModel FAccountList;
    TCheckScheduler *Scheduler = nullptr;
    // The account the user's session holds from its connect to its end.
    bool UserBusy = false;
    std::string UserAccountKey;
    bool SignedInThisConnection = false;
    // The longest LOGIN-DELAY (seconds) the user's connection was told.
    long UserLoginDelay = 0;
    // The fields or the list are set by the window, not by the user.
    bool ChoosingAccount = false;

    QLabel *LabelAccounts = nullptr;
    QListView *ListAccounts = nullptr;
    QPushButton *ButtonAddAccount = nullptr;
    QPushButton *ButtonRemoveAccount = nullptr;
    QLabel *LabelAccountName = nullptr;
    QLineEdit *EditAccountName = nullptr;
    QLabel *LabelInterval = nullptr;
    QSpinBox *SpinBoxInterval = nullptr;
    QCheckBox *CheckBoxMute = nullptr;
    QLabel *LabelNotifyHeaders = nullptr;
    QCheckBox *CheckBoxNotifyHeaders = nullptr;
    QSplitter *SplitterAccounts = nullptr;
    QAction *MenuItemDoNotDisturb = nullptr;
    QLineEdit *EditUser = nullptr;
    QLineEdit *EditPass = nullptr;
    QLineEdit *EditServer = nullptr;
    QCheckBox *CheckBoxUser = nullptr;
    QCheckBox *CheckBoxPass = nullptr;
    QCheckBox *CheckBoxServer = nullptr;
    QLabel *LabelSecurity = nullptr;
    QComboBox *ComboBoxSecurity = nullptr;
    QLabel *LabelLogin = nullptr;
    QComboBox *ComboBoxLogin = nullptr;
    QPushButton *ButtonConn = nullptr;
    QPushButton *ButtonApply = nullptr;
    QCheckBox *CheckBoxHdr = nullptr;
    QPushButton *ButtonDelete = nullptr;
    QPushButton *ButtonDeleteMarked = nullptr;
    QPushButton *ButtonRead = nullptr;
    QPushButton *ButtonUndelete = nullptr;
    QLabel *LabelFilter = nullptr;
    QLineEdit *EditFilter = nullptr;
    // Ctrl+F to the filter box, Ctrl+Z undoing the newest delete run.
    QAction *ActionFilter = nullptr;
    QAction *ActionUndo = nullptr;
    QSplitter *Splitter = nullptr;
    QTreeView *ListView = nullptr;
    TGridDelegate *ListViewGrid = nullptr;
    QPlainTextEdit *MemoLog = nullptr;
    QLabel *StatusBar = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QLabel *LabelEncryption = nullptr;
    TFlashLed *FlashLedRead = nullptr;
    TFlashLed *FlashLedWrite = nullptr;
    TFlashLed *FlashLedTO = nullptr;
    QMenu *PopupMenuLV = nullptr;
    QAction *MenuItemGrid = nullptr;
    QAction *MenuItemFont = nullptr;
    QAction *MenuItemSelectAll = nullptr;
    QLabel *LabelProvider = nullptr;
    QComboBox *ComboBoxProvider = nullptr;
    QPlainTextEdit *MemoProviderNotes = nullptr;
    QPushButton *ButtonSignIn = nullptr;
    QPushButton *ButtonSignOut = nullptr;
    TFormSignIn *FormSignIn = nullptr;
    QAction *MenuItemRules = nullptr;
};
