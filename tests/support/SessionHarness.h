#pragma once

#include "Dialogue.h"
#include "ManualWaitTimer.h"
#include "ScriptedSocketLayer.h"

#include "session/MessageList.h"
#include "session/MessageViewer.h"
#include "session/Session.h"
#include "session/SessionView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A viewer that keeps what the session gives it.
struct TRecordingViewer : IMessageViewer
{
    void SetCaption(const std::string &caption) override { Caption = caption; }
    void ShowViewer() override { Shown = true; }
    void AppendLine(const std::string &line) override { Lines.push_back(line); }
    void MessageComplete() override { Complete = true; }
    void Discard() override { Discarded = true; }
    std::string Caption;
    bool Shown = false;
    bool Complete = false;
    bool Discarded = false;
    std::vector<std::string> Lines;
};

// A session with a scripted server, a manual timer and a view that records
// everything: the test says what the server says and checks exactly what the
// client wrote and showed.
class SessionHarness : public ::testing::Test
{
protected:
    SessionHarness()
    {
        QObject::connect(&View, &TSessionView::focusRequested, [this](TAccountField f) { Focus.push_back(f); });
        QObject::connect(&View, &TSessionView::uncaughtError, [this](const std::string &m) { Uncaught.push_back(m); });
        QObject::connect(&View, &TSessionView::lightFlashed, [this](TActivityLight l, uint32_t rgb) {
            Flashes.push_back({l, rgb});
        });
        Session.SetViewerFactory([this] {
            Viewers.push_back(std::make_unique<TRecordingViewer>());
            return static_cast<IMessageViewer *>(Viewers.back().get());
        });
        View.SetFieldText(afUser, "alice");
        View.SetFieldText(afPass, "s3cret");
        View.SetFieldText(afServer, "127.0.0.1");
    }

    // Every error the session reported for a message box must have been
    // taken (and cleared) by the test that caused it.
    void TearDown() override { EXPECT_TRUE(Uncaught.empty()) << "an error box nobody expected: " << Uncaught.front(); }

    void serverSays(const std::string &line) { Sockets.Deliver(line + "\r\n"); }
    void serverSendsRaw(const std::string &bytes) { Sockets.Deliver(bytes); }
    void expectClientWrote(const std::string &commands, std::source_location where = std::source_location::current())
    {
        ExpectClientWrote(Sockets, commands, where);
    }
    void expectClientSilent(std::source_location where = std::source_location::current())
    {
        ExpectClientWrote(Sockets, "", where);
    }

    // Connects to 127.0.0.1 and accepts the connection; the session then
    // waits for the greeting.
    void connectToServer()
    {
        Session.ButtonConnClick();
        Sockets.FinishConnect(0);
    }

    // Logs in and answers STAT with count; leaves the session waiting for
    // the LIST answer (or idle when count < 1).
    void loginWithCount(int count, std::source_location where = std::source_location::current())
    {
        connectToServer();
        Sockets.TakeSent();
        PlayDialogue(Sockets, LoginScript(View.FieldText(afUser), View.FieldText(afPass), count), where);
    }

    // A full listing of the given sizes, numbered from 1.
    void listMessages(const std::vector<std::string> &sizes)
    {
        loginWithCount(static_cast<int>(sizes.size()));
        serverSays("+OK");
        for (size_t i = 0; i < sizes.size(); ++i)
            serverSays(std::to_string(i + 1) + " " + sizes[i]);
        serverSays(".");
        Sockets.TakeSent();
    }

    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Session.TimerTOTimer();
    }

    std::vector<std::string> logSince(size_t from) const
    {
        return {View.Log().begin() + static_cast<std::ptrdiff_t>(from), View.Log().end()};
    }

    std::vector<std::string> captions() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < Messages.Count(); ++i)
            result.push_back(Messages.CellText(i, mcCaption));
        return result;
    }

    TMessageList Messages;
    TSessionView View{Messages};
    TScriptedSocketLayer Sockets;
    TManualWaitTimer Timer;
    TSession Session{View, Sockets, Timer};
    std::vector<TAccountField> Focus;
    std::vector<std::string> Uncaught;
    std::vector<std::pair<TActivityLight, uint32_t>> Flashes;
    std::vector<std::unique_ptr<TRecordingViewer>> Viewers;
};
