#include "support/PrivateKeyring.h"

#include "support/GlibBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartMilliseconds = 10000;

// The keyring library's connection lives as long as the process does.
bool ProcessTaken = false;
std::optional<QByteArray> OldAddress;

bool InPath(const char *command)
{
    return !QStandardPaths::findExecutable(QLatin1String(command)).isEmpty();
}

// A session bus that only routes: no service can be started through it, so
// nothing reaches for the real keyring of whoever runs the tests.
QByteArray BusConfig(const QString &dir)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
           dir.toUtf8() +
           "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

// Starts a program as a child that dies with this process. stdinFd and
// addressFd (as fd 3) are handed over when not -1; output goes to logPath.
pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int stdinFd, int addressFd,
            const std::string &logPath)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (stdinFd >= 0)
        dup2(stdinFd, 0);
    else if (const int null = open("/dev/null", O_RDONLY); null >= 0)
        dup2(null, 0);
    if (addressFd >= 0)
        dup2(addressFd, 3);
    if (const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600); log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    for (const std::string &setting : env)
        putenv(const_cast<char *>(setting.c_str()));
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void StopChild(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

} // namespace

TPrivateKeyring::TPrivateKeyring(TKind kind) : Kind(kind) {}

TPrivateKeyring::~TPrivateKeyring()
{
    Stop();
}

bool TPrivateKeyring::Available()
{
    return InPath("dbus-daemon") && InPath("gnome-keyring-daemon") && InPath("secret-tool");
}

bool TPrivateKeyring::Start()
{
    if (ProcessTaken) {
        Error = "a private keyring works once per process: run each test in a process of its own";
        return false;
    }
    if (!Dir.isValid()) {
        Error = "no temporary folder";
        return false;
    }
    ProcessTaken = true;
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        OldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (Kind == TKind::NoBus) {
        Address = "unix:path=" + Dir.filePath(QStringLiteral("no-bus")).toStdString();
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(Address));
        return true;
    }
    if (!StartBus())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(Address));
    return Kind == TKind::NoKeyring || StartKeyring();
}

bool TPrivateKeyring::StartBus()
{
    const QString config = Dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(BusConfig(Dir.path())) < 0) {
        Error = "cannot write " + config.toStdString();
        return false;
    }
    file.close();
    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) {
        Error = "no pipe";
        return false;
    }
    BusPid = Spawn({"dbus-daemon", "--nofork", "--config-file=" + config.toStdString(), "--print-address=3"}, {}, -1,
                   address[1], Dir.filePath(QStringLiteral("bus.log")).toStdString());
    close(address[1]);
    std::string line;
    const QDeadlineTimer deadline(StartMilliseconds);
    while (line.find('\n') == std::string::npos) {
        pollfd wait{address[0], POLLIN, 0};
        char chunk[256];
        const ssize_t got =
            poll(&wait, 1, static_cast<int>(deadline.remainingTime())) == 1 ? read(address[0], chunk, sizeof chunk) : 0;
        if (got <= 0)
            break;
        line.append(chunk, static_cast<size_t>(got));
    }
    close(address[0]);
    if (line.find('\n') == std::string::npos) {
        Error = "dbus-daemon gave no address";
        return false;
    }
    Address = line.substr(0, line.find('\n'));
    return true;
}

bool TPrivateKeyring::StartKeyring()
{
    const QString home = Dir.filePath(QStringLiteral("home"));
    const QString runtime = Dir.filePath(QStringLiteral("run"));
    for (const QString &folder : {home, runtime, home + "/.local/share", home + "/.config"}) {
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            Error = "cannot make " + folder.toStdString();
            return false;
        }
    }
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        Error = "no pipe";
        return false;
    }
    // --unlock reads the password on stdin; the first one creates the login keyring.
    KeyringPid = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       {"HOME=" + home.toStdString(), "XDG_DATA_HOME=" + home.toStdString() + "/.local/share",
                        "XDG_CONFIG_HOME=" + home.toStdString() + "/.config",
                        "XDG_RUNTIME_DIR=" + runtime.toStdString(), "DBUS_SESSION_BUS_ADDRESS=" + Address},
                       input[0], -1, Dir.filePath(QStringLiteral("keyring.log")).toStdString());
    close(input[0]);
    const std::string password = "throw-away";
    const bool written = write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    close(input[1]);
    const QDeadlineTimer deadline(StartMilliseconds);
    while (written && !KeyringReady()) {
        if (deadline.hasExpired() || waitpid(KeyringPid, nullptr, WNOHANG) == KeyringPid) {
            QFile log(Dir.filePath(QStringLiteral("keyring.log")));
            Error = "gnome-keyring-daemon did not come up: " +
                    (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string("no log"));
            return false;
        }
        QThread::msleep(50);
    }
    return written;
}

// The keyring answers and its default collection (the login keyring) exists.
bool TPrivateKeyring::KeyringReady() const
{
    const QString name = QStringLiteral("pelorin-keyring-probe");
    bool ready = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(Address), name);
        const QDBusMessage reply =
            bus.call(QDBusMessage::createMethodCall(
                         QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                         QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
                     << QStringLiteral("default"));
        ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path() != QStringLiteral("/");
    }
    QDBusConnection::disconnectFromBus(name);
    return ready;
}

void TPrivateKeyring::Stop()
{
    if (BusPid > 0) {
        KeepProcessWhenSessionBusCloses();
    }
    StopChild(KeyringPid);
    StopChild(BusPid);
    if (!Address.empty()) {
        if (OldAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *OldAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        Address.clear();
    }
}

void TPrivateKeyring::Freeze()
{
    if (KeyringPid > 0)
        kill(KeyringPid, SIGSTOP);
}

void TPrivateKeyring::Thaw()
{
    if (KeyringPid > 0)
        kill(KeyringPid, SIGCONT);
}

std::optional<std::string> TPrivateKeyring::Lookup(const std::string &service, const std::string &key) const
{
    // QtKeychain keeps the key as "user" and the service as "server".
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("user"), QString::fromStdString(key), QStringLiteral("server"),
                QString::fromStdString(service)});
    if (!tool.waitForFinished(StartMilliseconds) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput().toStdString();
}
