#pragma once

#include "session/MessageList.h"
#include "session/SessionState.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// What the user does once the session rests: read or delete rows (by
// position), or apply.
enum class TStepKind { Read, Delete, Apply };

struct TUserStep
{
    TStepKind Kind;
    std::vector<int> Rows;
};

// What a run left to look at besides the status and the server's record.
struct TOutcome
{
    const TMessageList &Messages;
    // The lines of the newest viewer, when the driver can read them.
    const std::vector<std::string> *ViewerLines;
    const std::vector<std::string> &Log;
    // The text the newest viewer's Message view shows, once it is built;
    // empty when the driver has no such view.
    std::function<std::string()> ShownText;
};

// One kind of bad server behaviour (a scenario of hostile_pop3.py), what the
// user does against it and what must come of it.
struct THostileCase
{
    const char *Scenario;
    bool Headers;
    std::vector<TUserStep> Steps;
    // The watchdog is run out in this state (ssIdle: never), once this many
    // reads came in it; with more than one, the last tick waits for one more
    // read, so bytes arriving within a reply are seen not to re-arm it.
    TSessionState TickIn;
    int TickAfterReads;
    std::string Status;
    // Every command the server received, in order.
    std::vector<std::string> Commands;
    // The one error box expected, or empty.
    std::string ErrorBox;
    // What else the scenario must leave (rows, cells, the viewer).
    std::function<void(const TOutcome &)> Check;
};

inline void PrintTo(const THostileCase &c, std::ostream *os)
{
    *os << c.Scenario;
}

// The rows' cells in one column.
inline std::vector<std::string> Column(const TMessageList &messages, TMessageColumn column)
{
    std::vector<std::string> cells;
    for (int i = 0; i < messages.Count(); ++i)
        cells.push_back(messages.CellText(i, column));
    return cells;
}

// What a viewer holds of a message in these runs (the window reads it from
// its settings file).
inline constexpr size_t HostileMessageRoom = 4 * 1024 * 1024;

// The command record of a login, STAT and LIST on the script's server.
std::vector<std::string> Listed(std::vector<std::string> more = {});

const std::vector<THostileCase> &HostileCases();

// The test name for a row: the scenario, letters and digits only.
std::string CaseName(const THostileCase &c);
inline std::string CaseName(const ::testing::TestParamInfo<THostileCase> &row)
{
    return CaseName(row.param);
}
