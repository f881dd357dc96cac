// The window's controls and their arrangement: panels stacked from the top
// and the bottom, the list and the log sharing the rest across a splitter.
#include "ui/FormMain.h"

#include "ui/FlashLed.h"
#include "ui/GridDelegate.h"
#include "ui/PasswordStyle.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr int ColumnWidths[mcColumnCount] = {22, 55, 130, 130, 150, 110};
// The log's height when the window opens.
constexpr int LogHeight = 49;
// The padlock's place in the status strip, beside the lights.
constexpr int EncryptionSignWidth = 18;

// The security choices in the order they are listed; the first is chosen
// when the settings say nothing.
constexpr std::pair<const char *, TSecurity> SecurityChoices[] = {
    {"TLS", secTls},
    {"STARTTLS", secStartTls},
    {"None", secNone},
};
// The login methods in the order they are listed; the first is chosen when
// the settings say nothing.
constexpr std::pair<const char *, TLoginMethod> LoginChoices[] = {
    {"Automatic", TLoginMethod::Automatic}, {"Password", TLoginMethod::Password}, {"SCRAM", TLoginMethod::Scram},
    {"OAuth2", TLoginMethod::OAuth2},       {"APOP", TLoginMethod::Apop},
};
const char *const LoginTip = "Automatic: the strongest sign-in the server offers (SCRAM before the password).\n"
                             "Password: USER and PASS, or PLAIN.\n"
                             "SCRAM: SCRAM-SHA-256 or SCRAM-SHA-1 only; the password never crosses the wire.\n"
                             "OAuth2: a token from the provider's sign-in in the browser.\n"
                             "APOP: only when chosen, and only over TLS.";
const char *const SecurityTip = "TLS: encrypted from the start (port 995).\n"
                                "STARTTLS: plain connection upgraded with STLS (port 110).\n"
                                "None: unencrypted; the password is sent in clear.";

// The parent may be null: the panel then gets its parent when CreateControls adds it to a layout
// or to the splitter. With bevel false it keeps QFrame's default of no frame.
QFrame *CreatePanel(QWidget *parent, const char *name, bool bevel)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    if (bevel) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(1);
    }
    return panel;
}

// Buttons start disabled and nothing in the layout code enables them, so each one stays dead until
// the window's state handling turns it on. An ampersand in the caption marks the Alt shortcut
// letter.
QPushButton *CreateButton(QWidget *parent, const char *name, const char *caption)
{
    auto *button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(75, 25);
    button->setEnabled(false);
    return button;
}

// A save box: its caption stands to the left of the box.
QCheckBox *CreateSaveBox(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setLayoutDirection(Qt::RightToLeft);
    // The caption names only the field, so this tooltip is what tells the user that a tick means
    // saving. SetAccessibleNames reuses it as the description.
    box->setToolTip(QStringLiteral("Save"));
    box->setMinimumSize(113, 17);
    return box;
}

QLineEdit *CreateEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumSize(113, 21);
    return edit;
}

} // namespace

void TFormMain::CreateControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(CreatePanelSett());
    column->addWidget(CreatePanelFunc());

    Splitter = new QSplitter(Qt::Vertical, client);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(2);
    Splitter->setChildrenCollapsible(false);
    // The accounts beside the message list.
    SplitterAccounts = new QSplitter(Qt::Horizontal, Splitter);
    SplitterAccounts->setObjectName(QStringLiteral("SplitterAccounts"));
    SplitterAccounts->setHandleWidth(2);
    SplitterAccounts->setChildrenCollapsible(false);
    SplitterAccounts->addWidget(CreatePanelAccounts());
    SplitterAccounts->addWidget(CreatePanelLV());
    SplitterAccounts->setStretchFactor(0, 0);
    SplitterAccounts->setStretchFactor(1, 1);
    Splitter->addWidget(SplitterAccounts);
    MemoLog = new QPlainTextEdit(Splitter);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    // The log keeps its newest lines, as the session's own log does.
    MemoLog->setMaximumBlockCount(static_cast<int>(TSessionView::MaxLogLines));
    MemoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoLog->setFocusPolicy(Qt::StrongFocus);
    MemoLog->setTabChangesFocus(true);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Splitter->addWidget(MemoLog);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    Splitter->setSizes({1000, LogHeight});
    column->addWidget(Splitter, 1);

    column->addWidget(CreatePanelStatus());
    setCentralWidget(client);
}

