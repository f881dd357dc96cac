#include "session/MessageFile.h"

#include <QString>

TMessageFile::TMessageFile(const std::string &path) : File(QString::fromStdString(path)) {}

bool TMessageFile::Open()
{
    if (File.open(QIODevice::WriteOnly))
        return true;
    Fail();
    return false;
}

void TMessageFile::Fail()
{
    if (FError.empty())
        FError = File.errorString().toStdString();
}

void TMessageFile::WriteLine(const std::string &line)
{
    if (!FError.empty() || !File.isOpen())
        return;
    if (File.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()) ||
        File.write("\r\n", 2) != 2) {
        Fail();
        File.cancelWriting();
        return;
    }
    FWritten += static_cast<int64_t>(line.size()) + 2;
}

bool TMessageFile::Commit()
{
    if (!FError.empty() || !File.isOpen()) {
        Cancel();
        return false;
    }
    if (File.commit())
        return true;
    Fail();
    return false;
}

void TMessageFile::Cancel()
{
    if (File.isOpen()) {
        File.cancelWriting();
        File.commit(); // closes it; cancelled, it replaces nothing
    }
}
