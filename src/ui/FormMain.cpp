#include "ui/FormMain.h"

#include "decode/TextUtils.h"
#include "platform/ProviderFiles.h"
#include "platform/SettingsStore.h"
#include "platform/TimeZone.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/DisplayText.h"
#include "ui/FlashLed.h"
#include "ui/FormRead.h"
#include "ui/GridDelegate.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// The window's client area at 96 dots per inch.
constexpr int ClientWidth = 493;
constexpr int ClientHeight = 342;
constexpr int MinimumWidth = 360 - (501 - ClientWidth);
// The accounts list beside the messages, at its first width.
constexpr int AccountsWidth = 170;
// The client area above shows 4 rows of messages; the first size shows this many.
constexpr int ClientRows = 4;
constexpr int FirstRows = 15;

const char *const BannerLines[] = {
    "Pelorin - " PELORIN_VERSION " - 15/11/2000 - written by the Pelorin authors",
    "Check for updates at:",
    "https://pelorin.example.org/",
};

const char *const DisconnectQuestion = "Disconnect without applying deletes?\n"
                                       "(You must press Apply before disconnecting\n"
                                       "to actually remove the deleted messages from the server.)";

// A caption without its access-key marks, as a screen reader says it.
QString PlainCaption(const QString &caption)
{
    QString plain = caption;
    return plain.remove(QLatin1Char('&'));
}

// The program's icon, the very picture that is installed for the desktop
// entry, so that the window and the menu show the same.
QIcon WindowIcon()
{
    return QIcon(QStringLiteral(":/icons/" PELORIN_APP_ID ".png"));
}

// A padlock for the status strip: closed, navy on yellow, while the
// connection is encrypted; open and grey otherwise.
QPixmap Padlock(bool closed, qreal ratio)
{
    QPixmap picture(QSize(16, 16) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = closed ? QColor(0, 0, 128) : QColor(128, 128, 128);
    painter.setPen(QPen(line, 1.5));
    // The shackle; open, it stands lifted and its right leg is free.
    const qreal lift = closed ? 0 : 2;
    QPainterPath shackle;
    shackle.moveTo(5.5, 8);
    shackle.lineTo(5.5, 5 - lift);
    shackle.arcTo(QRectF(5.5, 2.5 - lift, 5, 5), 180, -180);
    shackle.lineTo(10.5, closed ? 8 : 4.5);
    painter.drawPath(shackle);
    painter.setBrush(closed ? QColor(255, 255, 0) : QColor(192, 192, 192));
    painter.drawRect(QRectF(3.5, 7.5, 9, 7));
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(QPointF(8, 10.5), 1.2, 1.2);
    return picture;
}

// The desktop's browser; on a platform that cannot open one (a bare window
// system), xdg-open, which asks $BROWSER and the desktop's settings.
bool OpenBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url) ||
           QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

TSecurity ChosenSecurity(const QComboBox *box)
{
    return static_cast<TSecurity>(box->currentData().toInt());
}

// The account the user and server fields name: the one a keyring
// password may fill the field for.
TAccount AccountInFields(const TSessionView &view)
{
    TAccount account;
    account.User = view.FieldText(afUser);
    account.Server = view.FieldText(afServer);
    return account;
}

TLoginMethod ChosenLogin(const QComboBox *box)
{
    return static_cast<TLoginMethod>(box->currentData().toInt());
}

} // namespace

