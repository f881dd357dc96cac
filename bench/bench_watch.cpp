// Watching accounts for an hour: 10 accounts (each on a private Dovecot of
// its own) checked every minute, the hour run in seconds by a clock that
// moves a minute per round. Prints the resident memory and the CPU time
// used after every 10 minutes of checks, so that growth shows; the last
// line is the same as JSON, for bench/run.py.
//
//   bench_watch [accounts=10] [minutes=60] [report every=10 minutes]
#include "DovecotServer.h"
#include "ProcessStatus.h"
#include "WaitUntil.h"

#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "session/CheckScheduler.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class TPassword : public ICredentialsSource
{
public:
    void RequestPassword(const TAccount &, TAnswered answered) override { answered(std::string("bench")); }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int accounts = argc > 1 ? std::stoi(argv[1]) : 10;
    const int minutes = argc > 2 ? std::stoi(argv[2]) : 60;
    const int every = argc > 3 ? std::max(1, std::stoi(argv[3])) : 10;
    if (!TDovecotServer::Available()) {
        std::fprintf(stderr, "bench_watch: Dovecot is not installed\n");
        return 1;
    }
    std::vector<std::unique_ptr<TDovecotServer>> servers;
    std::vector<TWatchedAccount> watched;
    for (int i = 0; i < accounts; ++i) {
        auto server = std::make_unique<TDovecotServer>("bench", "bench");
        for (int m = 0; m < 20; ++m)
            server->AddMessage("From: a@example.org\nSubject: " + std::to_string(m) + "\n\nbody\n");
        if (!server->Start()) {
            std::fprintf(stderr, "bench_watch: %s\n", server->ErrorText().c_str());
            return 1;
        }
        TWatchedAccount account;
        account.Name = "account " + std::to_string(i + 1);
        account.Account.User = "bench";
        account.Account.Server = "127.0.0.1:" + std::to_string(server->Port());
        account.Account.Security = secNone;
        account.CheckMinutes = 1;
        account.HeadersInNotifications = true;
        watched.push_back(account);
        servers.push_back(std::move(server));
    }

    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TPassword password;
    auto now = std::chrono::steady_clock::now();
    TCheckScheduler scheduler(sockets, &password, timer, [&now] { return now; });
    int checks = 0;
    int answered = 0;
    QObject::connect(&scheduler, &TCheckScheduler::checkFinished, [&](const std::string &, const TCheckResult &r) {
        ++checks;
        answered += Answered(r.Kind) ? 1 : 0;
    });
    sockets.Startup();
    scheduler.SetAccounts(watched);

    std::printf("accounts %d, checked every minute for %d minutes (a minute a round)\n", accounts, minutes);
    std::printf("%8s %8s %10s %10s %12s\n", "minute", "checks", "answered", "RSS KiB", "CPU s");
    const auto wall = std::chrono::steady_clock::now();
    // The checks' CPU time, without that of starting up.
    const double cpuBefore = CpuSeconds();
    std::string rows;
    for (int minute = 0; minute <= minutes; ++minute) {
        scheduler.Tick();
        if (!WaitUntil([&] { return scheduler.Running() == 0; }, 30000)) {
            std::fprintf(stderr, "bench_watch: the checks of minute %d did not end\n", minute);
            return 1;
        }
        // A new message now and then, so that some checks find something.
        if (minute % 7 == 3)
            servers[static_cast<size_t>(minute) % servers.size()]->AddMessage("Subject: new\n\nbody\n");
        if (minute % every == 0 || minute == minutes) {
            const long resident = ResidentKiB();
            const double cpu = CpuSeconds();
            std::printf("%8d %8d %10d %10ld %12.2f\n", minute, checks, answered, resident, cpu);
            char row[96];
            std::snprintf(row, sizeof row, "%s[%d, %d, %ld, %.3f]", rows.empty() ? "" : ", ", minute, checks, resident,
                          cpu);
            rows += row;
        }
        now += std::chrono::minutes(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double checksCpu = CpuSeconds() - cpuBefore;
    std::printf("%d checks in %.1f s of real time, %.2f ms CPU each\n", checks, seconds,
                checks ? checksCpu * 1000 / checks : 0.0);
    std::printf("{\"accounts\": %d, \"minutes\": %d, \"checks\": %d, \"answered\": %d, \"wall_s\": %.3f, "
                "\"cpu_s\": %.3f, \"rows\": [%s]}\n",
                accounts, minutes, checks, answered, seconds, checksCpu, rows.c_str());
    sockets.Cleanup();
    return answered == checks ? 0 : 1;
}
