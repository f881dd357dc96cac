#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A private Dovecot POP3 server for one test: its own configuration, one
// user and a Maildir under a short temporary directory, started by
// tests/support/dovecot.sh as a child process on 127.0.0.1 at a free port.
// The directory is removed again when the server object goes.
class TDovecotServer
{
public:
    // One message file in the Maildir.
    struct TStoredMessage
    {
        std::string File; // its name, flags included ("...:2,S" once seen)
        std::string Bytes;
    };

    explicit TDovecotServer(std::string user = "x", std::string password = "y");
    ~TDovecotServer();
    TDovecotServer(const TDovecotServer &) = delete;
    TDovecotServer &operator=(const TDovecotServer &) = delete;

    // Whether Dovecot and the start script are installed; tests skip without.
    static bool Available();

    // Puts a message with exactly these bytes into the Maildir. Messages are
    // numbered in the order they were added. Works before and after Start.
    void AddMessage(const std::string &bytes);

    // Starts Dovecot and waits until its port listens. False, with the
    // reason in ErrorText(), when it does not come up within ten seconds.
    bool Start();
    // Stops it (SIGTERM to its PID and the processes it started, then waits
    // for it). Safe to repeat.
    void Stop();
    bool Running() const { return Pid > 0; }

    uint16_t Port() const { return ListenPort; }
    const std::string &User() const { return UserName; }
    const std::string &Password() const { return UserPassword; }
    const std::string &Directory() const { return Root; }
    std::string MaildirPath() const;
    const std::string &ErrorText() const { return Error; }

    // Everything Dovecot has logged so far.
    std::string LogText() const;
    // The messages in cur/ and new/, in the order they were added.
    std::vector<TStoredMessage> Messages() const;

private:
    bool StartOnce(uint16_t port);
    bool IsListening() const;
    void ReapIfExited();

    std::string UserName;
    std::string UserPassword;
    std::string Root;
    std::string Error;
    uint16_t ListenPort = 0;
    pid_t Pid = 0;
    int AddedCount = 0;
};
