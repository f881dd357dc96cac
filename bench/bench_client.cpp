// Pelorin as a benchmark client of a real POP3 server: either the session
// alone over the real socket layer ("session"), or the real main window on
// the offscreen platform, driven through its controls ("window"). The task
// is a listing with headers (from Connect to the count phrase), one without
// them ("list"), the reading of one message into a viewer (from Read to
// "Done", and then to its Message view built, as "view_s"), "delete": after a listing without headers, every row
// selected and Delete pressed, timed from the press to the count phrase of the rows left (Apply is never pressed and
// the connection ends without QUIT, so the server deletes nothing), or "until-end": from Connect until the connection
// ends or fails ("Error - ...", "Disconnected" or "Connection closed by
// host"), against a server that never lets a listing finish.
//
//   bench_client --mode session|window --task headers|list|read|delete|until-end
//                --host H --port N --user U --password P [--message N]
//                [--security none|tls|starttls] [--ca PEMFILE]
//                [--timeout SECONDS] [--limit SECONDS] [--rules FILE]
//
// --security is the Security choice (plain POP3 unless told), --ca a
// certificate authority trusted besides the system's. --limit ends a delete
// run that is not through after that many seconds: the result then says how
// many rows were deleted by then ("complete": false) instead of failing.
// --rules names a file of "name=rule" lines: the rules that judge the rows
// (given to the session, or written to the window's settings file), and the
// count phrase then says how many they marked.
//
// Prints one line of JSON: wall time, the listing and header phases, the
// process's CPU time (user and system) over the run, peak resident memory
// and its growth over the run, the longest time the event
// loop went without turning, and the last status. Exits 1 (with "error") on
// failure, a timeout included.
#include "ProcessStatus.h"
#include "decode/TextUtils.h"
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "platform/TimeZone.h"
#include "session/MessageList.h"
#include "session/Session.h"
#include "session/SessionView.h"
#include "ui/Dialogs.h"
#include "ui/DisplayText.h"
#include "ui/FormMain.h"
#include "ui/FormRead.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

struct TOptions
{
    std::string Mode = "session";
    std::string Task = "headers";
    std::string Host = "127.0.0.1";
    std::string Port = "110";
    std::string User;
    std::string Password;
    std::string Security = "none";
    std::string CaFile;
    std::string RulesFile;
    int Message = 1;
    int TimeoutSeconds = 600;
    int LimitSeconds = 0; // none
};

// The Security choice named on the command line, and its text in the
// window's box.
struct TSecurityChoice
{
    const char *Name;
    TSecurity Security;
    const char *BoxText;
};

constexpr TSecurityChoice SecurityChoices[] = {
    {"none", secNone, "None"},
    {"tls", secTls, "TLS"},
    {"starttls", secStartTls, "STARTTLS"},
};

const TSecurityChoice *SecurityChoice(const std::string &name)
{
    for (const TSecurityChoice &choice : SecurityChoices)
        if (name == choice.Name)
            return &choice;
    return nullptr;
}

std::optional<TOptions> ParseOptions(const QStringList &arguments, std::string &error)
{
    std::map<std::string, std::string> values;
    for (qsizetype i = 1; i < arguments.size(); i += 2) {
        const std::string name = arguments[i].toStdString();
        if (name.rfind("--", 0) != 0 || i + 1 >= arguments.size()) {
            error = "bad argument " + name;
            return std::nullopt;
        }
        values[name.substr(2)] = arguments[i + 1].toStdString();
    }
    TOptions options;
    for (const auto &[name, value] : values) {
        if (name == "mode")
            options.Mode = value;
        else if (name == "task")
            options.Task = value;
        else if (name == "host")
            options.Host = value;
        else if (name == "port")
            options.Port = value;
        else if (name == "user")
            options.User = value;
        else if (name == "password")
            options.Password = value;
        else if (name == "security")
            options.Security = value;
        else if (name == "ca")
            options.CaFile = value;
        else if (name == "rules")
            options.RulesFile = value;
        else if (name == "message" || name == "timeout" || name == "limit") {
            const std::optional<int32_t> number = ParseInteger(value);
            if (!number || *number < 1) {
                error = "--" + name + " needs a positive number";
                return std::nullopt;
            }
            (name == "message"   ? options.Message
             : name == "timeout" ? options.TimeoutSeconds
                                 : options.LimitSeconds) = *number;
        } else {
            error = "unknown option --" + name;
            return std::nullopt;
        }
    }
    if ((options.Mode != "session" && options.Mode != "window") ||
        (options.Task != "headers" && options.Task != "list" && options.Task != "read" && options.Task != "delete" &&
         options.Task != "until-end")) {
        error = "--mode is session or window, --task is headers, list, read, delete or until-end";
        return std::nullopt;
    }
    if (!SecurityChoice(options.Security)) {
        error = "--security is none, tls or starttls";
        return std::nullopt;
    }
    return options;
}

