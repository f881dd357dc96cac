#include "ui/FormRead.h"

#include "ui/DisplayText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The text view keeps lines as blocks separated by U+2029; users get '\n'.
QString WithLineFeeds(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

std::optional<QFont> ShowFontDialog(const QFont &initial, QWidget *parent)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return font;
}

} // namespace

TFormRead::TFormRead(QWidget *owner)
    : QWidget(owner, Qt::Window), MemoMsg(new QPlainTextEdit(this)), PopupMenu(new QMenu(this)),
      MenuItemCopy(PopupMenu->addAction(QStringLiteral("Copy To Clipboard"))),
      MenuItemFont(PopupMenu->addAction(QStringLiteral("Select Font"))), FontDialogFont(QApplication::font())
{
    ChooseFont = ShowFontDialog;
    resize(456, 326);

    MemoMsg->setObjectName(QStringLiteral("MemoMsg"));
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    MenuItemCopy->setObjectName(QStringLiteral("MenuItemCopy"));
    MenuItemFont->setObjectName(QStringLiteral("MenuItemFont"));

    MemoMsg->setReadOnly(true);
    MemoMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoMsg->setUndoRedoEnabled(false);
    MemoMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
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

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoMsg);

    MemoMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MemoMsg, &QWidget::customContextMenuRequested, this, &TFormRead::PopupMenuRequested);
    connect(MenuItemCopy, &QAction::triggered, this, &TFormRead::MenuItemCopyClick);
    connect(MenuItemFont, &QAction::triggered, this, &TFormRead::MenuItemFontClick);

    FlushTimer.setSingleShot(true);
    FlushTimer.setInterval(0);
    connect(&FlushTimer, &QTimer::timeout, this, &TFormRead::FlushLines);
    // Whatever the user does with the text sees every line appended so far.
    MemoMsg->installEventFilter(this);
    MemoMsg->viewport()->installEventFilter(this);
}

TFormRead::~TFormRead() = default;

void TFormRead::SetCaption(const std::string &caption)
{
    setWindowTitle(DisplayText(caption));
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
    if (LinesAppended > 0)
        Pending += QLatin1Char('\n');
    Pending += DisplayText(line);
    ++LinesAppended;
    if (!FlushTimer.isActive())
        FlushTimer.start();
}

void TFormRead::FlushLines()
{
    FlushTimer.stop();
    if (Pending.isEmpty())
        return;
    // Follow the end only while the user has not scrolled away from it.
    QScrollBar *bar = MemoMsg->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of our own, so the user's selection stays where it is.
    QTextCursor end(MemoMsg->document());
    end.movePosition(QTextCursor::End);
    end.insertText(Pending);
    Pending.clear();
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString TFormRead::Text()
{
    FlushLines();
    return WithLineFeeds(MemoMsg->document()->toRawText());
}

void TFormRead::MenuItemCopyClick()
{
    FlushLines();
    if (!MemoMsg->textCursor().hasSelection())
        MemoMsg->selectAll();
    QApplication::clipboard()->setText(WithLineFeeds(MemoMsg->textCursor().selectedText()));
}

void TFormRead::MenuItemFontClick()
{
    const std::optional<QFont> chosen = ChooseFont ? ChooseFont(FontDialogFont, this) : std::nullopt;
    if (!chosen)
        return;
    FontDialogFont = *chosen;
    MemoMsg->setFont(*chosen);
}

void TFormRead::PopupMenuRequested(const QPoint &position)
{
    FlushLines();
    PopupMenu->popup(MemoMsg->viewport()->mapToGlobal(position));
}

void TFormRead::closeEvent(QCloseEvent *event)
{
    FormClose(event);
}

void TFormRead::FormClose(QCloseEvent *event)
{
    // Accepting hides the window; it keeps its text until the owner goes.
    if (MayClose && !MayClose(this))
        event->ignore();
    else
        event->accept();
}

void TFormRead::showEvent(QShowEvent *event)
{
    FlushLines();
    QWidget::showEvent(event);
}

bool TFormRead::eventFilter(QObject *watched, QEvent *event)
{
    if (!Pending.isEmpty()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::Wheel:
        case QEvent::FocusIn:
            FlushLines();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
