#include "ui/FormRead.h"

#include "ui/DisplayText.h"
#include "ui/MessageText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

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
    : QWidget(owner, Qt::Window), MemoMsg(new TMessageText(this)), PopupMenu(new QMenu(this)),
      MenuItemCopy(PopupMenu->addAction(QStringLiteral("Copy To Clipboard"))),
      MenuItemFont(PopupMenu->addAction(QStringLiteral("Select Font"))), FontDialogFont(QApplication::font())
{
    ChooseFont = ShowFontDialog;
    setAttribute(Qt::WA_DeleteOnClose);
    resize(456, 326);

    MemoMsg->setObjectName(QStringLiteral("MemoMsg"));
    MemoMsg->setAccessibleName(QStringLiteral("Message"));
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

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoMsg);

    MemoMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MemoMsg, &QWidget::customContextMenuRequested, this, &TFormRead::PopupMenuRequested);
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

QString TFormRead::Text() const
{
    return MemoMsg->Text();
}

void TFormRead::MenuItemCopyClick()
{
    if (!MemoMsg->HasSelection())
        MemoMsg->SelectAll();
    MemoMsg->Copy();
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
    PopupMenu->popup(MemoMsg->viewport()->mapToGlobal(position));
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
