#include "platform/KeychainVault.h"

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

TVaultAnswer AnswerOf(QKeychain::Job *job)
{
    TVaultAnswer answer;
    switch (job->error()) {
    case QKeychain::NoError:
        answer.Status = vsDone;
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            answer.Password = read->binaryData().toStdString();
        break;
    case QKeychain::EntryNotFound:
        answer.Status = vsNotFound;
        break;
    default:
        answer.Status = vsFailed;
        answer.Reason = job->errorString().toStdString();
        break;
    }
    return answer;
}

// The job deletes itself once it has answered. It must never be deleted
// earlier: the keyring library calls back into it.
void Run(QKeychain::Job *job, const QString &key, const QObject *context, IPasswordVault::TAnswered answered)
{
    job->setAutoDelete(true);
    // Our own fallback is the scrambled form in the settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answered = std::move(answered)](QKeychain::Job *done) { answered(AnswerOf(done)); });
    job->start();
}

} // namespace

TKeychainVault::TKeychainVault(QString service) : Service(std::move(service)) {}

void TKeychainVault::Read(const QString &key, const QObject *context, TAnswered answered)
{
    Run(new QKeychain::ReadPasswordJob(Service), key, context, std::move(answered));
}

void TKeychainVault::Write(const QString &key, const std::string &password, const QObject *context, TAnswered answered)
{
    auto *job = new QKeychain::WritePasswordJob(Service);
    // As text, so that other keyring tools show it; the field's text is UTF-8.
    job->setTextData(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    Run(job, key, context, std::move(answered));
}

void TKeychainVault::Remove(const QString &key, const QObject *context, TAnswered answered)
{
    Run(new QKeychain::DeletePasswordJob(Service), key, context, std::move(answered));
}