QWidget *TFormMain::CreatePanelSett()
{
    QFrame *panel = CreatePanel(nullptr, "PanelSett", true);
    panel->setMinimumHeight(97);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    auto *fields = new QGridLayout;
    fields->setContentsMargins(7, 7, 0, 11);
    fields->setHorizontalSpacing(15);
    fields->setVerticalSpacing(0);
    CheckBoxUser = CreateSaveBox(panel, "CheckBoxUser", "Username");
    EditUser = CreateEdit(panel, "EditUser");
    CheckBoxPass = CreateSaveBox(panel, "CheckBoxPass", "Password");
    EditPass = CreateEdit(panel, "EditPass");
    EditPass->setEchoMode(QLineEdit::Password);
    // The field holds its style; it falls back to the application's if the style goes first.
    auto *passwordStyle = new TPasswordStyle;
    passwordStyle->setParent(EditPass);
    EditPass->setStyle(passwordStyle);
    CheckBoxServer = CreateSaveBox(panel, "CheckBoxServer", "Server");
    EditServer = CreateEdit(panel, "EditServer");
    // Under the server, level with the password.
    ComboBoxSecurity = new QComboBox(panel);
    ComboBoxSecurity->setObjectName(QStringLiteral("ComboBoxSecurity"));
    ComboBoxSecurity->setMinimumSize(113, 21);
    for (const auto &[caption, security] : SecurityChoices)
        ComboBoxSecurity->addItem(QLatin1String(caption), static_cast<int>(security));
    ComboBoxSecurity->setToolTip(QLatin1String(SecurityTip));
    LabelSecurity = new QLabel(QStringLiteral("&Security"), panel);
    LabelSecurity->setObjectName(QStringLiteral("LabelSecurity"));
    LabelSecurity->setBuddy(ComboBoxSecurity);
    LabelSecurity->setMinimumHeight(17);
    // Beside the security choice: how the user signs in.
    ComboBoxLogin = new QComboBox(panel);
    ComboBoxLogin->setObjectName(QStringLiteral("ComboBoxLogin"));
    ComboBoxLogin->setMinimumSize(113, 21);
    for (const auto &[caption, login] : LoginChoices)
        ComboBoxLogin->addItem(QLatin1String(caption), static_cast<int>(login));
    ComboBoxLogin->setToolTip(QLatin1String(LoginTip));
    LabelLogin = new QLabel(QStringLiteral("&Login"), panel);
    LabelLogin->setObjectName(QStringLiteral("LabelLogin"));
    LabelLogin->setBuddy(ComboBoxLogin);
    LabelLogin->setMinimumHeight(17);
    fields->addWidget(CheckBoxUser, 0, 0);
    fields->addWidget(EditUser, 1, 0);
    fields->setRowMinimumHeight(2, 3);
    fields->addWidget(CheckBoxPass, 3, 0);
    fields->addWidget(EditPass, 4, 0);
    fields->addWidget(CheckBoxServer, 0, 1);
    fields->addWidget(EditServer, 1, 1);
    fields->addWidget(LabelSecurity, 3, 1);
    fields->addWidget(ComboBoxSecurity, 4, 1);
    fields->addWidget(LabelLogin, 3, 2);
    fields->addWidget(ComboBoxLogin, 4, 2);
    CreateProviderControls(panel);
    fields->addWidget(LabelProvider, 0, 2);
    fields->addWidget(ComboBoxProvider, 1, 2);
    auto *signIn = new QHBoxLayout;
    signIn->setSpacing(7);
    signIn->addWidget(ButtonSignIn);
    signIn->addWidget(ButtonSignOut);
    fields->addLayout(signIn, 4, 3);
    fields->addWidget(MemoProviderNotes, 5, 0, 1, 5);
    fields->setColumnStretch(4, 1);
    fields->setRowStretch(6, 1);
    row->addLayout(fields, 1);

    auto *panel2 = CreatePanel(panel, "Panel2", false);
    panel2->setMinimumWidth(90);
    auto *buttons = new QVBoxLayout(panel2);
    buttons->setContentsMargins(7, 15, 7, 0);
    buttons->setSpacing(7);
    ButtonConn = CreateButton(panel2, "ButtonConn", "&Connect");
    ButtonConn->setDefault(true);
    ButtonApply = CreateButton(panel2, "ButtonApply", "&Apply");
    buttons->addWidget(ButtonConn);
    buttons->addWidget(ButtonApply);
    buttons->addStretch(1);
    row->addWidget(panel2);
    return panel;
}

