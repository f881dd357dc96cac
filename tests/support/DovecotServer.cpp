#include "support/DovecotServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Dovecot never serves mail to root: as root the mail belongs to `mail`.
constexpr uid_t MailUid = 8;
constexpr gid_t MailGid = 8;

std::string SupportDirectory()
{
    if (const char *dir = std::getenv("PELORIN_TEST_SUPPORT"); dir && *dir)
        return dir;
#ifdef PELORIN_TEST_SUPPORT_DIR
    return PELORIN_TEST_SUPPORT_DIR;
#else
    return "tests/support";
#endif
}

std::string ScriptPath()
{
    return SupportDirectory() + "/dovecot.sh";
}

std::string DovecotPath()
{
    for (const char *path : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"}) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return {};
}

bool InPath(const std::string &command)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + command).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void GiveToMailUser(const fs::path &path)
{
    if (geteuid() == 0 && chown(path.c_str(), MailUid, MailGid) != 0)
        std::perror(path.c_str());
}

// A port nobody listens on now. Another process may take it before Dovecot
// does; Start then tries again with another.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Two different ports nobody listens on now.
std::pair<uint16_t, uint16_t> FreePorts()
{
    const uint16_t first = FreePort();
    for (int attempt = 0; attempt < 10; attempt++) {
        if (const uint16_t second = FreePort(); second != first)
            return {first, second};
    }
    return {first, 0};
}

// Starts `bash dovecot.sh ARGUMENTS...` in a process group of its own, its
// output going to the file output. The PID, or -1 with errno set.
pid_t SpawnScript(const std::vector<std::string> &arguments, const std::string &output)
{
    const std::string script = ScriptPath();
    std::vector<const char *> argv{"bash", script.c_str()};
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec. The script
        // (Dovecot, once it replaces itself) gets a process group of its
        // own, for Stop; a test binary that dies takes its server with it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execv("/bin/bash", const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    return pid;
}

} // namespace

TDovecotServer::TDovecotServer(std::string user, std::string password, TTls tls)
    : UserName(std::move(user)), UserPassword(std::move(password)), TlsMode(tls)
{
    // Short, because Dovecot's Unix sockets live below it (108 bytes at most).
    char pattern[] = "/tmp/pdXXXXXX";
    if (!mkdtemp(pattern)) {
        Error = std::string("cannot create a temporary directory: ") + std::strerror(errno);
        return;
    }
    Root = pattern;
    chmod(Root.c_str(), 0755);
    const fs::path home = fs::path(Root) / "home";
    for (const fs::path &dir :
         {home, home / "Maildir", home / "Maildir" / "cur", home / "Maildir" / "new", home / "Maildir" / "tmp"}) {
        fs::create_directory(dir);
        GiveToMailUser(dir);
    }
}

