#pragma once

// A session on a scripted server, brought to the point where the fuzzer's
// bytes take over: logged in with one command at a time and the messages
// listed.

#include "FuzzSupport.h"
#include "LoginLines.h"
#include "ScriptedSocketLayer.h"
#include "SessionRig.h"

#include <QCoreApplication>

// Timers and signals of the list and the session want an application.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "pelorin-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

struct TFuzzSession : TSessionRigOn<TScriptedSocketLayer>
{
    TFuzzSession() { View.SetSecurity(secNone); }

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
        for (const std::string &line : LinesOf('S', LoginLines(View.FieldText(afUser), View.FieldText(afPass), count)))
            Says(line);
        Says("+OK");
        for (int i = 1; i <= count; ++i)
            Says(std::to_string(i) + " " + size);
        Says(".");
        Require(Messages.Count() == count && Session.State() == (headers ? ssTopReply : ssIdle),
                "the scripted login and listing did not get through");
        Sockets.TakeSent();
    }
};
