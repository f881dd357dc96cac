#pragma once

#include <string>
#include <vector>

// The login every scripted session starts with, as dialogue lines ("S: "
// the server says, "C: " the client writes): greeting, a CAPA the server
// does not know (so USER and PASS, one command at a time), USER, PASS, CAPA
// refused again after the login, and STAT with count
// messages; for a count above 0 the client then asks for the LIST. The
// greeting is said after the connect.
inline std::vector<std::string> LoginLines(const std::string &user, const std::string &password, int count)
{
    std::vector<std::string> lines = {"S: +OK POP3 ready",
                                      "C: capa",
                                      "S: -ERR",
                                      "C: user " + user,
                                      "S: +OK",
                                      "C: pass " + password,
                                      "S: +OK",
                                      "C: capa",
                                      "S: -ERR",
                                      "C: stat",
                                      "S: +OK " + std::to_string(count) + " 1000"};
    if (count > 0)
        lines.push_back("C: list");
    return lines;
}

// The texts of one side's lines, in order: side 'S' for the server, 'C' for
// the client.
inline std::vector<std::string> LinesOf(char side, const std::vector<std::string> &dialogue)
{
    std::vector<std::string> texts;
    for (const std::string &line : dialogue)
        if (line.size() >= 2 && line[0] == side && line[1] == ':')
            texts.push_back(line.size() > 3 ? line.substr(3) : std::string());
    return texts;
}