TFormMain::TFormMain(ISocketLayer &sockets, IWaitTimer &timer, QString settingsPath, IPasswordVault *vault,
                     QWidget *parent)
    : QMainWindow(parent),
      Keeper(
          vault, [this] { return EditPass->text().toUtf8().toStdString(); }, [this] { return AccountInFields(FView); }),
      FTokens(Keeper, vault, Network, &OpenBrowser), Presets(TProviderFiles::Load()), FSession(FView, sockets, timer),
      SettingsPath(std::move(settingsPath)), Vault(vault)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Pelorin " PELORIN_VERSION));
    setWindowIcon(WindowIcon());

    CreateControls();
    SetTabOrder();
    SetAccessibleNames();
    ConnectView();
    ConnectEvents();
    WatchKeys();

    // A row of the list: its text and the item's margins.
    const int rowHeight = ListView->fontMetrics().height() + 6;
    resize(ClientWidth + AccountsWidth, ClientHeight + (FirstRows + 1 - ClientRows) * rowHeight);
    SplitterAccounts->setSizes({AccountsWidth, ClientWidth});
    setMinimumWidth(MinimumWidth);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame({}, size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    EditUser->setFocus();

    RunGuarded([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    // Going while the keyring is asked: the settings are written now, and the
    // password stays in the file unless the keyring already took it.
    if (Closing == clWaiting) {
        Closing = clSaving;
        Keeper.StopWaiting();
    }
    ListAccounts->setModel(nullptr);
    // The list and the session die before the widgets that show them; the
    // user field's focus going with its window is no editing.
    ListView->setModel(nullptr);
    disconnect(EditUser, nullptr, this, nullptr);
    if (BusyCursorShown)
        QGuiApplication::restoreOverrideCursor();
}

// --- Wiring

void TFormMain::ConnectView()
{
    FMessages.SetDisplayText([](const std::string &bytes) { return DisplayCellText(bytes); });
    FView.ConfirmDisconnect = [this] {
        return TDialogs::Confirm(this, QStringLiteral("Confirm"), QLatin1String(DisconnectQuestion));
    };
    FView.ChooseMessageFile = [this](const std::string &caption, int32_t size, size_t room) {
        return ChooseMessageFile(caption, size, room);
    };
    FView.ConfirmApply = [this](const std::string &question) {
        // A Subject's direction override would turn the question around.
        return TDialogs::ConfirmApply(this, ShowFormatCharacters(DisplayText(question)));
    };
    FView.ConfirmCertificate = [this](const TCertificateInfo &certificate, const std::string &hostPort, bool changed) {
        return TDialogs::ConfirmCertificate(this, certificate, DisplayText(hostPort), changed);
    };
    FSession.SetViewerFactory([this] { return CreateViewer(); });
    FTokens.SetPresets(&Presets);
    FSession.SetCredentialsSource(&FTokens);
    FSession.SetUtcOffset(&LocalUtcOffsetAt);

    connect(&FSession, &TSession::stateChanged, this, [this](TSessionState now) {
        SessionIdle = now == ssIdle;
        ShowSecurityEnabled();
    });
    connect(&FView, &TSessionView::statusChanged, this, &TFormMain::ShowStatus);
    connect(&FView, &TSessionView::logLineAdded, this, &TFormMain::AddLogLine);
    connect(&FView, &TSessionView::progressChanged, this, &TFormMain::ShowProgress);
    connect(&FView, &TSessionView::buttonsChanged, this, &TFormMain::ShowButtons);
    connect(&FView, &TSessionView::focusRequested, this, &TFormMain::FocusField);
    connect(&FView, &TSessionView::busyChanged, this, &TFormMain::ShowBusy);
    connect(&FView, &TSessionView::lightFlashed, this, &TFormMain::FlashLight);
    connect(&FView, &TSessionView::uncaughtError, this, &ShowUncaughtError);
    connect(&FView, &TSessionView::encryptionChanged, this, &TFormMain::ShowEncryption);
    connect(&Keeper, &TPasswordKeeper::passwordFound, this,
            [this](const std::string &password) { EditPass->setText(DisplayText(password)); });
    connect(&Keeper, &TPasswordKeeper::logLine, &FView, &TSessionView::LogLine);
    connect(&FTokens, &TTokenKeeper::logLine, &FView, &TSessionView::LogLine);

    // The window's controls start as the view does.
    for (const auto &[field, edit] : {std::pair{afUser, EditUser}, {afPass, EditPass}, {afServer, EditServer}})
        FView.SetFieldText(field, edit->text().toUtf8().toStdString());
    FView.SetHeadersWanted(CheckBoxHdr->isChecked());
    FView.SetSecurity(ChosenSecurity(ComboBoxSecurity));
    FView.SetLogin(ChosenLogin(ComboBoxLogin));
    ShowButtons();
    ShowProgress();
    ShowEncryption();
}

void TFormMain::ConnectEvents()
{
    const std::pair<QPushButton *, void (TSession::*)()> buttons[] = {
        {ButtonConn, &TSession::ButtonConnClick},
        {ButtonApply, &TSession::ButtonApplyClick},
        {ButtonDelete, &TSession::ButtonDeleteClick},
        {ButtonRead, &TSession::ButtonReadClick},
        {ButtonDeleteMarked, &TSession::ButtonDeleteMarkedClick},
    };
    for (const auto &[button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, button = button, handler = handler] {
            RunGuarded([this, button, handler] {
                if (button != ButtonConn || !RefuseProviderWithoutPop3())
                    (FSession.*handler)();
            });
        });

    for (const auto &[field, edit] : {std::pair{afUser, EditUser}, {afPass, EditPass}, {afServer, EditServer}})
        connect(edit, &QLineEdit::textChanged, this,
                [this, field = field](const QString &text) { FieldChanged(field, text); });

    // A password the keyring brings late must not overwrite one being typed.
    connect(EditPass, &QLineEdit::textEdited, &Keeper, &TPasswordKeeper::PasswordTyped);

    // Programmatic changes count as clicks too, as loading the settings needs.
    connect(CheckBoxHdr, &QCheckBox::toggled, this, [this](bool checked) {
        RunGuarded([this, checked] {
            FView.SetHeadersWanted(checked);
            FSession.CheckBoxHdrClick();
        });
    });

    connect(ComboBoxSecurity, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { FView.SetSecurity(ChosenSecurity(ComboBoxSecurity)); }); });
    connect(ComboBoxLogin, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { FView.SetLogin(ChosenLogin(ComboBoxLogin)); }); });

    connect(ListView, &QTreeView::doubleClicked, this, [this] { RunGuarded([this] { FSession.ListViewDblClick(); }); });
    connect(ListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunGuarded([this, column] { ListViewColumnClick(column); }); });
    connect(ListView, &QTreeView::customContextMenuRequested, this, &TFormMain::PopupMenuRequested);
    connect(MenuItemGrid, &QAction::triggered, this, [this] { RunGuarded([this] { MenuItemGridClick(); }); });
    connect(MenuItemFont, &QAction::triggered, this, [this] { RunGuarded([this] { MenuItemFontClick(); }); });
    connect(MenuItemSelectAll, &QAction::triggered, ListView, &QTreeView::selectAll);
    connect(ButtonUndelete, &QPushButton::clicked, this, [this] { RunGuarded([this] { ButtonUndeleteClick(); }); });
    connect(ActionUndo, &QAction::triggered, this, [this] { RunGuarded([this] { FSession.UndoLastDeleteRun(); }); });
    connect(EditFilter, &QLineEdit::textChanged, this, &TFormMain::EditFilterChange);
    connect(ActionFilter, &QAction::triggered, this, [this] {
        EditFilter->setFocus(Qt::ShortcutFocusReason);
        EditFilter->selectAll();
    });
    // After the login choice's own handler: a token sign-in needs no password.
    ConnectProviderEvents();
    connect(MenuItemRules, &QAction::triggered, this, [this] { RunGuarded([this] { MenuItemRulesClick(); }); });
    connect(MenuItemDoNotDisturb, &QAction::toggled, this, &TFormMain::doNotDisturbChanged);
    ConnectAccountEvents();
    // Every row the rules mark says so: only the one button follows.
    connect(&FMessages, &TMessageList::marksChanged, this, &TFormMain::ShowDeleteMarked);
}

