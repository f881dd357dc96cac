#include "platform/SeenStateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

TSeenStateFile::TSeenStateFile(QString fileName) : Path(std::move(fileName)) {}

QString TSeenStateFile::DefaultPath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + "/.local/state";
    return QDir::cleanPath(base + "/Pelorin/seen.json");
}

TSeenMessages TSeenStateFile::Load(std::string *problem) const
{
    TSeenMessages seen;
    QFile file(Path);
    if (!file.exists())
        return seen;
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = (Path + ": " + why + "; starting afresh").toStdString();
        return TSeenMessages();
    };
    if (file.size() > MaxFileSize)
        return fail(QStringLiteral("too large"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QStringLiteral("accounts")).isObject())
        return fail(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a state file"));
    const QJsonObject accounts = document.object().value(QStringLiteral("accounts")).toObject();
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        TSeenMessages::TSeen account;
        account.Count = std::max(0, entry.value(QStringLiteral("count")).toInt());
        account.HasUidl = entry.value(QStringLiteral("uidl")).toBool();
        for (const QJsonValue uid : entry.value(QStringLiteral("uids")).toArray()) {
            if (uid.isString())
                account.Uids.insert(uid.toString().toLatin1().toStdString());
        }
        seen.Set(it.key().toStdString(), std::move(account));
    }
    return seen;
}

bool TSeenStateFile::Save(const TSeenMessages &seen, std::string *problem) const
{
    QJsonObject accounts;
    for (const auto &[key, account] : seen.Accounts()) {
        QJsonArray uids;
        for (const std::string &uid : account.Uids)
            uids.append(QString::fromLatin1(uid.data(), static_cast<qsizetype>(uid.size())));
        accounts.insert(QString::fromStdString(key), QJsonObject{{QStringLiteral("count"), account.Count},
                                                                 {QStringLiteral("uidl"), account.HasUidl},
                                                                 {QStringLiteral("uids"), uids}});
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("accounts"), accounts}}).toJson();
    const QString folder = QFileInfo(Path).absolutePath();
    QSaveFile file(Path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        if (problem)
            *problem = ("Unable to write to " + Path + ": " + file.errorString()).toStdString();
        return false;
    }
    return true;
}
