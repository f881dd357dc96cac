#include "platform/ProviderFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr qint64 MaxFileSize = 1024 * 1024;

void AddFile(TProviderPresets &presets, const QString &path)
{
    const std::string name = QDir::toNativeSeparators(path).toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        presets.AddError(name + ": " + file.errorString().toStdString() + "; it is skipped");
        return;
    }
    if (file.size() > MaxFileSize) {
        presets.AddError(name + ": the file is over 1 MiB; it is skipped");
        return;
    }
    presets.AddFile(file.readAll().toStdString(), name);
}

} // namespace

QString TProviderFiles::InstalledFile()
{
    const QString program = QCoreApplication::applicationDirPath();
    QStringList candidates{program + QStringLiteral("/../share/pelorin/providers.ini")};
    candidates +=
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("pelorin/providers.ini"));
    candidates += program + QStringLiteral("/providers.ini");
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    return {};
}

QString TProviderFiles::UserFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Pelorin/providers");
}

TProviderPresets TProviderFiles::Load(const QString &installedFile, const QString &userFolder)
{
    TProviderPresets presets;
    if (installedFile.isEmpty())
        presets.AddError("The provider presets installed with Pelorin (share/pelorin/providers.ini) were not found");
    else
        AddFile(presets, installedFile);
    const QDir folder(userFolder);
    for (const QString &name : folder.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        AddFile(presets, folder.filePath(name));
    return presets;
}
