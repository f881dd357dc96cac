// The background check's dialogue: the same connection, commands, choice of
// sign-in and AUTH exchange as the window's session, and only commands that
// change nothing on the server (RFC 1939: STAT, UIDL, TOP, QUIT without DELE).
#include "session/MailboxCheck.h"

#include "decode/Exception.h"
#include "decode/HeaderFields.h"
#include "decode/TextUtils.h"
#include "sasl/ApopDigest.h"
#include "session/HeaderCharsets.h"
#include "session/LoginRefusal.h"
#include "session/SaslMechanismFor.h"
#include "session/ServerAddress.h"
#include "session/ServerReply.h"
#include "session/WinsockErrors.h"

#include <algorithm>

namespace {

// The header block of one TOP answer may take this much.
constexpr size_t MaxTopHeader = 256 * 1024;
// A mailbox that says it holds more is not listed.
constexpr int MaxMessages = 5'000'000;

// The first number after the status word: "+OK 3 1200" gives 3.
std::optional<int32_t> FirstNumber(const std::string &line)
{
    const size_t start = line.find(' ');
    if (start == std::string::npos)
        return std::nullopt;
    const std::string rest = line.substr(start + 1);
    return ParseInteger(rest.substr(0, rest.find(' ')));
}

std::string DecodedValue(const std::string &value)
{
    try {
        return THeaderCharsets().ToUtf8(DecodeHeaderSegmentsKeepingBroken(value));
    } catch (const Exception &) {
        return value;
    }
}

} // namespace

TMailboxCheck::TMailboxCheck(ISocketLayer &sockets, ICredentialsSource *credentials, TWatchedAccount account,
                             std::optional<std::set<std::string>> known, TFinished finished)
    : Sockets(sockets), Credentials(credentials), Watched(std::move(account)), Known(std::move(known)),
      Finished(std::move(finished)), Connection(sockets, *this)
{}

TMailboxCheck::~TMailboxCheck()
{
    Cancel();
}

void TMailboxCheck::Start()
{
    if (Connection.Startup() != 0) {
        Finish(TCheckKind::Failed, "The socket library did not start");
        return;
    }
    Started = true;
    const TAccount &account = Watched.Account;
    const TServerField field = SplitServerField(account.Server, account.Security == secTls ? "995" : "110");
    Host = field.Host;
    Port = field.Port;
    if (field.BadBrackets || !IsValidPort(Port) || Host.empty() || IsZeroPaddedQuad(Host)) {
        Finish(TCheckKind::Failed, "The server field is not a server: " + account.Server);
        return;
    }
    if (field.IPv6) {
        const auto address = ParseIPv6(Host);
        if (!address) {
            Finish(TCheckKind::Failed, "Invalid IPv6 address");
            return;
        }
        Host = AddressText(*address);
        Targets = {*address};
        StartConnect();
    } else if (IsDottedQuad(Host)) {
        Targets = {TInetAddress::FromIPv4(InetAddr(Host))};
        StartConnect();
    } else {
        Connection.StartLookup(Host);
    }
}

void TMailboxCheck::Tick()
{
    if (Done || !Started)
        return;
    ++IdleTicks;
    // An address that swallows the connect does not hold the next one back for long.
    if (Connecting && TargetIndex + 1 < Targets.size() && IdleTicks >= ConnectTryTicks) {
        ConnectNext(Winsock::WSAETIMEDOUT);
        return;
    }
    if (IdleTicks >= TimeoutTicks)
        Finish(TCheckKind::Timeout, Connection.IsOpen() ? "The server stopped answering" : "No answer from " + Host);
}

void TMailboxCheck::Cancel()
{
    if (Done)
        return;
    Done = true;
    Connection.CancelLookup();
    Connection.Close();
    Connection.Commands().Clear();
    if (Started)
        Connection.Cleanup();
}

std::string TMailboxCheck::HostPort() const
{
    return PinKey(Host, Port);
}