void TFormMain::WatchKeys()
{
    for (QWidget *control : centralWidget()->findChildren<QWidget *>())
        control->installEventFilter(this);
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return QMainWindow::eventFilter(watched, event);
    bool taken = false;
    RunGuarded([&] { taken = DialogKey(static_cast<QWidget *>(watched), key->key()); });
    return taken;
}

bool TFormMain::DialogKey(QWidget *focus, int key)
{
    if (key == Qt::Key_Escape) {
        // Escape in a filter box clears it, as everywhere else; only an
        // empty one passes Escape on to Connect.
        if (focus == EditFilter && !EditFilter->text().isEmpty()) {
            EditFilter->clear();
            return true;
        }
        if (!ButtonConn->isEnabled())
            return false;
        ButtonConn->click();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The log takes Enter itself, and so does a button with the focus.
    if (focus == MemoLog)
        return true;
    if (auto *button = qobject_cast<QPushButton *>(focus)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (ButtonConn->isDefault() && ButtonConn->isEnabled()) {
        ButtonConn->click();
        return true;
    }
    if (focus == EditUser) {
        FSession.EditUserKeyPress('\r');
        return true;
    }
    if (focus == EditPass) {
        FSession.EditPassKeyPress('\r');
        return true;
    }
    return false;
}

void TFormMain::FieldChanged(TAccountField field, const QString &text)
{
    RunGuarded([&] {
        FView.SetFieldText(field, text.toUtf8().toStdString());
        FSession.EditReqChange();
        ShowAccountName();
    });
}

void TFormMain::TimerTOTimer()
{
    RunGuarded([this] { FSession.TimerTOTimer(); });
}

void TFormMain::TimerAttemptTimer()
{
    RunGuarded([this] { FSession.TimerAttemptTimer(); });
}

// --- The list

void TFormMain::ListViewColumnClick(int column)
{
    // Rows left from the last connection can be sorted too.
    if (!SessionIdle || FMessages.Count() < 2)
        return;
    const QString caption = FMessages.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // A row that does not convert stops the sort before any row moves and
    // before the direction flips.
    if (caption == QLatin1String("#")) {
        FMessages.Sort([this](const TMessageRow &a, const TMessageRow &b) { return ListViewCompare(a, b, mcCaption); });
        NumberSortSign = -NumberSortSign;
    } else if (caption == QLatin1String("Size")) {
        FMessages.Sort([this](const TMessageRow &a, const TMessageRow &b) { return ListViewCompare(a, b, mcSize); });
        SizeSortSign = -SizeSortSign;
    } else if (caption == QLatin1String("Date")) {
        FMessages.Sort([this](const TMessageRow &a, const TMessageRow &b) { return ListViewCompare(a, b, mcDate); });
        DateSortSign = -DateSortSign;
    }
}

int TFormMain::ListViewCompare(const TMessageRow &a, const TMessageRow &b, TMessageColumn column) const
{
    const int32_t sign = column == mcCaption ? NumberSortSign : column == mcSize ? SizeSortSign : DateSortSign;
    return CompareRows(a, b, column) * sign;
}

void TFormMain::PopupMenuRequested(const QPoint &position)
{
    PopupMenuLV->popup(ListView->viewport()->mapToGlobal(position));
}

void TFormMain::MenuItemGridClick()
{
    // The item is checkable: the menu has already inverted its mark.
    SetGridLines(MenuItemGrid->isChecked());
}

void TFormMain::SetGridLines(bool on)
{
    ListViewGrid->SetGridLines(on);
    ListView->viewport()->update();
}

bool TFormMain::GridLines() const
{
    return ListViewGrid->GridLines();
}

void TFormMain::MenuItemFontClick()
{
    if (const std::optional<QFont> chosen = TDialogs::ChooseFont(this, FFontDialogFont)) {
        FFontDialogFont = *chosen;
        ListView->setFont(*chosen);
    }
}

void TFormMain::ButtonUndeleteClick()
{
    if (!SessionIdle || FSession.DeletedRows().empty())
        return;
    std::vector<QString> lines;
    std::vector<std::string> numbers;
    for (const TMessageRow *row : FSession.DeletedRowsInOrder()) {
        lines.push_back(ShowFormatCharacters(DisplayText(FSession.DeletedRowText(*row))));
        numbers.push_back(row->Number);
    }
    const std::optional<std::vector<int>> chosen =
        TDialogs::ChooseRows(this, QStringLiteral("Undelete"), QStringLiteral("&Messages deleted in this connection:"),
                             lines, QStringLiteral("&Undelete"));
    if (!chosen || chosen->empty())
        return;
    std::vector<std::string> taken;
    for (const int index : *chosen)
        if (index >= 0 && static_cast<size_t>(index) < numbers.size())
            taken.push_back(numbers[static_cast<size_t>(index)]);
    // The session passes over rows that were committed or put back while
    // the question was open.
    FSession.StartUndelete(taken);
}

void TFormMain::EditFilterChange(const QString &text)
{
    RunGuarded([&] { FMessages.SetFilter(text.toUtf8().toStdString()); });
}

IMessageViewer *TFormMain::CreateViewer()
{
    auto *viewer = new TFormRead(this);
    viewer->MayClose = [this](const IMessageViewer *reader) { return FSession.ViewerMayClose(reader); };
    viewer->Closed = [this](const IMessageViewer *reader) { FSession.ViewerClosed(reader); };
    viewer->ChooseFont = [](const QFont &initial, QWidget *parent) { return TDialogs::ChooseFont(parent, initial); };
    return viewer;
}

// --- The view's changes

void TFormMain::ShowStatus()
{
    const QString text = DisplayText(FView.StatusText());
    StatusBar->setText(text);
    // Screen readers read the line by its name, and announce a new one.
    if (StatusBar->accessibleName() != text)
        StatusBar->setAccessibleName(text);
}

void TFormMain::AddLogLine(const std::string &line)
{
    MemoLog->appendPlainText(DisplayText(line));
}

void TFormMain::ShowProgress()
{
    const TSessionView::TProgress &progress = FView.Progress();
    // An empty range would make the bar an endless busy indicator.
    const int32_t max = std::max(progress.Max, 1);
    ProgressBar->setRange(0, max);
    // Every header and every line of a read steps the bar, and each new value
    // costs the bar a text layout and often a repaint: pass on a value only
    // when the bar shows it differently (another pixel of fill, or an end).
    const int32_t value = std::clamp(progress.Position, 0, std::max(progress.Max, 0));
    const int64_t width = std::max(ProgressBar->width(), 1);
    const auto fill = [max, width](int32_t position) { return int64_t(position) * width / max; };
    if (value == 0 || value >= max || fill(value) != fill(ProgressBar->value()))
        ProgressBar->setValue(value);
    // Every line of a read steps the bar: pass on only what changed.
    const QString tip = QString::fromStdString(progress.ToolTip);
    if (tip != ProgressBar->toolTip())
        ProgressBar->setToolTip(tip);
    if (progress.Visible != ProgressBar->isVisibleTo(this))
        ProgressBar->setVisible(progress.Visible);
}

void TFormMain::ShowButtons()
{
    const TSessionView::TConnectButton &conn = FView.ConnectButton();
    const QString caption = DisplayText(conn.Caption);
    ButtonConn->setText(caption);
    ButtonConn->setAccessibleName(PlainCaption(caption));
    ButtonConn->setDefault(conn.IsDefault);
    ButtonConn->setEnabled(conn.Enabled);
    ButtonDelete->setEnabled(FView.DeleteEnabled());
    ShowDeleteMarked();
    ButtonRead->setEnabled(FView.ReadEnabled());
    ButtonApply->setEnabled(FView.ApplyEnabled());
    ButtonUndelete->setEnabled(FView.UndeleteEnabled());
    ShowSecurityEnabled();
}

void TFormMain::ShowSecurityEnabled()
{
    // A choice changed in the middle of a connection could let the password
    // out in clear; it counts from the next connect on.
    const bool enabled = SessionIdle && !FSession.Connected();
    for (QComboBox *choice : {ComboBoxSecurity, ComboBoxLogin})
        if (choice->isEnabled() != enabled)
            choice->setEnabled(enabled);
}

void TFormMain::ShowEncryption()
{
    const bool encrypted = FView.Encrypted();
    const QString state =
        encrypted ? "Encrypted: " + DisplayText(FView.EncryptionText()) : QStringLiteral("Not encrypted");
    LabelEncryption->setPixmap(Padlock(encrypted, LabelEncryption->devicePixelRatioF()));
    LabelEncryption->setToolTip(state);
    // A screen reader reads the sign by its name and this, and is told of a change.
    if (LabelEncryption->accessibleDescription() != state)
        LabelEncryption->setAccessibleDescription(state);
}

void TFormMain::FocusField(TAccountField field)
{
    QLineEdit *const edits[] = {EditUser, EditPass, EditServer};
    edits[field]->setFocus();
}

void TFormMain::ShowBusy(bool busy)
{
    if (busy == BusyCursorShown)
        return;
    BusyCursorShown = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TFormMain::FlashLight(TActivityLight light, uint32_t rgb)
{
    switch (light) {
    case alRead:
        FlashLedRead->Flash();
        break;
    case alWrite:
        FlashLedWrite->Flash();
        break;
    case alTimeout:
        // The watchdog brightens the light as the wait grows old.
        FlashLedTO->SetOnColor(RGBColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        FlashLedTO->Flash();
        break;
    }
}

// --- Start and close

void TFormMain::FormCreate()
{
    for (const char *line : BannerLines)
        FView.LogLine(line);
    FSession.StartWinsock();
    for (const std::string &error : Presets.Errors())
        FView.LogLine(error);
    Settings = std::make_unique<TSettingsStore>(SettingsPath);
    LoadSettings();
    LoadRules();
    // A logout ends the program without closing a window hidden in the tray.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TFormMain::SaveSettingsInPassing);
}

void TFormMain::Quit()
{
    Quitting = true;
    if (!close())
        Quitting = false;
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    // The tray keeps the program: the window only goes out of sight.
    if (HideOnClose && !Quitting && Closing == clOpen) {
        hide();
        SaveSettingsInPassing();
        event->ignore();
        return;
    }
    if (Closing == clOpen) {
        bool mayClose = true;
        RunGuarded([&] { mayClose = FormClose(); });
        if (!mayClose) {
            event->ignore();
            return;
        }
        // An error cut the close short: it was shown, and the window still goes.
        if (Closing != clWaiting)
            Closing = clSaved;
    }
    // The keyring is still being asked: WriteSettings closes the window
    // again when it has answered or its wait has run out.
    if (Closing != clSaved) {
        event->ignore();
        return;
    }
    Closing = clOpen;
    setEnabled(true);
    for (TFormRead *viewer : findChildren<TFormRead *>(Qt::FindDirectChildrenOnly))
        viewer->hide();
    event->accept();
    ClosedAndSaved = true;
    // A window hidden in the tray is no last window to close.
    if (Quitting)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TFormMain::FormClose()
{
    // Cancel to the question keeps the window open and connected.
    if (FSession.Connected() && !FSession.Disconnect())
        return false;
    FSession.StopWinsock();
    SaveSettings();
    return true;
}

// A message larger than a viewer holds: the user may save the whole of it
// instead. The suggested name is made of the number's letters and digits
// only: it comes from the server.
std::string TFormMain::ChooseMessageFile(const std::string &caption, int32_t size, size_t room)
{
    constexpr double MiB = 1024.0 * 1024.0;
    const QString question = QStringLiteral("Message %1 is %2 MiB, more than the %3 MiB a viewer holds.\n\n"
                                            "Save the whole message to a file? Cancel shows its first %3 MiB.")
                                 .arg(DisplayText(caption))
                                 .arg(static_cast<double>(size) / MiB, 0, 'f', 1)
                                 .arg(static_cast<double>(room) / MiB, 0, 'f', 0);
    if (!TDialogs::Confirm(this, QStringLiteral("Large Message"), question))
        return {};
    QString name;
    for (const char c : caption)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            name += QLatin1Char(c);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString suggested = QDir(folder.isEmpty() ? QDir::homePath() : folder)
                                  .filePath(QStringLiteral("message-%1.eml").arg(name.isEmpty() ? u"1"_qs : name));
    const std::optional<QString> path = TDialogs::ChooseSaveFileName(this, QStringLiteral("Save Message"), suggested);
    return path ? path->toStdString() : std::string();
}
