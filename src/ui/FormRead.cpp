#include "ui/FormRead.h"

#include "ui/DisplayText.h"
#include "ui/MessageBrowser.h"
#include "ui/MessageText.h"
#include "ui/MessageView.h"

#include "mime/MimeMessage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

std::optional<QFont> ShowFontDialog(const QFont &initial, QWidget *parent)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return font;
}

// A window title shows "[*]" only as the mark of unsaved changes; doubled,
// it shows as written.
QString PlainWindowTitle(QString title)
{
    return title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
}

} // namespace

TFormRead::TFormRead(QWidget *owner)
    : QWidget(owner, Qt::Window), TabViews(new QTabWidget(this)), LabelLeftOut(new QLabel(this)),
      ViewMsg(new TMessageView(TabViews)), MemoMsg(new TMessageText(TabViews)), PopupMenu(new QMenu(this)),
      MenuItemCopy(PopupMenu->addAction(QStringLiteral("Copy To Clipboard"))),
      MenuItemFont(PopupMenu->addAction(QStringLiteral("Select Font"))), FontDialogFont(QApplication::font())
{
    ChooseFont = ShowFontDialog;
    // Before any worker parses: the MIME library is set up on the main thread.
    TMimeMessage::Init();
    setAttribute(Qt::WA_DeleteOnClose);
    resize(456, 326);

    MemoMsg->setObjectName(QStringLiteral("MemoMsg"));
    MemoMsg->setAccessibleName(QStringLiteral("Source"));
    TabViews->setObjectName(QStringLiteral("TabViews"));
    ViewMsg->setObjectName(QStringLiteral("ViewMsg"));
    ViewMsg->setAccessibleName(QStringLiteral("Message"));
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    MenuItemCopy->setObjectName(QStringLiteral("MenuItemCopy"));
    MenuItemFont->setObjectName(QStringLiteral("MenuItemFont"));

    // The view is read-only and never wraps; both scroll bars stay.
    MemoMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoMsg->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // Tooltip colours, and a selection that looks the same with or without focus.
    QPalette colours = MemoMsg->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, colours.color(QPalette::Active, QPalette::ToolTipBase));
        colours.setColor(group, QPalette::Text, colours.color(QPalette::Active, QPalette::ToolTipText));
        colours.setColor(group, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
        colours.setColor(group, QPalette::HighlightedText, colours.color(QPalette::Active, QPalette::HighlightedText));
    }
    MemoMsg->setPalette(colours);

    // The Message view waits for the whole message; the Source view shows
    // the lines as they come. Alt+M and Alt+S switch, as does Ctrl+Tab.
    TabViews->addTab(ViewMsg, QStringLiteral("&Message"));
    TabViews->addTab(MemoMsg, QStringLiteral("&Source"));
    TabViews->setTabEnabled(0, false);
    TabViews->setTabToolTip(0, QStringLiteral("The decoded message, shown once all of it has arrived"));
    TabViews->setCurrentWidget(MemoMsg);
    TabViews->setDocumentMode(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TabViews);
    LabelLeftOut->setObjectName(QStringLiteral("LabelLeftOut"));
    LabelLeftOut->setTextFormat(Qt::PlainText);
    LabelLeftOut->setWordWrap(true);
    LabelLeftOut->setContentsMargins(4, 2, 4, 2);
    LabelLeftOut->hide();
    layout->addWidget(LabelLeftOut);

    for (QWidget *view : {static_cast<QWidget *>(MemoMsg), static_cast<QWidget *>(ViewMsg->Text())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &position) { PopupMenuRequested(view, position); });
    }
    connect(MenuItemCopy, &QAction::triggered, this, &TFormRead::MenuItemCopyClick);
    connect(MenuItemFont, &QAction::triggered, this, &TFormRead::MenuItemFontClick);
}

TFormRead::~TFormRead() = default;

void TFormRead::SetCaption(const std::string &caption)
{
    setWindowTitle(PlainWindowTitle(DisplayText(caption)));
}

