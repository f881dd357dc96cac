#include "ui/TrayIcon.h"

#include "session/CheckScheduler.h"
#include "ui/FormMain.h"

#include <QAction>
#include <QMenu>

TTrayIcon::TTrayIcon(TFormMain &form, TCheckScheduler &scheduler, QObject *parent)
    : QObject(parent), Form(form), Menu(new QMenu)
{
    Icon.setIcon(Form.windowIcon());
    Menu->setObjectName(QStringLiteral("TrayMenu"));
    connect(Menu->addAction(QStringLiteral("Check all now")), &QAction::triggered, &scheduler,
            &TCheckScheduler::CheckAllNow);
    connect(Menu->addAction(QStringLiteral("Open Pelorin")), &QAction::triggered, this, &TTrayIcon::OpenForm);
    connect(Menu->addAction(QStringLiteral("Quit")), &QAction::triggered, &Form, &TFormMain::Quit);
    Icon.setContextMenu(Menu);
    connect(&Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            OpenForm();
    });
    const TAccountListModel &accounts = Form.AccountList();
    connect(&accounts, &TAccountListModel::dataChanged, this, &TTrayIcon::ShowCount);
    connect(&accounts, &TAccountListModel::modelReset, this, &TTrayIcon::ShowCount);
    connect(&accounts, &TAccountListModel::rowsInserted, this, &TTrayIcon::ShowCount);
    connect(&accounts, &TAccountListModel::rowsRemoved, this, &TTrayIcon::ShowCount);
    ShowCount();
    Icon.show();
    Form.SetHideOnClose(true);
}

TTrayIcon::~TTrayIcon()
{
    Form.SetHideOnClose(false);
    delete Menu;
}

QString TTrayIcon::ToolTip(const TAccountListModel &accounts)
{
    int fresh = 0;
    for (int row = 0; row < accounts.rowCount(); ++row)
        fresh += accounts.data(accounts.index(row), TAccountListModel::NewRole).toInt();
    if (fresh == 0)
        return QStringLiteral("Pelorin: no new mail");
    return QStringLiteral("Pelorin: %1 new message%2").arg(fresh).arg(fresh == 1 ? "" : "s");
}

void TTrayIcon::ShowCount()
{
    Icon.setToolTip(ToolTip(Form.AccountList()));
}

void TTrayIcon::OpenForm()
{
    Form.showNormal();
    Form.raise();
    Form.activateWindow();
}
