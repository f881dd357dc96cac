#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// One POP3 command and what its answer means to the one who sent it. The
// connection's command queue hands each answer to the oldest command still
// waiting for one (POP3 has no tags: the order is the tag).
struct TPop3Command
{
    // The line sent, without CR LF; empty for the greeting, which the
    // server sends unasked and which is waited for like an answer.
    std::string Text;
    // Carries a password or a token: never shown or logged.
    bool Secret = false;
    // "+OK" opens a dot-terminated answer (RFC 1939 section 3).
    bool MultiLine = false;
    // Bytes the data lines of the answer may take, line ends and stuffing
    // dots counted; 0 for no budget beyond the length of a line.
    size_t Budget = 0;
    // The longest data line, CR LF not counted; 0 for no bound but the
    // budget (or, without one, the queue's MaxReplyLine).
    size_t LineLimit = 0;
    // The status line is written to the log.
    bool LogsReply = false;

    // The status line: "+OK" (ok) or "-ERR". For a multi-line answer an
    // "+OK" is followed by the data lines and the end.
    std::function<void(const std::string &line, bool ok)> Status;
    // One data line, its stuffing dot removed.
    std::function<void(const std::string &data)> Data;
    // The "." that ends a multi-line answer.
    std::function<void()> End;
    // A "+ " continuation (RFC 5034): the next client line, or nullopt to
    // send nothing. Without a handler the line is ignored.
    std::function<std::optional<std::string>(const std::string &line)> Continuation;
    // The connection ended before the answer did; told once.
    std::function<void()> Lost;
};
