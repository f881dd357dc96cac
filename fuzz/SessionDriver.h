#pragma once

// A session on a scripted server, brought to the point where the fuzzer's
// bytes take over: logged in with one command at a time and the messages
// listed.

#include "FuzzSupport.h"
#include "ManualWaitTimer.h"
#include "ScriptedSocketLayer.h"

#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <QCoreApplication>

#include <memory>

// Timers and signals of the list and the session want an application.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "pelorin-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

struct TFuzzViewer : IMessageViewer
{
    void SetCaption(const std::string &) override {}
    void ShowViewer() override { Shown = true; }
    void AppendLine(const std::string &line) override { Lines.push_back(line); }
    void MessageComplete() override { Complete = true; }
    void Discard() override { Discarded = true; }
    bool Shown = false;
    bool Complete = false;
    bool Discarded = false;
    std::vector<std::string> Lines;
};

struct TFuzzSession
{
    TFuzzSession()
    {
        QObject::connect(&View, &TSessionView::uncaughtError, [this](const std::string &m) { Uncaught.push_back(m); });
        Session.SetViewerFactory([this] {
            Viewers.push_back(std::make_unique<TFuzzViewer>());
            return static_cast<IMessageViewer *>(Viewers.back().get());
        });
        View.SetSecurity(secNone);
        View.SetFieldText(afUser, "alice");
        View.SetFieldText(afPass, "s3cret");
        View.SetFieldText(afServer, "127.0.0.1");
    }

    void Says(const std::string &line) { Sockets.Deliver(line + "\r\n"); }

    // Bytes as they come off the wire in one receive, and the reads a
    // platform posts while bytes remain unread; none once the session has
    // closed the connection.
    void Receive(const std::string &bytes)
    {
        Sockets.Deliver(bytes);
        while (!Sockets.Inbound.empty() && Session.Link().IsOpen())
            Sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
    }

    // Logs in and lists messages 1 to count, each of size bytes; with
    // headers wanted the TOP of message 1 is then out.
    void LoginAndList(int count, const std::string &size, bool headers)
    {
        View.SetHeadersWanted(headers);
        Session.ButtonConnClick();
        Sockets.FinishConnect(0);
        for (const char *line : {"+OK POP3 ready", "+OK", "+OK", "-ERR"})
            Says(line);
        Says("+OK " + std::to_string(count) + " 1000");
        Says("+OK");
        for (int i = 1; i <= count; ++i)
            Says(std::to_string(i) + " " + size);
        Says(".");
        Require(Messages.Count() == count && Session.State() == (headers ? ssTopReply : ssIdle),
                "the scripted login and listing did not get through");
        Sockets.TakeSent();
    }

    TMessageList Messages;
    TSessionView View{Messages};
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TSession Session{View, Sockets, Timer};
    std::vector<std::string> Uncaught;
    std::vector<std::unique_ptr<TFuzzViewer>> Viewers;
};