void TMailboxCheck::LookupFinished(int error)
{
    IdleTicks = 0;
    Targets = Connection.LookupAddresses();
    if (error != 0 || Targets.empty()) {
        const int code = error != 0 ? error : Winsock::WSANO_DATA;
        Finish(TCheckKind::Unreachable, std::to_string(code) + ": " + WinsockErrorName(code) + " (" + Host + ")");
        return;
    }
    StartConnect();
}

void TMailboxCheck::StartConnect()
{
    IdleTicks = 0;
    Connecting = true;
    const auto port = static_cast<uint16_t>(ParseInteger(Port).value_or(0));
    const auto pin = Watched.Account.Pins.find(HostPort());
    const TTlsRequest tls{Host, pin == Watched.Account.Pins.end() ? std::string() : pin->second};
    const int error =
        Connection.Open(Targets.at(TargetIndex), port, Watched.Account.Security == secTls ? &tls : nullptr);
    if (error != 0)
        ConnectNext(error);
}

void TMailboxCheck::ConnectNext(int error)
{
    if (TargetIndex + 1 < Targets.size()) {
        Connection.Close();
        ++TargetIndex;
        StartConnect();
        return;
    }
    Finish(TCheckKind::Unreachable, std::to_string(error) + ": " + WinsockErrorName(error) + " (" +
                                        HostPortText(AddressText(Targets.at(TargetIndex)), Port) + ")");
}

void TMailboxCheck::ConnectFinished(int error)
{
    Connecting = false;
    if (error == Winsock::WSA_TLS_HANDSHAKE || error == Winsock::WSA_TLS_CERTIFICATE) {
        FailTls(error);
        return;
    }
    if (error != 0) {
        ConnectNext(error);
        return;
    }
    TPop3Command greeting;
    greeting.Status = [this](const std::string &line, bool ok) { HandleGreeting(ok, line); };
    Connection.Commands().Submit(std::move(greeting));
    Connection.StartReading();
}

void TMailboxCheck::FailTls(int error)
{
    if (error != Winsock::WSA_TLS_CERTIFICATE) {
        Finish(TCheckKind::TlsRefused, "The TLS handshake failed");
        return;
    }
    const TCertificateInfo certificate = Connection.PeerCertificate();
    const std::string reason = certificate.Problems.empty() ? "verification failed" : certificate.Problems.front();
    if (Watched.Account.Pins.contains(HostPort()))
        Finish(TCheckKind::CertificateChanged, "The server's certificate changed: " + reason);
    else
        Finish(TCheckKind::CertificateUntrusted, "The server's certificate is not trusted: " + reason);
}

void TMailboxCheck::HandleGreeting(bool ok, const std::string &line)
{
    if (!ok) {
        Finish(TCheckKind::Failed, ServerReason(line, "The server refused the connection"));
        return;
    }
    Timestamp = ApopTimestamp(line);
    // What the server offers to sign in with decides the method.
    SendCapa();
}

void TMailboxCheck::SendCapa()
{
    Connection.Capabilities().Clear();
    TPop3Command capa;
    capa.Text = "capa";
    capa.MultiLine = true;
    capa.Status = [this](const std::string &line, bool ok) {
        if (!ok)
            CapaEnded(false, line);
    };
    capa.Data = [this](const std::string &line) {
        if (!Connection.Capabilities().Add(line))
            Finish(TCheckKind::Failed, "The server's capability list has no end");
    };
    capa.End = [this] { CapaEnded(true, {}); };
    Connection.Commands().Submit(std::move(capa));
}

void TMailboxCheck::CapaEnded(bool ok, const std::string &line)
{
    const TCapabilities &capabilities = Connection.Capabilities();
    // Before the login LOGIN-DELAY is the server's least; after it, this
    // user's (RFC 2449 section 6.5).
    if (const auto delay = capabilities.LoginDelay())
        Result.LoginDelaySeconds = static_cast<int>(std::clamp<long>(*delay, 0, 24 * 3600));
    if (LoggedIn) {
        SendStat();
        return;
    }
    if (Watched.Account.Security != secStartTls || Connection.Encrypted()) {
        ChooseAndStart();
        return;
    }
    if (!ok)
        Finish(TCheckKind::TlsRefused,
               "The server does not offer STARTTLS (CAPA refused: " + ServerReason(line, "no reason given") + ")");
    else if (!capabilities.Has("STLS"))
        Finish(TCheckKind::TlsRefused, "The server does not offer STARTTLS; choose TLS or another server");
    else
        SendStls();
}

