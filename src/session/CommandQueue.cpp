// The commands in flight on one connection and the shape of their answers
// (RFC 1939 section 3, RFC 2449 section 6.6, RFC 5034 section 4).
#include "session/CommandQueue.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <utility>

bool TCommandQueue::Submit(TPop3Command command)
{
    auto entry = std::make_shared<TOutstanding>();
    entry->Command = std::move(command);
    const bool greeting = entry->Command.Text.empty();
    if (!greeting)
        entry->Bytes = entry->Command.Text.size() + 2;
    if (greeting) {
        Outstanding.push_back(std::move(entry));
        return true;
    }
    // In the queue while it is sent: a failed send is handled meanwhile.
    OutstandingBytes += entry->Bytes;
    Outstanding.push_back(entry);
    if (Send(entry->Command.Text))
        return true;
    const auto unsent = std::find(Outstanding.begin(), Outstanding.end(), entry);
    if (unsent != Outstanding.end()) {
        OutstandingBytes -= entry->Bytes;
        Outstanding.erase(unsent);
    }
    return false;
}

bool TCommandQueue::MaySend(const TCommandWindow &window) const
{
    if (!Pipelining)
        return Outstanding.empty();
    return InFlight() < window.MaxCommands && OutstandingBytes < window.MaxBytes;
}

bool TCommandQueue::MayRefill(const TCommandWindow &window, int waiting) const
{
    if (waiting < 1 || !MaySend(window))
        return false;
    return !Pipelining || window.MaxCommands - InFlight() >= std::min(window.Batch(), waiting);
}

TCommandQueue::TEntry TCommandQueue::PopFront()
{
    TEntry entry = std::move(Outstanding.front());
    Outstanding.pop_front();
    OutstandingBytes -= entry->Bytes;
    ++Popped;
    return entry;
}

// The oldest command owns the line. A status line takes it off the queue
// before its handler runs, so that the handler may send the next command;
// a multi-line answer keeps it there until its ".". Each line of a
// multi-line answer is data, whatever it starts with; "." alone ends it and
// a leading dot is byte-stuffing.
bool TCommandQueue::HandleLine(const std::string &line)
{
    if (Outstanding.empty())
        return true;
    // Held while its handlers run: one of them may end the connection.
    const TEntry head = Outstanding.front();
    TPop3Command &command = head->Command;
    head->ReceivedBytes += line.size() + 2;
    if (head->InData) {
        if (line == ".") {
            PopFront();
            if (command.End)
                command.End();
            return true;
        }
        if (command.LineLimit > 0 && line.size() > command.LineLimit)
            return false;
        if (command.Budget > 0) {
            head->AnswerBytes += line.size() + 2;
            if (head->AnswerBytes > command.Budget)
                return false;
        }
        if (!command.Data)
            return true;
        if (!line.empty() && line.front() == '.')
            command.Data(line.substr(1));
        else
            command.Data(line); // as it is: no copy of every data line
        return true;
    }

    if (command.LogsReply && LogReply)
        LogReply(line);
    const std::string word = ExtractWord(line, 1, ' ');
    if (word == "+OK") {
        if (command.MultiLine)
            head->InData = true;
        else
            PopFront();
        if (command.Status)
            command.Status(line, true);
    } else if (word == "-ERR") {
        PopFront();
        if (command.Status)
            command.Status(line, false);
    } else if ((line == "+" || line.starts_with("+ ")) && command.Continuation) {
        if (const auto reply = command.Continuation(line))
            Send(*reply);
    }
    return true;
}

size_t TCommandQueue::ReplyRoom() const
{
    if (!InBudgetedAnswer())
        return LineLimit();
    const TOutstanding &head = *Outstanding.front();
    const size_t left = head.Command.Budget > head.AnswerBytes ? head.Command.Budget - head.AnswerBytes : 0;
    return head.Command.LineLimit > 0 ? std::min(left, head.Command.LineLimit) : left;
}

size_t TCommandQueue::LineLimit() const
{
    if (Outstanding.empty() || !Outstanding.front()->InData)
        return MaxReplyLine;
    const TPop3Command &command = Outstanding.front()->Command;
    if (command.LineLimit > 0)
        return command.LineLimit;
    return command.Budget > 0 ? 0 : MaxReplyLine;
}

bool TCommandQueue::InBudgetedAnswer() const
{
    return !Outstanding.empty() && Outstanding.front()->InData && Outstanding.front()->Command.Budget > 0;
}

void TCommandQueue::Abandon()
{
    // Taken first: a handler told of the loss may close the connection.
    std::deque<TEntry> lost = std::exchange(Outstanding, {});
    OutstandingBytes = 0;
    ++Popped;
    for (const TEntry &entry : lost)
        if (entry->Command.Lost)
            entry->Command.Lost();
}

void TCommandQueue::Clear()
{
    Outstanding.clear();
    OutstandingBytes = 0;
    ++Popped;
}
