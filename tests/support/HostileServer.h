#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The misbehaving POP3 server of tests/support/hostile_pop3.py, run for one
// test as a child process on 127.0.0.1 at a free port (the script binds
// port 0 and prints it). It records every command line it reads, and
// "# closed" when a connection ends.
class THostileServer
{
public:
    // scenario names one kind of bad behaviour (see the script); drip is
    // the pause in seconds between the bytes of a dripped reply.
    explicit THostileServer(std::string scenario, double drip = 0.5);
    ~THostileServer();
    THostileServer(const THostileServer &) = delete;
    THostileServer &operator=(const THostileServer &) = delete;

    // Whether python3 and the script are there; tests skip without.
    static bool Available();

    // Starts the script and reads its port. False, with the reason in
    // ErrorText(), when it does not say one within a minute (a loaded
    // machine takes seconds to start Python).
    bool Start();
    // SIGTERM to its PID, then waits for it. Safe to repeat.
    void Stop();

    uint16_t Port() const { return ListenPort; }
    const std::string &ErrorText() const { return Error; }

    // The lines recorded so far, oldest first.
    std::vector<std::string> Record() const;
    // The command lines of the record, without the "# closed" marks.
    std::vector<std::string> Commands() const;
    // A connection has ended on the server's side of it.
    bool ConnectionEnded() const;

private:
    std::string Scenario;
    double Drip;
    std::string Directory;
    std::string RecordPath;
    std::string Error;
    uint16_t ListenPort = 0;
    pid_t Pid = 0;
};
