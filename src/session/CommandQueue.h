#pragma once

#include "session/Pop3Command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// How many commands of a run may be out and not yet answered: a number of
// commands and of bytes, so that neither side's buffers fill while the
// answers are read in order. A window may grow as far as its ceiling.
struct TCommandWindow
{
    int MaxCommands = 1;
    size_t MaxBytes = 0;
    int CeilingCommands = 0;
    size_t CeilingBytes = 0;

    // An answer came back while commands still wait to be sent: the window,
    // not the link, held them back. It takes one more command (and its share
    // of bytes), so that a window the answers keep full doubles every round
    // trip until it holds what the link does, or reaches its ceiling.
    void Grow()
    {
        if (MaxCommands >= CeilingCommands)
            return;
        MaxBytes = std::min(CeilingBytes, MaxBytes + MaxBytes / static_cast<size_t>(MaxCommands));
        ++MaxCommands;
    }
    // Free places worth one write: refilling a few at a time keeps the pipe
    // as full as one at a time does, in far fewer writes.
    int Batch() const { return std::max(1, MaxCommands / 8); }

    // A TOP answer is a whole header. 64 in flight fill a 50 ms round trip
    // at over 1,000 answers a second; a longer or faster link takes more,
    // up to 1,024 commands or 16 KiB of them (the headers they ask for
    // pushed back by TCP while they wait to be read). A DELE answer is one short line,
    // so a run of thousands needs many more in flight to pass in a couple
    // of round trips a thousand.
    static constexpr int MaxTopCommands = 64;
    static constexpr size_t MaxTopBytes = 4096;
    static constexpr int CeilingTopCommands = 1024;
    static constexpr size_t CeilingTopBytes = 16 * 1024;
    static constexpr int MaxDeleCommands = 512;
    static constexpr size_t MaxDeleBytes = 8192;
};
inline constexpr TCommandWindow TopWindow{TCommandWindow::MaxTopCommands, TCommandWindow::MaxTopBytes,
                                          TCommandWindow::CeilingTopCommands, TCommandWindow::CeilingTopBytes};
inline constexpr TCommandWindow DeleWindow{TCommandWindow::MaxDeleCommands, TCommandWindow::MaxDeleBytes,
                                           TCommandWindow::MaxDeleCommands, TCommandWindow::MaxDeleBytes};

// The commands sent on one connection and not yet answered, first in first
// out, and the shape of the answers: each line the server sends goes to the
// oldest outstanding command, as its status line, a data line of its
// multi-line answer, the "." that ends it, or a "+ " continuation.
class TCommandQueue
{
public:
    // Writes one line (without CR LF) to the server; false when it could not.
    using TSend = std::function<bool(const std::string &line)>;

    // A status or data line is at most this long (RFC 2449 allows 512 for
    // a status line); only a command's budget lets a line be longer.
    static constexpr size_t MaxReplyLine = 8 * 1024;

    explicit TCommandQueue(TSend send) : Send(std::move(send)) {}

    // Sends command, unless it is the greeting (no text), and waits for its
    // answer behind those sent before it. A command that could not be sent
    // waits for nothing: false.
    bool Submit(TPop3Command command);
    // Whether a run may send one more command now: with pipelining (RFC
    // 2449 section 6.6) while the window has room, else only when nothing
    // is outstanding.
    bool MaySend(const TCommandWindow &window) const;
    // Whether a run with waiting commands still to go sends now: without
    // pipelining when nothing is outstanding, with it once the window has
    // room for a batch of them (or for all that are left).
    bool MayRefill(const TCommandWindow &window, int waiting) const;
    void SetPipelining(bool pipelining) { Pipelining = pipelining; }
    bool PipeliningOn() const { return Pipelining; }

    // One line of the server's; a line nobody waits for is ignored. False
    // when the line broke the answer's line limit or budget: the caller
    // ends the connection (the line was not handed to anyone).
    bool HandleLine(const std::string &line);
    // How many bytes an unfinished line may hold now.
    size_t ReplyRoom() const;
    // The longest line the oldest answer may have now; 0 when only its
    // budget bounds it.
    size_t LineLimit() const;
    // The oldest command is reading a multi-line answer that has a budget.
    bool InBudgetedAnswer() const;

    // The connection ended: every outstanding command is told once and
    // forgotten.
    void Abandon();
    // Forgets every outstanding command without telling it.
    void Clear();

    // Which answer the oldest command is waiting for: changes whenever it
    // leaves the queue (or the queue is emptied).
    uint64_t AnswerNumber() const { return Popped; }
    // Bytes of the oldest command's answer so far, line ends counted.
    size_t AnswerSoFar() const { return Outstanding.empty() ? 0 : Outstanding.front()->ReceivedBytes; }

    int InFlight() const { return static_cast<int>(Outstanding.size()); }
    bool Empty() const { return Outstanding.empty(); }
    // Log lines of status replies, for the commands that want them logged.
    std::function<void(const std::string &line)> LogReply;

private:
    struct TOutstanding
    {
        TPop3Command Command;
        size_t Bytes = 0;         // the command line on the wire
        bool InData = false;      // its "+OK" came; data lines follow
        size_t AnswerBytes = 0;   // data lines, for the budget
        size_t ReceivedBytes = 0; // every line of the answer
    };
    using TEntry = std::shared_ptr<TOutstanding>;

    // Takes the oldest command off the queue and answers it.
    TEntry PopFront();

    TSend Send;
    std::deque<TEntry> Outstanding;
    size_t OutstandingBytes = 0;
    uint64_t Popped = 0;
    bool Pipelining = false;
};