QWidget *TFormMain::CreatePanelFunc()
{
    QFrame *panel = CreatePanel(nullptr, "PanelFunc", true);
    panel->setMinimumHeight(40);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 1, 1, 1);
    row->setSpacing(0);

    CheckBoxHdr = new QCheckBox(QStringLiteral("&Get Headers"), panel);
    CheckBoxHdr->setObjectName(QStringLiteral("CheckBoxHdr"));
    CheckBoxHdr->setMinimumSize(89, 17);
    CheckBoxHdr->setChecked(true);
    row->addWidget(CheckBoxHdr);
    row->addStretch(1);

    auto *panel1 = CreatePanel(panel, "Panel1", false);
    panel1->setMinimumWidth(179);
    auto *buttons = new QHBoxLayout(panel1);
    buttons->setContentsMargins(7, 7, 7, 7);
    buttons->setSpacing(13);
    ButtonDelete = CreateButton(panel1, "ButtonDelete", "&Delete");
    // Shown while rules are set (ShowRules).
    ButtonDeleteMarked = CreateButton(panel1, "ButtonDeleteMarked", "Delete mar&ked");
    ButtonDeleteMarked->setToolTip(QStringLiteral("Deletes the messages the rules marked; Apply commits it"));
    ButtonDeleteMarked->hide();
    ButtonRead = CreateButton(panel1, "ButtonRead", "&Read");
    buttons->addWidget(ButtonDelete);
    buttons->addWidget(ButtonDeleteMarked);
    buttons->addWidget(ButtonRead);
    row->addWidget(panel1);
    return panel;
}