// Peak resident memory over a stretch of the run. The kernel's high-water
// mark is reset at the start when it lets us (clear_refs 5); otherwise the
// resident size sampled by the stall probe stands in for it.
class TMemoryPeak
{
public:
    void Start()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        KernelReset = clear.good();
        Baseline = StatusKiB("VmRSS:");
        Sampled = Baseline;
    }
    void Sample() { Sampled = std::max(Sampled, StatusKiB("VmRSS:")); }
    long PeakKiB() const { return KernelReset ? StatusKiB("VmHWM:") : std::max(Sampled, StatusKiB("VmRSS:")); }
    long GrowthKiB() const { return PeakKiB() - Baseline; }
    bool NeedsSampling() const { return !KernelReset; }

private:
    bool KernelReset = false;
    long Baseline = 0;
    long Sampled = 0;
};

// The CPU time the process has used, user and system, in seconds.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The longest gap between two turns of the event loop, seen by a timer
// that asks to run every 5 ms: whatever kept it from running was a stall.
class TStallProbe
{
public:
    explicit TStallProbe(TMemoryPeak &memory) : Memory(memory)
    {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(IntervalMs);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        Longest = 0;
        Clock.start();
        Last = 0;
        Timer.start();
    }
    void Stop()
    {
        Tick();
        Timer.stop();
    }
    double LongestStallMs() const { return static_cast<double>(Longest) / 1e6; }
    // When the longest stall ended, in seconds from the start.
    double LongestStallEnd() const { return static_cast<double>(LongestEnd) / 1e9; }

private:
    void Tick()
    {
        const qint64 now = Clock.nsecsElapsed();
        if (now - Last - IntervalMs * 1000000LL > Longest) {
            Longest = now - Last - IntervalMs * 1000000LL;
            LongestEnd = now;
        }
        Last = now;
        if (Memory.NeedsSampling())
            Memory.Sample();
    }

    static constexpr int IntervalMs = 5;
    TMemoryPeak &Memory;
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 Longest = 0;
    qint64 LongestEnd = 0;
};

// Runs the event loop until done() holds, failed() says why not, or time
// runs out; checked at every status change and every tenth of a second.
std::string RunUntil(TSessionView &view, const std::function<bool()> &done, const std::function<std::string()> &failed,
                     int seconds)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    std::string failure;
    const auto check = [&] {
        if (done())
            loop.quit();
        else if (failure = failed(); !failure.empty())
            loop.quit();
        else if (clock.elapsed() > seconds * 1000LL) {
            failure = "timed out";
            loop.quit();
        }
    };
    const QMetaObject::Connection statusWatch = QObject::connect(&view, &TSessionView::statusChanged, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(100);
    check();
    if (!done() && failure.empty())
        loop.exec();
    QObject::disconnect(statusWatch);
    return done() ? std::string() : failure;
}

// The client under test, in one of its two forms.
class IClient
{
public:
    virtual ~IClient() = default;
    virtual TSessionView &View() = 0;
    virtual TMessageList &Messages() = 0;
    // Trusts the certificate authorities of a PEM text for the coming
    // handshakes; false when it holds none.
    virtual bool TrustAuthority(const QByteArray &pem) = 0;
    // Types the account, chooses the security, sets "Get Headers" and
    // connects.
    virtual void Connect(const TOptions &options, bool headers) = 0;
    // Selects the row of message and presses Read.
    virtual void Read(int row) = 0;
    // The viewer of the last Read, if any.
    virtual TFormRead *NewestViewer() = 0;
    // Selects every row.
    virtual void SelectAll() = 0;
    // Presses Delete.
    virtual void PressDelete() = 0;
};

// The "name=rule" lines of a file.
std::vector<TRuleEntry> RulesIn(const std::string &path)
{
    std::vector<TRuleEntry> entries;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos && equals > 0)
            entries.push_back({line.substr(0, equals), line.substr(equals + 1)});
    return entries;
}