void TMailboxCheck::SendStls()
{
    TPop3Command stls;
    stls.Text = "stls";
    stls.Status = [this](const std::string &reply, bool accepted) {
        if (!accepted) {
            Finish(TCheckKind::TlsRefused, ServerReason(reply, "The server refused STLS"));
            return;
        }
        const auto pin = Watched.Account.Pins.find(HostPort());
        Connection.StartTls({Host, pin == Watched.Account.Pins.end() ? std::string() : pin->second});
    };
    Connection.Commands().Submit(std::move(stls));
}

void TMailboxCheck::TlsStarted(int error)
{
    IdleTicks = 0;
    if (error != 0)
        FailTls(error);
    else
        SendCapa(); // the capabilities may differ over TLS (RFC 2595 section 4)
}

void TMailboxCheck::ChooseAndStart()
{
    Choice = ChooseLogin(Watched.Account, {Connection.Capabilities(), Timestamp, Connection.Encrypted()});
    // A method the user chose and the server lacks: the user must change it.
    if (Choice.Way == TLoginChoice::Refused) {
        Finish(TCheckKind::AuthRefused, Choice.Error);
        return;
    }
    if (!MaySendCredentials())
        return;
    switch (Choice.Way) {
    case TLoginChoice::Sasl:
        StartSasl(false);
        break;
    case TLoginChoice::Apop:
        AskPassword([this](const std::string &password) { SendApop(password); });
        break;
    case TLoginChoice::UserPass:
    case TLoginChoice::Refused:
        SendUser();
        break;
    }
}

bool TMailboxCheck::MaySendCredentials()
{
    if (Watched.Account.Security == secNone || Connection.Encrypted())
        return true;
    Finish(TCheckKind::TlsRefused, "The connection is not encrypted; the user name and password are not sent");
    return false;
}

void TMailboxCheck::AskPassword(std::function<void(const std::string &password)> use)
{
    if (!Credentials) {
        Finish(TCheckKind::NoPassword, "No password is saved for this account");
        return;
    }
    const std::weak_ptr<bool> alive = Alive;
    Credentials->RequestPassword(Watched.Account,
                                 [this, alive, use = std::move(use)](const std::optional<std::string> &password) {
                                     if (alive.expired() || Done)
                                         return;
                                     if (!password || password->empty())
                                         Finish(TCheckKind::NoPassword, "No password is saved for this account");
                                     else
                                         use(*password);
                                 });
}

void TMailboxCheck::SendUser()
{
    TPop3Command user;
    user.Text = "user " + Watched.Account.User;
    user.Status = [this](const std::string &line, bool ok) {
        if (!ok)
            Finish(TCheckKind::AuthRefused, ServerReason(line, "The server refused the user name"));
        else
            AskPassword([this](const std::string &password) { SendPass(password); });
    };
    Connection.Commands().Submit(std::move(user));
}

void TMailboxCheck::SendPass(const std::string &password)
{
    TPop3Command pass;
    pass.Text = "pass " + password;
    pass.Secret = true;
    pass.Status = [this](const std::string &line, bool ok) { PasswordAnswered(line, ok); };
    Connection.Commands().Submit(std::move(pass));
}

void TMailboxCheck::SendApop(const std::string &password)
{
    TPop3Command apop;
    apop.Text = "apop " + Watched.Account.User + " " + ApopDigest(Timestamp, password);
    apop.Secret = true;
    apop.Status = [this](const std::string &line, bool ok) { PasswordAnswered(line, ok); };
    Connection.Commands().Submit(std::move(apop));
}

