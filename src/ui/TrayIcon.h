#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class TAccountListModel;
class TCheckScheduler;
class TFormMain;

// The icon in the desktop's tray, where there is one: the count of new
// mail in its tooltip, and a menu to check every account now, to open the
// window and to quit. While it is there, closing the window hides it.
class TTrayIcon : public QObject
{
    Q_OBJECT

public:
    TTrayIcon(TFormMain &form, TCheckScheduler &scheduler, QObject *parent = nullptr);
    ~TTrayIcon() override;

    // "Pelorin: 3 new messages", or "Pelorin: no new mail".
    static QString ToolTip(const TAccountListModel &accounts);

private:
    void ShowCount();
    void OpenForm();

    TFormMain &Form;
    QMenu *Menu = nullptr;
    QSystemTrayIcon Icon;
};