QWidget *TFormMain::CreatePanelLV()
{
    QFrame *panel = CreatePanel(nullptr, "PanelLV", true);
    auto *fill = new QVBoxLayout(panel);
    fill->setContentsMargins(1, 1, 1, 1);
    fill->setSpacing(1);

    // Above the list: the filter box, and Undelete, which brings rows back
    // into it.
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(4, 1, 1, 0);
    filterRow->setSpacing(6);
    EditFilter = CreateEdit(panel, "EditFilter");
    EditFilter->setClearButtonEnabled(true);
    EditFilter->setToolTip(QStringLiteral("Shows the messages whose From or Subject contains this text (Ctrl+F)"));
    LabelFilter = new QLabel(QStringLiteral("Filter"), panel);
    LabelFilter->setObjectName(QStringLiteral("LabelFilter"));
    LabelFilter->setBuddy(EditFilter);
    ButtonUndelete = CreateButton(panel, "ButtonUndelete", "&Undelete");
    filterRow->addWidget(LabelFilter);
    filterRow->addWidget(EditFilter, 1);
    filterRow->addWidget(ButtonUndelete);
    fill->addLayout(filterRow);
    ActionFilter = new QAction(QStringLiteral("Filter"), this);
    ActionFilter->setObjectName(QStringLiteral("ActionFilter"));
    ActionFilter->setShortcut(QKeySequence::Find);
    addAction(ActionFilter);
    ActionUndo = new QAction(QStringLiteral("Undo delete"), this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setShortcut(QKeySequence::Undo);
    addAction(ActionUndo);

    ListView = new QTreeView(panel);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setMinimumHeight(80);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);
    ListView->setAllColumnsShowFocus(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSortingEnabled(false);
    ListView->setModel(&FMessages);
    ListView->setSelectionModel(FMessages.SelectionModel());
    ListViewGrid = new TGridDelegate(ListView);
    ListView->setItemDelegate(ListViewGrid);

    // The selection stays as visible when the list has no focus.
    QPalette palette = ListView->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ListView->setPalette(palette);

    QHeaderView *header = ListView->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(std::min(ColumnWidths[mcCaption], header->minimumSectionSize()));
    for (int column = 0; column < mcColumnCount; ++column)
        header->resizeSection(column, ColumnWidths[column]);

    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuLV = new QMenu(this);
    PopupMenuLV->setObjectName(QStringLiteral("PopupMenuLV"));
    MenuItemGrid = PopupMenuLV->addAction(QStringLiteral("Grid"));
    MenuItemGrid->setObjectName(QStringLiteral("MenuItemGrid"));
    MenuItemGrid->setCheckable(true);
    MenuItemFont = PopupMenuLV->addAction(QStringLiteral("Select Font"));
    MenuItemFont->setObjectName(QStringLiteral("MenuItemFont"));
    MenuItemSelectAll = PopupMenuLV->addAction(QStringLiteral("Select all"));
    MenuItemSelectAll->setObjectName(QStringLiteral("MenuItemSelectAll"));
    MenuItemSelectAll->setShortcut(QKeySequence::SelectAll);
    PopupMenuLV->addSeparator();
    MenuItemRules = PopupMenuLV->addAction(QStringLiteral("&Rules..."));
    MenuItemDoNotDisturb = PopupMenuLV->addAction(QStringLiteral("Do not disturb"));
    MenuItemDoNotDisturb->setObjectName(QStringLiteral("MenuItemDoNotDisturb"));
    MenuItemDoNotDisturb->setCheckable(true);
    MenuItemRules->setObjectName(QStringLiteral("MenuItemRules"));
    // Reached from anywhere in the window, not only from the list's menu.
    MenuItemRules->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    MenuItemRules->setShortcutContext(Qt::WindowShortcut);
    addAction(MenuItemRules);
    FFontDialogFont = ListView->font();

    fill->addWidget(ListView);
    return panel;
}

// Lays out the strip from left to right: status text with the progress bar inside it, a stretch,
// the padlock and the lights.
QWidget *TFormMain::CreatePanelStatus()
{
    QFrame *panel = CreatePanel(nullptr, "PanelStatus", false);
    panel->setMinimumHeight(22);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    StatusBar = new QLabel(panel);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedWidth(313);
    StatusBar->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    StatusBar->setIndent(2);
    // QLabel otherwise guesses the format, and a status text containing tags would be rendered as
    // markup instead of shown literally.
    StatusBar->setTextFormat(Qt::PlainText);
    row->addWidget(StatusBar);

    // Over the right end of the status line.
    auto *overlay = new QHBoxLayout(StatusBar);
    // The bar is a child of the label and is drawn over its text. Label width 313 less the margin
    // of 8 and the bar's 97 puts its left edge near 208, so a longer text runs beneath it while it
    // shows.
    overlay->setContentsMargins(0, 0, 8, 0);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedSize(97, 9);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->hide();
    overlay->addStretch(1);
    overlay->addWidget(ProgressBar, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // A padlock, closed while the connection is encrypted (ShowEncryption).
    LabelEncryption = new QLabel(panel);
    LabelEncryption->setObjectName(QStringLiteral("LabelEncryption"));
    LabelEncryption->setFixedWidth(EncryptionSignWidth);
    LabelEncryption->setAlignment(Qt::AlignCenter);
    row->addWidget(LabelEncryption);

    struct TLight
    {
        // A reference to the window's own pointer, so the loop below fills FlashLedTO,
        // FlashLedWrite and FlashLedRead directly, even though the table is const.
        TFlashLed *&Led;
        const char *Name;
        const char *Tip;
        TColor On;
        TColor Off;
    };
    // The order here is the order on screen, left to right. Write and Read pair a bright shade
    // with a dark one; the timeout light begins black in both states, and FlashLight receives a
    // colour with each flash.
    const TLight lights[] = {
        {FlashLedTO, "FlashLedTO", "Timeout", clBlack, clBlack},
        {FlashLedWrite, "FlashLedWrite", "Write", clRed, clMaroon},
        {FlashLedRead, "FlashLedRead", "Read", clLime, clGreen},
    };
    for (const TLight &light : lights) {
        light.Led = new TFlashLed(panel);
        light.Led->setObjectName(QLatin1String(light.Name));
        light.Led->setToolTip(QLatin1String(light.Tip));
        light.Led->setFixedWidth(9);
        // Width stays at 9 while the height follows the strip.
        light.Led->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        light.Led->SetFlashInterval(100);
        light.Led->SetBevelStyle(bsLowered);
        light.Led->SetOnColor(light.On);
        light.Led->SetOffColor(light.Off);
        row->addWidget(light.Led);
    }
    return panel;
}

void TFormMain::SetTabOrder()
{
    QWidget *const order[] = {
        EditUser,      EditPass,   EditServer,   ComboBoxSecurity,   ComboBoxProvider, ComboBoxLogin,  ButtonSignIn,
        ButtonSignOut, MemoLog,    CheckBoxUser, CheckBoxPass,       CheckBoxServer,   ButtonConn,     ButtonApply,
        CheckBoxHdr,   ButtonRead, ButtonDelete, ButtonDeleteMarked, EditFilter,       ButtonUndelete, ListView};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TFormMain::SetAccessibleNames()
{
    const std::pair<QWidget *, const char *> names[] = {
        {EditUser, "Username"},
        {EditPass, "Password"},
        {EditServer, "Server"},
        {ComboBoxSecurity, "Security"},
        {ComboBoxProvider, "Provider"},
        {ComboBoxLogin, "Login"},
        {ButtonSignIn, "Sign in"},
        {ButtonSignOut, "Sign out"},
        {LabelEncryption, "Encryption"},
        {CheckBoxUser, "Save username"},
        {CheckBoxPass, "Save password"},
        {CheckBoxServer, "Save server"},
        {ButtonConn, "Connect"},
        {ButtonApply, "Apply"},
        {CheckBoxHdr, "Get Headers"},
        {ButtonDelete, "Delete"},
        {ButtonDeleteMarked, "Delete marked"},
        {ButtonRead, "Read"},
        {ButtonUndelete, "Undelete"},
        {EditFilter, "Filter"},
        {ListView, "Messages"},
        {ListAccounts, "Accounts"},
        {ButtonAddAccount, "Add account"},
        {ButtonRemoveAccount, "Remove account"},
        {EditAccountName, "Display name"},
        {SpinBoxInterval, "Check every (minutes)"},
        {CheckBoxMute, "Mute"},
        {CheckBoxNotifyHeaders, "Show From and Subject in notifications"},
        {MemoLog, "Log"},
        {ProgressBar, "Progress"},
        {FlashLedRead, "Read"},
        {FlashLedWrite, "Write"},
        {FlashLedTO, "Timeout"},
        {Splitter, "Splitter"},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(QLatin1String(name));
    for (QCheckBox *box : {CheckBoxUser, CheckBoxPass, CheckBoxServer})
        box->setAccessibleDescription(box->toolTip());
    ComboBoxSecurity->setAccessibleDescription(ComboBoxSecurity->toolTip());
    ComboBoxLogin->setAccessibleDescription(ComboBoxLogin->toolTip());
    EditFilter->setAccessibleDescription(EditFilter->toolTip());
    // The status line's name is its text (ShowStatus); this says what it is.
    StatusBar->setAccessibleDescription(QStringLiteral("Status"));
}