class TSessionClient : public IClient
{
public:
    explicit TSessionClient(const std::vector<TRuleEntry> &rules)
    {
        FSession.SetRules(TRuleSet(rules));
        FMessages.SetDisplayText([](const std::string &bytes) { return DisplayText(bytes); });
        FSession.SetViewerFactory([this] { return new TFormRead(&Owner); });
        FSession.SetUtcOffset(&LocalUtcOffsetAt);
        QObject::connect(&Timer, &TQtWaitTimer::tick, &FSession, &TSession::TimerTOTimer);
        FSession.SetAttemptTimer(&AttemptTimer);
        QObject::connect(&AttemptTimer, &TQtWaitTimer::tick, &FSession, &TSession::TimerAttemptTimer);
        FSession.StartWinsock();
    }
    TSessionView &View() override { return FView; }
    TMessageList &Messages() override { return FMessages; }
    bool TrustAuthority(const QByteArray &pem) override { return Sockets.AddTrustedAuthority(pem); }
    void Connect(const TOptions &options, bool headers) override
    {
        FView.SetFieldText(afUser, options.User);
        FView.SetFieldText(afPass, options.Password);
        FView.SetFieldText(afServer, options.Host + ":" + options.Port);
        FView.SetHeadersWanted(headers);
        FView.SetSecurity(SecurityChoice(options.Security)->Security);
        FSession.ButtonConnClick();
    }
    void Read(int row) override
    {
        FMessages.SelectionModel()->clearSelection();
        FMessages.SetSelected(row, true);
        FSession.ButtonReadClick();
    }
    TFormRead *NewestViewer() override
    {
        const QList<TFormRead *> viewers = Owner.findChildren<TFormRead *>();
        return viewers.isEmpty() ? nullptr : viewers.back();
    }
    void SelectAll() override
    {
        const QModelIndex first = FMessages.index(0, 0);
        const QModelIndex last = FMessages.index(FMessages.rowCount() - 1, 0);
        FMessages.SelectionModel()->select(QItemSelection(first, last),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void PressDelete() override { FSession.ButtonDeleteClick(); }

private:
    TQtSocketLayer Sockets;
    TQtWaitTimer Timer;
    TQtWaitTimer AttemptTimer;
    TMessageList FMessages;
    TSessionView FView{FMessages};
    TSession FSession{FView, Sockets, Timer};
    QWidget Owner;
};

class TWindowClient : public IClient
{
public:
    explicit TWindowClient(const std::vector<TRuleEntry> &rules) : Form(Sockets, Timer, SettingsWith(Settings, rules))
    {
        QObject::connect(&Timer, &TQtWaitTimer::tick, &Form, &TFormMain::TimerTOTimer);
        Form.Session().SetAttemptTimer(&AttemptTimer);
        QObject::connect(&AttemptTimer, &TQtWaitTimer::tick, &Form, &TFormMain::TimerAttemptTimer);
        Form.show();
    }
    TSessionView &View() override { return Form.View(); }
    TMessageList &Messages() override { return Form.Messages(); }
    bool TrustAuthority(const QByteArray &pem) override { return Sockets.AddTrustedAuthority(pem); }
    void Connect(const TOptions &options, bool headers) override
    {
        Control<QCheckBox>("CheckBoxHdr")->setChecked(headers);
        Control<QComboBox>("ComboBoxSecurity")
            ->setCurrentText(QLatin1String(SecurityChoice(options.Security)->BoxText));
        QTest::keyClicks(Control<QLineEdit>("EditUser"), QString::fromStdString(options.User));
        QTest::keyClicks(Control<QLineEdit>("EditPass"), QString::fromStdString(options.Password));
        QTest::keyClicks(Control<QLineEdit>("EditServer"), QString::fromStdString(options.Host + ":" + options.Port));
        QTest::mouseClick(Control<QPushButton>("ButtonConn"), Qt::LeftButton);
    }
    void Read(int row) override
    {
        auto *list = Control<QTreeView>("ListView");
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QTest::mouseClick(Control<QPushButton>("ButtonRead"), Qt::LeftButton);
    }
    TFormRead *NewestViewer() override
    {
        const QList<TFormRead *> viewers = Form.findChildren<TFormRead *>();
        return viewers.isEmpty() ? nullptr : viewers.back();
    }
    void SelectAll() override
    {
        // A click on the first row, then the select-all key of the list.
        auto *list = Control<QTreeView>("ListView");
        const QModelIndex index = list->model()->index(0, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        QTest::keySequence(list, QKeySequence::SelectAll);
    }
    void PressDelete() override { QTest::mouseClick(Control<QPushButton>("ButtonDelete"), Qt::LeftButton); }

private:
    template <typename T> T *Control(const char *name) { return Form.findChild<T *>(QLatin1String(name)); }
    // The settings file of the window, with the rules in it.
    static QString SettingsWith(const QTemporaryDir &folder, const std::vector<TRuleEntry> &rules)
    {
        const QString path = folder.filePath(QStringLiteral("Pelorin.ini"));
        std::ofstream file(path.toStdString());
        file << "[rules]\n";
        for (const TRuleEntry &rule : rules)
            file << rule.Name << '=' << rule.Text << '\n';
        return path;
    }

    QTemporaryDir Settings;
    TQtSocketLayer Sockets;
    TQtWaitTimer Timer;
    TQtWaitTimer AttemptTimer;
    TFormMain Form;
};

std::string JsonText(const std::string &text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// Rows a delete run has marked so far: a row's number gives way to "-" when
// the server has deleted it.
int MarkedRows(const TMessageList &messages)
{
    int marked = 0;
    for (int row = 0; row < messages.Count(); ++row)
        if (messages.Row(row).Deleted)
            ++marked;
    return marked;
}

int Fail(const TOptions &options, const std::string &error)
{
    std::printf("{\"client\":%s,\"task\":%s,\"error\":%s}\n", JsonText(options.Mode).c_str(),
                JsonText(options.Task).c_str(), JsonText(error).c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string error;
    const std::optional<TOptions> parsed = ParseOptions(QCoreApplication::arguments(), error);
    if (!parsed)
        return Fail(TOptions{}, error);
    const TOptions &options = *parsed;
    const bool headers = options.Task == "headers";
    // The window offers to save a message larger than a viewer holds: a
    // read declines, and reads what a viewer holds of it.
    if (options.Task == "read")
        TDialogs::StartScript();

    const std::vector<TRuleEntry> rules =
        options.RulesFile.empty() ? std::vector<TRuleEntry>() : RulesIn(options.RulesFile);
    std::unique_ptr<IClient> client;
    if (options.Mode == "window")
        client = std::make_unique<TWindowClient>(rules);
    else
        client = std::make_unique<TSessionClient>(rules);
    TSessionView &view = client->View();

    QElapsedTimer clock;
    qint64 listEnd = -1;
    bool headersStarted = false;
    std::string uncaught;
    QObject::connect(&view, &TSessionView::statusChanged, [&] {
        if (view.StatusText() == "Retrieving headers...") {
            headersStarted = true;
            listEnd = clock.nsecsElapsed();
        }
    });
    QObject::connect(&view, &TSessionView::uncaughtError, [&](const std::string &message) { uncaught = message; });
    const auto failure = [&]() -> std::string {
        if (!uncaught.empty())
            return uncaught;
        if (view.StatusText().rfind("Error - ", 0) == 0 || view.StatusText() == "Disconnected")
            return view.StatusText();
        return {};
    };
    // With rules, the phrase goes on with how many rows they marked.
    const auto countShown = [&] {
        const std::string count = CountPhrase(client->Messages().Count(), "message", "messages");
        const std::string &status = view.StatusText();
        return status == count ||
               (!rules.empty() && status.rfind(count + ", ", 0) == 0 && status.ends_with(" marked by rules"));
    };
    // The session let go of the connection, or gave up on it.
    const auto connectionEnded = [&] {
        const std::string &status = view.StatusText();
        return status.rfind("Error - ", 0) == 0 || status == "Disconnected" || status == "Connection closed by host";
    };

    if (!options.CaFile.empty()) {
        QFile file(QString::fromStdString(options.CaFile));
        if (!file.open(QIODevice::ReadOnly))
            return Fail(options, "cannot read " + options.CaFile);
        if (!client->TrustAuthority(file.readAll()))
            return Fail(options, "no certificate in " + options.CaFile);
    }

    TMemoryPeak memory;
    TStallProbe probe(memory);
    double wall = 0;
    double cpu = 0; // CPU time over the same stretch as wall
    long bytes = 0;
    double listingSeconds = 0; // before the timed part of read and delete
    double viewSeconds = 0;    // read: from "Done" to the Message view built
    int listed = 0;
    int deleted = 0;
    bool complete = true;

    if (options.Task != "read" && options.Task != "delete") {
        std::function<bool()> done = countShown;
        std::function<std::string()> failed = failure;
        if (headers) {
            done = [&] { return countShown() && (headersStarted || client->Messages().Count() == 0); };
        } else if (options.Task == "until-end") {
            done = connectionEnded;
            failed = [&] { return uncaught; };
        }
        memory.Start();
        probe.Start();
        cpu = CpuSeconds();
        clock.start();
        client->Connect(options, headers);
        error = RunUntil(view, done, failed, options.TimeoutSeconds);
        wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        cpu = CpuSeconds() - cpu;
        probe.Stop();
    } else if (options.Task == "delete") {
        QElapsedTimer listing;
        listing.start();
        client->Connect(options, false);
        error = RunUntil(view, countShown, failure, options.TimeoutSeconds);
        listingSeconds = static_cast<double>(listing.nsecsElapsed()) / 1e9;
        listed = client->Messages().Count();
        if (error.empty() && listed == 0)
            error = "nothing to delete: " + view.StatusText();
        if (error.empty()) {
            client->SelectAll();
            const int selected = client->Messages().SelectedCount();
            if (selected != listed)
                error = std::to_string(selected) + " of " + std::to_string(listed) + " rows selected";
        }
        if (error.empty()) {
            memory.Start();
            probe.Start();
            cpu = CpuSeconds();
            clock.start();
            client->PressDelete();
            if (view.StatusText().rfind("Deleting ", 0) != 0)
                error = "Delete did not start: " + view.StatusText();
            if (error.empty()) {
                const bool limited = options.LimitSeconds > 0 && options.LimitSeconds < options.TimeoutSeconds;
                error = RunUntil(
                    view, [&] { return client->Messages().Count() == 0 && countShown(); }, failure,
                    limited ? options.LimitSeconds : options.TimeoutSeconds);
                if (limited && error == "timed out") {
                    error.clear();
                    complete = false;
                }
            }
            wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            cpu = CpuSeconds() - cpu;
            probe.Stop();
            deleted = complete ? listed - client->Messages().Count() : MarkedRows(client->Messages());
        }
    } else {
        QElapsedTimer listing;
        listing.start();
        client->Connect(options, false);
        error = RunUntil(view, countShown, failure, options.TimeoutSeconds);
        listingSeconds = static_cast<double>(listing.nsecsElapsed()) / 1e9;
        listed = client->Messages().Count();
        if (error.empty() && options.Message > client->Messages().Count())
            error = "no message " + std::to_string(options.Message) + " in " + view.StatusText();
        if (error.empty()) {
            const int row = options.Message - 1;
            bytes = client->Messages().Row(row).Size.value_or(0);
            memory.Start();
            probe.Start();
            cpu = CpuSeconds();
            clock.start();
            client->Read(row);
            // "Done - ..." says what a viewer left out of a message larger
            // than it holds; such a message is never read as a whole.
            error = RunUntil(
                view, [&] { return view.StatusText() == "Done" || view.StatusText().starts_with("Done - "); }, failure,
                options.TimeoutSeconds);
            wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            cpu = CpuSeconds() - cpu;
            if (error.empty() && view.StatusText() == "Done") {
                // The Message view is built once the last line is in; its
                // memory counts in the read's peak.
                error = RunUntil(
                    view,
                    [&] {
                        TFormRead *viewer = client->NewestViewer();
                        return viewer && viewer->MessageShown();
                    },
                    failure, options.TimeoutSeconds);
                viewSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9 - wall;
            }
            probe.Stop();
        }
    }
    if (!error.empty())
        return Fail(options, error);

    const double listSeconds = listEnd < 0 ? wall : static_cast<double>(listEnd) / 1e9;
    std::printf(
        "{\"client\":%s,\"task\":%s,\"security\":%s,\"wall_s\":%.6f,\"cpu_s\":%.6f,\"list_s\":%.6f,\"headers_s\":%.6f,"
        "\"listing_s\":%.6f,\"view_s\":%.6f,\"peak_rss_kib\":%ld,\"peak_growth_kib\":%ld,\"max_stall_ms\":%.3f,"
        "\"max_stall_end_s\":%.3f,\"messages\":%d,\"listed\":%d,\"deleted\":%d,\"complete\":%s,\"bytes\":%ld,"
        "\"status\":%s}\n",
        JsonText(options.Mode).c_str(), JsonText(options.Task).c_str(), JsonText(options.Security).c_str(), wall, cpu,
        headers ? listSeconds : 0.0, headers ? wall - listSeconds : 0.0, listingSeconds, viewSeconds, memory.PeakKiB(),
        memory.GrowthKiB(), probe.LongestStallMs(), probe.LongestStallEnd(), client->Messages().Count(), listed,
        deleted, complete ? "true" : "false", bytes, JsonText(view.StatusText()).c_str());
    std::fflush(stdout);
    return 0;
}
