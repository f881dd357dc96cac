#pragma once

#include "platform/PasswordVault.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

// A keyring in memory. It answers on the next pass of the event loop, or,
// while Holding, only when the test calls Release; with Failing set every
// job fails as a keyring that is not running would. Jobs lists what was
// asked of it: "read alice@host", "write alice@host", "remove alice@host".
class TFakeVault : public IPasswordVault
{
public:
    void Read(const QString &key, const QObject *context, TAnswered answered) override
    {
        Start({"read", key, {}, context, std::move(answered)});
    }
    void Write(const QString &key, const std::string &password, const QObject *context, TAnswered answered) override
    {
        Start({"write", key, password, context, std::move(answered)});
    }
    void Remove(const QString &key, const QObject *context, TAnswered answered) override
    {
        Start({"remove", key, {}, context, std::move(answered)});
    }

    // Answers every held job, in the order they came.
    void Release()
    {
        std::vector<TJob> held = std::move(Held);
        Held.clear();
        for (TJob &job : held)
            Finish(job);
    }

    std::map<QString, std::string> Entries;
    std::vector<std::string> Jobs;
    bool Failing = false;
    bool Holding = false;

private:
    struct TJob
    {
        std::string Kind;
        QString Key;
        std::string Password;
        QPointer<const QObject> Context;
        TAnswered Answered;
    };

    void Start(TJob job)
    {
        Jobs.push_back(job.Kind + " " + job.Key.toStdString());
        if (Holding) {
            Held.push_back(std::move(job));
            return;
        }
        QTimer::singleShot(0, job.Context.data(), [this, job] { Finish(job); });
    }

    void Finish(const TJob &job)
    {
        if (!job.Context)
            return;
        TVaultAnswer answer;
        if (Failing) {
            answer.Reason = "The name org.freedesktop.secrets was not provided by any .service files";
        } else if (job.Kind == "write") {
            Entries[job.Key] = job.Password;
            answer.Status = vsDone;
        } else if (const auto found = Entries.find(job.Key); found == Entries.end()) {
            answer.Status = vsNotFound;
        } else {
            answer.Status = vsDone;
            if (job.Kind == "read")
                answer.Password = found->second;
            else
                Entries.erase(found);
        }
        job.Answered(answer);
    }

    std::vector<TJob> Held;
};
