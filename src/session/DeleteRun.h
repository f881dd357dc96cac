#pragma once

#include <string>
#include <utility>
#include <vector>

class TSession;

// DELE for chosen rows (RFC 1939 section 5). A row is marked only when the
// server has answered its DELE with "+OK"; after a refusal nothing more is
// sent, and what the server deleted stays deleted.
class TDeleteRun
{
public:
    explicit TDeleteRun(TSession &session) : Session(session) {}

    // Deletes the rows at these positions, in this order.
    void Start(std::vector<int> rows);
    // The connection ended: the marks of this run go back to their numbers.
    void TakeBack();
    bool HasMarks() const { return !Acknowledged.empty(); }

private:
    // Sends the DELE commands the window allows; ends the run when none is
    // left outstanding.
    void SendMore();
    void HandleReply(int row, const std::string &line, bool ok);
    void Finish();

    TSession &Session;
    // The rows chosen, and how many of them have been sent a DELE.
    std::vector<int> Rows;
    size_t Sent = 0;
    // The first refusal of this run, said when its last answer is in.
    std::string Refusal;
    std::string RefusalLine;
    // Rows whose DELE got "+OK" in this run.
    std::vector<int> Acknowledged;
};
