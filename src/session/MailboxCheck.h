#pragma once

#include "session/CheckResult.h"
#include "session/Connection.h"
#include "session/CredentialsSource.h"
#include "session/LoginChoice.h"
#include "session/SaslChannel.h"
#include "session/SaslLogin.h"
#include "session/WatchedAccount.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A look into one account's mailbox on a connection of its own, with no
// window: connect, CAPA (RFC 2449), STLS when the account asks for it (RFC
// 2595) and CAPA again over TLS, the sign-in the window's login would
// choose (USER and PASS of RFC 1939 section 7, AUTH of RFC 5034 with the
// same exchange, APOP), CAPA for the user's LOGIN-DELAY, STAT, UIDL, TOP n
// 0 for the headers of up to three new messages when the account wants
// them, and QUIT. Nothing is ever deleted, and no browser is opened: an
// OAuth2 account without a token to be had ends as needing the user.
//
//   greeting +OK -> CAPA -> STLS (STARTTLS) -> handshake -> CAPA -> the choice
//   USER -> PASS | AUTH ... | APOP  (a refused token: renewed once)
//   +OK -> CAPA -> STAT -> UIDL (-ERR: judged by the count) -> TOP ... -> QUIT
//   any -ERR before STAT, a close, a silence of TimeoutTicks: the check ends
class TMailboxCheck : private IConnectionEvents, private ISaslChannel
{
public:
    using TFinished = std::function<void(const TCheckResult &result)>;

    // known: the ids seen at the last check, to tell which headers to read;
    // nothing for a first check. finished is called once, from the event
    // loop; the check may be destroyed after it returns, not within it.
    TMailboxCheck(ISocketLayer &sockets, ICredentialsSource *credentials, TWatchedAccount account,
                  std::optional<std::set<std::string>> known, TFinished finished);
    ~TMailboxCheck() override;
    TMailboxCheck(const TMailboxCheck &) = delete;
    TMailboxCheck &operator=(const TMailboxCheck &) = delete;

    void Start();
    // One tick of the scheduler's timer; a server silent for TimeoutTicks
    // ends the check.
    void Tick();
    // Ends the check without a result.
    void Cancel();
    bool Running() const { return !Done; }
    // The client nonce of every SCRAM exchange, for a test that replays a
    // known one; empty (the default) makes a random nonce.
    void SetScramNonce(std::string nonce) { ScramNonce = std::move(nonce); }
    const TWatchedAccount &Account() const { return Watched; }

    static constexpr int TimeoutTicks = 60;
    // A connect with further addresses after it is given up after this many.
    static constexpr int ConnectTryTicks = 10;
    // A UIDL line is a number, a blank and an id of up to 70 characters
    // (RFC 1939 section 7), and its CR LF.
    static constexpr size_t UidlLineBytes = 84;

private:
    void StartConnect();
    void ConnectNext(int error);
    void HandleGreeting(bool ok, const std::string &line);
    // CAPA before the login (and again over TLS), then after it.
    void SendCapa();
    void CapaEnded(bool ok, const std::string &line);
    void SendStls();
    void ChooseAndStart();
    // Credentials may go out: the connection is encrypted, or the user
    // chose no security. Otherwise the check ends.
    bool MaySendCredentials();
    // Asks the credentials source for the password; use runs with it
    // unless the check ended meanwhile.
    void AskPassword(std::function<void(const std::string &password)> use);
    void SendUser();
    void SendPass(const std::string &password);
    void SendApop(const std::string &password);
    // The answer to PASS or APOP.
    void PasswordAnswered(const std::string &line, bool ok);
    void StartSasl(bool renewToken);
    void SaslEnded(const TSaslLogin::TResult &result);
    // The sign-in was refused with line: a busy mailbox or a server in
    // trouble is no wrong password (RFC 2449 section 8).
    void Refused(const std::string &line, const std::string &text);
    void SendStat();
    void SendUidl();
    void SendTop();
    void SendQuit();
    void Finish(TCheckKind kind, const std::string &text);
    void FailTls(int error);
    std::string HostPort() const;

    void LookupFinished(int error) override;
    void ConnectFinished(int error) override;
    void HandleLine(const std::string &line) override;
    void TlsStarted(int error) override;
    void ConnectionClosed(int error) override;
    void SocketFailed(int code) override;
    void Activity(bool read) override;
    size_t ReplyRoom() const override;
    void ReplyTooLong() override;
    void UncaughtError(const std::string &message) override;

    void SubmitAuth(TPop3Command auth) override;
    void AuthStepped() override;
    void Distrust(const std::string &reason) override;

    ISocketLayer &Sockets;
    ICredentialsSource *Credentials;
    TWatchedAccount Watched;
    std::optional<std::set<std::string>> Known;
    TFinished Finished;
    TConnection Connection;
    bool Started = false;
    bool Done = false;
    bool Reported = false;
    bool Quitting = false;
    bool Connecting = false;
    int IdleTicks = 0;
    // The login is done: the next CAPA is the user's.
    bool LoggedIn = false;
    TLoginChoice Choice;
    TSaslLogin Sasl{static_cast<ISaslChannel &>(*this)};
    bool TokenRenewed = false;
    // The greeting's APOP timestamp, or empty.
    std::string Timestamp;
    std::string ScramNonce;
    std::string Host;
    std::string Port;
    std::vector<TInetAddress> Targets;
    size_t TargetIndex = 0;
    // The numbers whose headers are read, and the one being read.
    std::vector<int> TopNumbers;
    TNewMessage Reading;
    std::vector<std::string> HeaderLines;
    TCheckResult Result;
    // Dropped with the check, so that a late password finds nobody.
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};
