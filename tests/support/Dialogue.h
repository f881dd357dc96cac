#pragma once

#include "LoginLines.h"
#include "ScriptedSocketLayer.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <vector>

// A POP3 dialogue as data, played against a scripted socket layer: "S: text"
// is a line the server says, "C: text" a command the client must have
// written since the last check. A failure names the line of the test that
// played the script.
//
//   PlayDialogue(Sockets, {"S: +OK ready", "C: user alice", "S: +OK"});
inline void ExpectClientWrote(TScriptedSocketLayer &sockets, const std::string &commands,
                              std::source_location where = std::source_location::current())
{
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "client wrote");
    EXPECT_EQ(sockets.TakeSent(), commands);
}

inline void PlayDialogue(TScriptedSocketLayer &sockets, const std::vector<std::string> &script,
                         std::source_location where = std::source_location::current())
{
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "dialogue");
    std::string expected;
    auto check = [&] {
        EXPECT_EQ(sockets.TakeSent(), expected);
        expected.clear();
    };
    for (const std::string &step : script) {
        const std::string text = step.size() > 3 ? step.substr(3) : std::string();
        if (step.rfind("C: ", 0) == 0 || step == "C:") {
            expected += text + "\r\n";
        } else if (step.rfind("S: ", 0) == 0 || step == "S:") {
            check();
            sockets.Deliver(text + "\r\n");
        } else {
            ADD_FAILURE() << "a dialogue step starts with \"S: \" or \"C: \": " << step;
        }
    }
    check();
}

// The login every test starts with (see LoginLines); the client is left
// waiting for the LIST answer, or idle for a count of 0.
inline std::vector<std::string> LoginScript(const std::string &user, const std::string &password, int count)
{
    return LoginLines(user, password, count);
}
