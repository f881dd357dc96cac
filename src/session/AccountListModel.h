#pragma once

#include "session/CheckResult.h"
#include "session/WatchedAccount.h"

#include <QAbstractListModel>

#include <optional>
#include <string>
#include <vector>

// The watched accounts as a list shows them: each one's name, its count of
// messages and of new ones, and how its last check ended. The scheduler's
// checkFinished fills it; the window only shows it.
class TAccountListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum TRole {
        MessagesRole = Qt::UserRole + 1, // int, -1 before the first answer
        NewRole,                         // int
        OutcomeRole,                     // int (TCheckKind), -1 before the first check
        KeyRole,                         // QString, the account's key
    };

    explicit TAccountListModel(QObject *parent = nullptr);

    // A new list; the results of accounts kept from before stay.
    void SetAccounts(const std::vector<TWatchedAccount> &accounts);
    void CheckFinished(const std::string &key, const TCheckResult &result);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // "Work: 12 messages, 2 new", as the display and screen readers get it.
    QString RowText(int row) const;
    // The outcome in words, and that the server has no UIDL when it has none.
    QString ToolTip(int row) const;

private:
    struct TRow
    {
        std::string Key;
        std::string Name;
        std::optional<TCheckResult> Last;
        // The count of the last answered check.
        int Messages = -1;
    };
    std::vector<TRow> Rows;
};
