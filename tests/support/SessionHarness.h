#pragma once

#include "Dialogue.h"
#include "ScriptedSocketLayer.h"
#include "SessionRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A session with a scripted server, a manual timer and a view that records
// everything: the test says what the server says and checks exactly what the
// client wrote and showed.
class SessionHarness : public ::testing::Test, protected TSessionRigOn<TScriptedSocketLayer>
{
protected:
    SessionHarness()
    {
        QObject::connect(&View, &TSessionView::focusRequested, [this](TAccountField f) { Focus.push_back(f); });
        QObject::connect(&View, &TSessionView::lightFlashed, [this](TActivityLight l, uint32_t rgb) {
            Flashes.push_back({l, rgb});
        });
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

    // A LIST answer of count messages of 100 bytes; with headers wanted
    // the first TOP goes out after its ".".
    void listCount(int count)
    {
        loginWithCount(count);
        serverSays("+OK");
        for (int i = 1; i <= count; ++i)
            serverSays(std::to_string(i) + " 100");
        serverSays(".");
    }
    // One TOP answer made of the given header lines.
    void header(const std::vector<std::string> &lines)
    {
        serverSays("+OK");
        for (const std::string &line : lines)
            serverSays(line);
        serverSays(".");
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

    std::vector<TAccountField> Focus;
    std::vector<std::pair<TActivityLight, uint32_t>> Flashes;
};
