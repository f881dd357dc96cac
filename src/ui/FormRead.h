#pragma once

#include "session/MessageViewer.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

template <typename T> class QFutureWatcher;
class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class TMessageText;
class TMessageView;
struct TMessageRead;

// A window that shows one message, read-only, with a pop-up menu to copy the
// text and to choose a font. The main window owns it; a close that the owner
// allows frees the window and its text.
// Lines go straight to a compact text view that keeps their bytes, so a long
// message costs about its own size and appends stay cheap. That is the
// Source view; once the whole message is there it is also read as MIME into
// the Message view (decoded text, attachments), which is then shown. The
// reading runs on a worker thread: a big attachment takes a while to decode,
// and the window keeps answering meanwhile.
class TFormRead : public QWidget, public IMessageViewer
{
    Q_OBJECT

public:
    // Asked before the window closes; false keeps it open.
    using TMayClose = std::function<bool(const IMessageViewer *viewer)>;
    // Told that the window closed; it is freed once control returns to the event loop.
    using TClosed = std::function<void(const IMessageViewer *viewer)>;
    // Shows a modal font chooser opened with initial; nothing when cancelled.
    using TChooseFont = std::function<std::optional<QFont>(const QFont &initial, QWidget *parent)>;

    explicit TFormRead(QWidget *owner);
    ~TFormRead() override;

    void SetCaption(const std::string &caption) override;
    void ShowViewer() override;
    void AppendLine(const std::string &line) override;
    void MessageComplete() override;
    void MessageCut(const std::string &note) override;
    void Discard() override;

    // The whole text, lines separated by '\n', every appended line included.
    QString Text() const;
    // Whether the Message view has been built (after MessageComplete, once
    // the worker has read the message and control is back in the event loop).
    bool MessageShown() const { return MessageBuilt; }

    void MenuItemCopyClick();
    void MenuItemFontClick();

    // Set by the owner: the session refuses to close the viewer still reading.
    TMayClose MayClose;
    // Set by the owner: the session forgets the viewer.
    TClosed Closed;
    // The font chooser; the default shows the toolkit's font dialog.
    TChooseFont ChooseFont;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose(QCloseEvent *event);
    void PopupMenuRequested(QWidget *view, const QPoint &position);
    void BuildMessageView();
    void MessageRead();
    bool SourceIsCurrent() const;

    QTabWidget *TabViews;
    // Says what of a message too long for the window was left out.
    QLabel *LabelLeftOut;
    TMessageView *ViewMsg;
    TMessageText *MemoMsg;
    QMenu *PopupMenu;
    QAction *MenuItemCopy;
    QAction *MenuItemFont;
    // The font last confirmed in the chooser; it opens with it.
    QFont FontDialogFont;
    // Watches the worker reading the message as MIME; a child of the window,
    // so a result that comes after the window is gone is never delivered.
    QFutureWatcher<std::shared_ptr<TMessageRead>> *Reading = nullptr;
    // The lines being copied for the worker, before it starts.
    struct TGathering;
    std::unique_ptr<TGathering> Gathering;
    bool MessageBuilt = false;
};