void TMailboxCheck::PasswordAnswered(const std::string &line, bool ok)
{
    if (!ok) {
        Refused(line, ServerReason(line, "The server refused the password"));
        return;
    }
    LoggedIn = true;
    SendCapa();
}

void TMailboxCheck::StartSasl(bool renewToken)
{
    const std::string mechanism = Choice.Mechanism;
    const std::string &user = Watched.Account.User;
    auto run = [this](std::unique_ptr<ISaslMechanism> chosen) {
        Sasl.Start(std::move(chosen), [this](const TSaslLogin::TResult &result) { SaslEnded(result); });
    };
    if (!Choice.UsesToken()) {
        AskPassword([this, mechanism, user, run](const std::string &password) {
            run(PasswordMechanism(mechanism, user, password, ScramNonce));
        });
        return;
    }
    if (!Credentials) {
        Finish(TCheckKind::SignInNeeded, "Sign in to this account in Pelorin's window");
        return;
    }
    const std::weak_ptr<bool> alive = Alive;
    const auto port = static_cast<uint16_t>(ParseInteger(Port).value_or(0));
    Credentials->RequestTokenQuietly(
        Watched.Account, renewToken,
        [this, alive, mechanism, user, port, run](const ICredentialsSource::TToken &token) {
            if (alive.expired() || Done)
                return;
            // The source gives what it has without the user; a browser is
            // the window's to open.
            if (!token.AccessToken || token.AccessToken->empty()) {
                Finish(token.NeedsUser ? TCheckKind::SignInNeeded : TCheckKind::Failed,
                       token.Error.empty() ? std::string("No OAuth2 access token for this account") : token.Error);
                return;
            }
            run(TokenMechanism(mechanism, user, *token.AccessToken, Host, port));
        });
}

void TMailboxCheck::SaslEnded(const TSaslLogin::TResult &result)
{
    switch (result.Kind) {
    case TSaslLogin::TResult::Accepted:
        LoggedIn = true;
        SendCapa();
        return;
    case TSaslLogin::TResult::Cancelled:
        Finish(TCheckKind::Failed, result.Error);
        return;
    case TSaslLogin::TResult::Refused:
        break;
    }
    if (!Choice.UsesToken()) {
        Refused(result.Line, ServerReason(result.Line, "The server refused the password"));
        return;
    }
    // A token may have been revoked or have expired early: one renewed
    // token is tried before the account is stopped.
    if (!TokenRenewed && ResponseCode(result.Line) != "IN-USE") {
        TokenRenewed = true;
        StartSasl(true);
        return;
    }
    Refused(result.Line, RefusedTokenText(result.Line, result.ServerError));
}

void TMailboxCheck::Refused(const std::string &line, const std::string &text)
{
    const std::string code = ResponseCode(line);
    if (code == "IN-USE" || code == "LOGIN-DELAY" || code == "SYS/TEMP")
        Finish(TCheckKind::Failed, text);
    else
        Finish(TCheckKind::AuthRefused, text);
}

void TMailboxCheck::SubmitAuth(TPop3Command auth)
{
    Connection.Commands().Submit(std::move(auth));
}

void TMailboxCheck::AuthStepped()
{
    IdleTicks = 0;
}

void TMailboxCheck::Distrust(const std::string &reason)
{
    Finish(TCheckKind::Failed, reason);
}

void TMailboxCheck::SendStat()
{
    TPop3Command stat;
    stat.Text = "stat";
    stat.Status = [this](const std::string &line, bool ok) {
        const std::optional<int32_t> count = ok ? FirstNumber(line) : std::nullopt;
        if (!count || *count < 0 || *count > MaxMessages) {
            Finish(TCheckKind::Failed,
                   ok ? "The server's STAT answer makes no sense" : ServerReason(line, "The server refused STAT"));
            return;
        }
        Result.Messages = *count;
        if (*count == 0) {
            Result.HasUidl = true;
            SendQuit();
            return;
        }
        SendUidl();
    };
    Connection.Commands().Submit(std::move(stat));
}