void TFormRead::ShowViewer()
{
    const QScreen *desktop = screen();
    if (desktop != nullptr) {
        const QRect area = desktop->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TFormRead::AppendLine(const std::string &line)
{
    MemoMsg->AppendLine(line);
}

void TFormRead::MessageComplete()
{
    // Out of the session's line handler: the status line says "Done" first.
    QTimer::singleShot(0, this, &TFormRead::BuildMessageView);
}

void TFormRead::MessageCut(const std::string &note)
{
    // Below the Source view, which shows the lines that were kept; the
    // Message view stays off, as for any message that is not whole.
    LabelLeftOut->setText(DisplayText(note));
    LabelLeftOut->show();
}

namespace {

// Copying a big message touches megabytes of fresh memory, which costs far
// more than the copy itself: it goes a slice per turn of the event loop.
constexpr std::size_t GatherSlice = 2 * 1024 * 1024;

} // namespace

// The source lines being copied into one buffer for the MIME reader.
struct TFormRead::TGathering
{
    TMimeBytes Bytes;
    char *End = nullptr;
    qsizetype Line = 0;
    qsizetype Count = 0;
};

// Gathers the source lines (the closing "." left out) into one buffer and
// hands it to a worker that reads it as a MIME message. The worker owns
// everything it touches and knows nothing of the window: closed meanwhile,
// the window is freed at once and the worker frees its result itself.
void TFormRead::BuildMessageView()
{
    if (MessageBuilt || Reading)
        return;
    if (!Gathering) {
        Gathering = std::make_unique<TGathering>();
        Gathering->Count = MemoMsg->LineCount() > 0 ? MemoMsg->LineCount() - 1 : 0;
        std::size_t size = 0;
        for (qsizetype line = 0; line < Gathering->Count; ++line)
            size += MemoMsg->LineBytes(line).size() + 1;
        Gathering->End = Gathering->Bytes.Extend(size);
    }
    // No line comes after MessageComplete: the lines stay as counted.
    std::size_t copied = 0;
    for (; Gathering->Line < Gathering->Count && copied < GatherSlice; ++Gathering->Line) {
        const std::string_view text = MemoMsg->LineBytes(Gathering->Line);
        Gathering->End = std::copy(text.begin(), text.end(), Gathering->End);
        *Gathering->End++ = '\n';
        copied += text.size() + 1;
    }
    if (Gathering->Line < Gathering->Count) {
        QTimer::singleShot(0, this, &TFormRead::BuildMessageView);
        return;
    }
    TMimeBytes bytes = std::move(Gathering->Bytes);
    Gathering.reset();
    Reading = new QFutureWatcher<std::shared_ptr<TMessageRead>>(this);
    connect(Reading, &QFutureWatcherBase::finished, this, &TFormRead::MessageRead);
    Reading->setFuture(QtConcurrent::run([message = std::move(bytes), preference = ViewMsg->Preference()]() mutable {
        return std::make_shared<TMessageRead>(TMessageView::ReadMessage(std::move(message), preference));
    }));
}

// The worker is done: what it made is the GUI thread's now.
void TFormRead::MessageRead()
{
    const std::shared_ptr<TMessageRead> read = Reading->result();
    Reading->deleteLater();
    Reading = nullptr;
    ViewMsg->ShowMessage(std::move(*read));
    MessageBuilt = true;
    TabViews->setTabEnabled(0, true);
    TabViews->setTabToolTip(0, QString());
    TabViews->setCurrentWidget(ViewMsg);
}

QString TFormRead::Text() const
{
    return MemoMsg->Text();
}

bool TFormRead::SourceIsCurrent() const
{
    return TabViews->currentWidget() == MemoMsg;
}

void TFormRead::MenuItemCopyClick()
{
    if (SourceIsCurrent()) {
        if (!MemoMsg->HasSelection())
            MemoMsg->SelectAll();
        MemoMsg->Copy();
        return;
    }
    TMessageBrowser *text = ViewMsg->Text();
    if (!text->textCursor().hasSelection())
        text->selectAll();
    QApplication::clipboard()->setText(text->textCursor().selection().toPlainText());
}

void TFormRead::MenuItemFontClick()
{
    const std::optional<QFont> chosen = ChooseFont ? ChooseFont(FontDialogFont, this) : std::nullopt;
    if (!chosen)
        return;
    FontDialogFont = *chosen;
    if (SourceIsCurrent())
        MemoMsg->setFont(*chosen);
    else
        ViewMsg->Text()->setFont(*chosen);
}

void TFormRead::PopupMenuRequested(QWidget *view, const QPoint &position)
{
    const auto *area = qobject_cast<QAbstractScrollArea *>(view);
    PopupMenu->popup((area ? area->viewport() : view)->mapToGlobal(position));
}

void TFormRead::closeEvent(QCloseEvent *event)
{
    FormClose(event);
}

void TFormRead::FormClose(QCloseEvent *event)
{
    // Accepting hides the window and then frees it (WA_DeleteOnClose).
    if (MayClose && !MayClose(this)) {
        event->ignore();
        return;
    }
    event->accept();
    if (Closed)
        Closed(this);
}

void TFormRead::Discard()
{
    // Not a close: the session has already let go of the viewer.
    hide();
    deleteLater();
}
