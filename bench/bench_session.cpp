// Figures for a mailbox of 100,000 messages: listing, header retrieval,
// sorting, a delete run over a selected range and a 20 MB read, all through
// the session with a scripted server (no network), and the list shown in a
// real view so the model's signals cost what they cost on screen.
#include "ManualWaitTimer.h"
#include "ProcessStatus.h"
#include "ScriptedSocketLayer.h"

#include "decode/TextUtils.h"
#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/Session.h"
#include "session/SessionView.h"
#include "ui/DisplayText.h"
#include "ui/FormRead.h"

#include <QApplication>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Only what work() does before returning is counted, so the callers turn the event loop inside it
// to include the view's queued updates.
template <typename F> double Seconds(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Feeds bytes to the session in receives of at most 4098 bytes.
void Feed(TScriptedSocketLayer &sockets, const std::string &bytes)
{
    // Cuts fall anywhere, even inside a line: 10,000 bytes arrive as 4098, 4098 and 1804.
    for (size_t at = 0; at < bytes.size(); at += 4098)
        sockets.Deliver(bytes.substr(at, 4098));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

    TMessageList messages;
    messages.SetDisplayText([](const std::string &bytes) { return DisplayText(bytes); });
    TSessionView view(messages);
    TScriptedSocketLayer sockets;
    TManualWaitTimer timer;
    TSession session(view, sockets, timer);
    QWidget owner;
    session.SetViewerFactory([&owner] { return new TFormRead(&owner); });

    QTreeView list;
    list.setUniformRowHeights(true);
    list.setRootIsDecorated(false);
    list.setModel(&messages);
    list.setSelectionModel(messages.SelectionModel());
    list.resize(500, 300);
    list.show();

    view.SetFieldText(afUser, "u");
    view.SetFieldText(afPass, "p");
    view.SetFieldText(afServer, "127.0.0.1");
    view.SetHeadersWanted(false);
    session.ButtonConnClick();
    sockets.FinishConnect(0);
    // Greeting, CAPA refused, USER, PASS, CAPA refused again, STAT.
    sockets.Deliver("+OK\r\n-ERR\r\n+OK\r\n+OK\r\n-ERR\r\n+OK " + std::to_string(count) + " 0\r\n");

    std::string listing = "+OK\r\n";
    for (int i = 1; i <= count; ++i)
        listing += std::to_string(i) + " " + std::to_string(1000 + (i * 7919) % 90000) + "\r\n";
    listing += ".\r\n";
    const long before = ResidentKiB();
    const double listTime = Seconds([&] {
        Feed(sockets, listing);
        app.processEvents();
    });
    std::printf("list %d messages: %.3f s, %s, resident +%ld KiB\n", count, listTime, view.StatusText().c_str(),
                ResidentKiB() - before);

    std::string headers;
    for (int i = 1; i <= count; ++i)
        headers += "+OK\r\nFrom: =?utf-8?B?SsO2cmc=?= <j@example.org>\r\nSubject: =?iso-8859-1?Q?Caf=E9_" +
                   std::to_string(i) + "?=\r\nDate: Tue, 14 Nov 2000 10:00:00 -0500\r\n.\r\n";
    const double headerTime = Seconds([&] {
        view.SetHeadersWanted(true);
        session.CheckBoxHdrClick();
        Feed(sockets, headers);
        app.processEvents();
    });
    std::printf("decode %d headers: %.3f s, %s, resident %ld KiB\n", count, headerTime, view.StatusText().c_str(),
                ResidentKiB());

    for (int round = 0; round < 3; ++round) {
        const double sortTime = Seconds([&] {
            static int sign = -1;
            messages.Sort([](const TMessageRow &a, const TMessageRow &b) { return CompareRows(a, b, mcSize) * sign; });
            sign = -sign;
            app.processEvents();
        });
        std::printf("sort %d rows by size: %.3f s\n", count, sortTime);
    }

    const int deleting = count / 2;
    messages.SelectionModel()->select(
        QItemSelection(messages.index(count / 4, 0), messages.index(count / 4 + deleting - 1, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sockets.TakeSent();
    const double deleteTime = Seconds([&] {
        session.ButtonDeleteClick();
        for (int i = 0; i < deleting; ++i)
            sockets.Deliver("+OK\r\n");
        app.processEvents();
    });
    std::printf("delete run over %d selected rows: %.3f s, %s\n", deleting, deleteTime, view.StatusText().c_str());

    // A 20 MB message of 70-byte lines.
    std::string message = "+OK\r\n";
    const std::string line(68, 'x');
    while (message.size() < 20u * 1024 * 1024)
        message += line + "\r\n";
    message += ".\r\n";
    messages.SelectionModel()->clearSelection();
    messages.SetRow(0, TMessageRow::Listed(messages.Row(0).Number, std::to_string(message.size())));
    messages.SetSelected(0, true);
    const long beforeRead = ResidentKiB();
    const double readTime = Seconds([&] {
        session.ButtonReadClick();
        Feed(sockets, message);
        app.processEvents();
    });
    std::printf("read a %zu-byte message: %.3f s, %s, resident +%ld KiB\n", message.size(), readTime,
                view.StatusText().c_str(), ResidentKiB() - beforeRead);
    return 0;
}