TDovecotServer::~TDovecotServer()
{
    Stop();
    if (!Root.empty()) {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
}

bool TDovecotServer::Available()
{
    return !DovecotPath().empty() && access(ScriptPath().c_str(), R_OK) == 0;
}

bool TDovecotServer::TlsAvailable()
{
    return Available() && InPath("openssl");
}

std::string TDovecotServer::MaildirPath() const
{
    return Root + "/home/Maildir";
}

void TDovecotServer::AddMessage(const std::string &bytes)
{
    // Dovecot numbers new mail in the order of the file names, so the names
    // count up; written in tmp/ and moved, as a Maildir delivery is.
    ++AddedCount;
    char name[64];
    std::snprintf(name, sizeof name, "%d.M%06dP%d.pelorin", 1000000000 + AddedCount, AddedCount,
                  static_cast<int>(getpid()));
    const fs::path maildir = MaildirPath();
    const fs::path temporary = maildir / "tmp" / name;
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    GiveToMailUser(temporary);
    fs::rename(temporary, maildir / "new" / name);
}

bool TDovecotServer::Start()
{
    if (Running())
        return true;
    if (Root.empty())
        return false;
    if (!Available()) {
        Error = "dovecot or " + ScriptPath() + " not found";
        return false;
    }
    const bool tls = TlsMode == TTls::Tls;
    if (tls && !fs::exists(ServerCertificatePath()) && !IssueCertificate(Names))
        return false;
    for (int attempt = 0; attempt < 5; attempt++) {
        // The ports of the last run first: a client that remembers what it
        // saw at an address finds the restarted server there.
        auto [port, tlsPort] = FreePorts();
        if (attempt == 0 && ListenPort != 0 && (!tls || TlsListenPort != 0))
            std::tie(port, tlsPort) = std::pair(ListenPort, TlsListenPort);
        if (StartOnce(port, tls ? tlsPort : 0))
            return true;
        if (Error.find("Address already in use") == std::string::npos)
            return false;
    }
    return false;
}

bool TDovecotServer::StartOnce(uint16_t port, uint16_t tlsPort)
{
    const bool tls = TlsMode == TTls::Tls;
    if (port == 0 || (tls && tlsPort == 0)) {
        Error = "no free port";
        return false;
    }
    const std::string output = Root + "/dovecot.out";
    std::vector<std::string> arguments;
    if (tls)
        arguments = {"--tls", std::to_string(tlsPort)};
    std::string listen;
    for (const std::string &address : ListenAddresses)
        listen += (listen.empty() ? "" : ",") + address;
    arguments.insert(arguments.end(), {"--listen", listen, "--mechanisms", Mechanisms});
    if (!Introspection.empty())
        arguments.insert(arguments.end(), {"--oauth2", Introspection});
    arguments.insert(arguments.end(), {Root, std::to_string(port), UserName, UserPassword});
    const pid_t pid = SpawnScript(arguments, output);
    if (pid < 0) {
        Error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    Pid = pid;
    ListenPort = port;
    if (tls)
        TlsListenPort = tlsPort;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        ReapIfExited();
        if (!Running())
            break;
        if (IsListening(port) && (!tls || IsListening(tlsPort)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool exited = !Running();
    Stop();
    Error = (exited ? "dovecot exited at start-up:\n" : "dovecot did not listen within 10 s:\n") + ReadFile(output) +
            LogText();
    return false;
}

std::string TDovecotServer::CaCertificatePath() const
{
    return Root + "/tls/ca.pem";
}

std::string TDovecotServer::ServerCertificatePath() const
{
    return Root + "/tls/server.pem";
}

bool TDovecotServer::SetCertificateNames(std::vector<std::string> names)
{
    if (!IssueCertificate(names))
        return false;
    Names = std::move(names);
    return true;
}

bool TDovecotServer::RenewCertificate()
{
    return IssueCertificate(Names);
}

bool TDovecotServer::IssueCertificate(const std::vector<std::string> &names)
{
    if (Root.empty())
        return false;
    if (!TlsAvailable()) {
        Error = "dovecot, openssl or " + ScriptPath() + " not found";
        return false;
    }
    const std::string output = Root + "/certificate.out";
    std::vector<std::string> arguments{"--certificate", Root};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const pid_t pid = SpawnScript(arguments, output);
    if (pid < 0) {
        Error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    Error = "cannot make the certificates:\n" + ReadFile(output);
    return false;
}

// Read from the kernel's socket tables, so that the check does not show up
// as a client session in Dovecot's log.
bool TDovecotServer::IsListening(uint16_t port) const
{
    for (const std::string &text : ListenAddresses) {
        // The tables print an address as 32-bit words in host byte order.
        unsigned char bytes[16];
        const bool v6 = text.find(':') != std::string::npos;
        if (inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), bytes) != 1)
            return false;
        std::string local;
        char hex[3];
        for (size_t word = 0; word < (v6 ? 4u : 1u); ++word) {
            for (size_t i = 4; i-- > 0;) {
                std::snprintf(hex, sizeof hex, "%02X", bytes[4 * word + i]);
                local += hex;
            }
        }
        char portText[8];
        std::snprintf(portText, sizeof portText, ":%04X", port);
        local += portText;
        std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        bool found = false;
        if (!table) {
            // No socket table: try a connection instead.
            sockaddr_storage address{};
            socklen_t length;
            if (v6) {
                auto &in6 = reinterpret_cast<sockaddr_in6 &>(address);
                in6.sin6_family = AF_INET6;
                std::memcpy(&in6.sin6_addr, bytes, 16);
                in6.sin6_port = htons(port);
                length = sizeof in6;
            } else {
                auto &in4 = reinterpret_cast<sockaddr_in &>(address);
                in4.sin_family = AF_INET;
                std::memcpy(&in4.sin_addr, bytes, 4);
                in4.sin_port = htons(port);
                length = sizeof in4;
            }
            const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            found = connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
            close(fd);
        }
        std::string line;
        while (!found && std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, state;
            fields >> slot >> localAddress >> remoteAddress >> state;
            found = localAddress == local && state == "0A";
        }
        if (!found)
            return false;
    }
    return true;
}

void TDovecotServer::ReapIfExited()
{
    if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == Pid)
        Pid = 0;
}

void TDovecotServer::Stop()
{
    if (Pid <= 0)
        return;
    // The whole group at once: told alone, the master waits about a second
    // for its helper processes to go; together they all end in milliseconds.
    kill(-Pid, SIGTERM);
    while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Pid = 0;
    // Login processes that outlive the master a moment still hold the
    // listening sockets: a restart on the same ports must not take them for
    // the new server's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((IsListening(ListenPort) || (TlsPort() != 0 && IsListening(TlsPort()))) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::string TDovecotServer::LogText() const
{
    return Root.empty() ? std::string() : ReadFile(fs::path(Root) / "dovecot.log");
}

std::vector<TDovecotServer::TStoredMessage> TDovecotServer::Messages() const
{
    std::vector<TStoredMessage> messages;
    for (const char *folder : {"cur", "new"}) {
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(MaildirPath()) / folder, error)) {
            if (entry.is_regular_file())
                messages.push_back({entry.path().filename().string(), ReadFile(entry.path())});
        }
    }
    // The base name (before ":2,flags") carries the order of adding.
    const auto base = [](const std::string &file) { return file.substr(0, file.find(':')); };
    std::sort(messages.begin(), messages.end(),
              [&base](const TStoredMessage &a, const TStoredMessage &b) { return base(a.File) < base(b.File); });
    return messages;
}
