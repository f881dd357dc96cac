#include "session/AccountListModel.h"

#include <algorithm>

TAccountListModel::TAccountListModel(QObject *parent) : QAbstractListModel(parent) {}

void TAccountListModel::SetAccounts(const std::vector<TWatchedAccount> &accounts)
{
    std::vector<TRow> rows;
    for (const TWatchedAccount &account : accounts) {
        TRow row{account.Key(), account.Name, std::nullopt, -1};
        const auto old =
            std::find_if(Rows.begin(), Rows.end(), [&row](const TRow &kept) { return kept.Key == row.Key; });
        if (old != Rows.end()) {
            row.Last = old->Last;
            row.Messages = old->Messages;
        }
        rows.push_back(std::move(row));
    }
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
}

void TAccountListModel::CheckFinished(const std::string &key, const TCheckResult &result)
{
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (Rows[i].Key != key)
            continue;
        Rows[i].Last = result;
        if (Answered(result.Kind))
            Rows[i].Messages = result.Messages;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }
}

int TAccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

QString TAccountListModel::RowText(int row) const
{
    const TRow &entry = Rows.at(static_cast<size_t>(row));
    QString text = QString::fromStdString(entry.Name);
    if (entry.Messages >= 0) {
        text += QStringLiteral(": %1 messages").arg(entry.Messages);
        if (entry.Last && entry.Last->NewCount > 0)
            text += QStringLiteral(", %1 new").arg(entry.Last->NewCount);
    }
    return text;
}

QString TAccountListModel::ToolTip(int row) const
{
    const TRow &entry = Rows.at(static_cast<size_t>(row));
    if (!entry.Last)
        return QStringLiteral("Not checked yet");
    QString tip = QString::fromStdString(std::string(CheckKindText(entry.Last->Kind)));
    if (!Answered(entry.Last->Kind))
        tip += QStringLiteral(": ") + QString::fromStdString(entry.Last->Text);
    else if (!entry.Last->HasUidl)
        tip += QStringLiteral(" (the server has no UIDL: new mail is judged by the count)");
    return tip;
}

QVariant TAccountListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(Rows.size()))
        return {};
    const TRow &entry = Rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return RowText(index.row());
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return ToolTip(index.row());
    case MessagesRole:
        return entry.Messages;
    case NewRole:
        return entry.Last ? entry.Last->NewCount : 0;
    case OutcomeRole:
        return entry.Last ? static_cast<int>(entry.Last->Kind) : -1;
    case KeyRole:
        return QString::fromStdString(entry.Key);
    default:
        return {};
    }
}
