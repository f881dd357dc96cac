#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TSession;

// Takes deletions back before QUIT: RSET (RFC 1939 section 5) undoes every
// DELE of the session, and a DELE goes out again for each message that is
// to stay deleted, pipelined when the server allows. Message numbers do not
// change within a session, so the replay deletes exactly those. After a
// refused DELE nothing more is sent, and what the server deleted again
// stays deleted.
class TUndeleteRun
{
public:
    explicit TUndeleteRun(TSession &session) : Session(session) {}

    // Brings back undeleted messages; keep are the numbers to delete again,
    // in the server's order.
    void Start(std::vector<std::string> keep, int32_t undeleted);

private:
    void HandleResetReply(const std::string &line, bool ok);
    // Sends the DELE commands the window allows; ends the run when none is
    // left outstanding.
    void SendMore();
    void HandleDeleteReply(const std::string &number, const std::string &line, bool ok);
    void Finish();

    TSession &Session;
    std::vector<std::string> Keep;
    size_t Sent = 0;
    // The numbers the server deleted again.
    std::vector<std::string> Deleted;
    std::string Refusal;
    std::string RefusalLine;
};