void TMailboxCheck::SendUidl()
{
    TPop3Command uidl;
    uidl.Text = "uidl";
    uidl.MultiLine = true;
    uidl.Budget = (static_cast<size_t>(Result.Messages) + 1) * UidlLineBytes;
    uidl.Status = [this](const std::string &, bool ok) {
        // Without UIDL what is new is judged by the count (RFC 1939 section 7: optional).
        if (!ok)
            SendQuit();
    };
    uidl.Data = [this](const std::string &line) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos && blank + 1 < line.size())
            Result.Uids.push_back(line.substr(blank + 1));
    };
    uidl.End = [this] {
        Result.HasUidl = true;
        if (Watched.HeadersInNotifications && Known) {
            for (size_t i = Result.Uids.size(); i > 0 && TopNumbers.size() < 3; --i) {
                if (!Known->contains(Result.Uids[i - 1]))
                    TopNumbers.insert(TopNumbers.begin(), static_cast<int>(i));
            }
        }
        SendTop();
    };
    Connection.Commands().Submit(std::move(uidl));
}

void TMailboxCheck::SendTop()
{
    if (TopNumbers.empty()) {
        SendQuit();
        return;
    }
    const int number = TopNumbers.front();
    TopNumbers.erase(TopNumbers.begin());
    Reading = {Result.Uids.at(static_cast<size_t>(number - 1)), {}, {}};
    HeaderLines.clear();
    TPop3Command top;
    top.Text = "top " + std::to_string(number) + " 0";
    top.MultiLine = true;
    top.Budget = MaxTopHeader;
    top.Status = [this](const std::string &, bool ok) {
        if (!ok)
            SendTop();
    };
    top.Data = [this](const std::string &line) { HeaderLines.push_back(line); };
    top.End = [this] {
        THeaderFieldReader reader(FieldsNamed({"From", "Subject"}));
        auto take = [this](const std::optional<TMailHeaderField> &field) {
            if (!field)
                return;
            std::string &into = field->Name.size() == 4 ? Reading.From : Reading.Subject;
            if (into.empty())
                into = DecodedValue(field->Value);
        };
        for (const std::string &line : HeaderLines)
            take(reader.Feed(line));
        take(reader.Finish());
        Result.NewMessages.push_back(Reading);
        SendTop();
    };
    Connection.Commands().Submit(std::move(top));
}

void TMailboxCheck::SendQuit()
{
    Quitting = true;
    TPop3Command quit;
    quit.Text = "quit";
    quit.Status = [this](const std::string &, bool) { Finish(TCheckKind::NothingNew, "Checked"); };
    Connection.Commands().Submit(std::move(quit));
}

void TMailboxCheck::Finish(TCheckKind kind, const std::string &text)
{
    if (Reported)
        return;
    Reported = true;
    Cancel();
    Done = true;
    Result.Kind = kind;
    Result.Text = text;
    if (Finished)
        Finished(Result);
}

void TMailboxCheck::HandleLine(const std::string &line)
{
    if (!Connection.Commands().HandleLine(line))
        Finish(TCheckKind::Failed, "The server's answer is too long");
}

void TMailboxCheck::ConnectionClosed(int error)
{
    // Everything was read before QUIT: a close instead of its answer loses nothing.
    if (Quitting) {
        Finish(TCheckKind::NothingNew, "Checked");
        return;
    }
    Finish(TCheckKind::Failed, error != 0 ? std::to_string(error) + ": " + WinsockErrorName(error)
                                          : std::string("Connection closed by host"));
}

void TMailboxCheck::SocketFailed(int code)
{
    Finish(TCheckKind::Failed, std::to_string(code) + ": " + WinsockErrorName(code));
}

void TMailboxCheck::Activity(bool read)
{
    if (read)
        IdleTicks = 0;
}

size_t TMailboxCheck::ReplyRoom() const
{
    return Connection.Commands().ReplyRoom();
}

void TMailboxCheck::ReplyTooLong()
{
    Finish(TCheckKind::Failed, "The server's answer is too long");
}

void TMailboxCheck::UncaughtError(const std::string &message)
{
    Finish(TCheckKind::Failed, message);
}
