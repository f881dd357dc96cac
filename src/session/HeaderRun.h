#pragma once

#include "decode/HeaderFields.h"
#include "session/CommandQueue.h"
#include "session/HeaderCharsets.h"

#include <cstddef>
#include <string>

class TSession;

// From, Subject and Date of every listed message, one "TOP n 0" each (RFC
// 1939 section 7), decoded into the list's cells. One TOP at a time, or a
// window of them when the server pipelines; each answer fills the row its
// command was sent for.
class THeaderRun
{
public:
    explicit THeaderRun(TSession &session) : Session(session) {}

    void Start();

    // TOP refused for this many messages from the first on: the server has
    // no TOP (RFC 1939 makes it optional), and the rest are not asked.
    static constexpr int RefusalsToStop = 3;
    // What one TOP answer may be: one message's header.
    static constexpr size_t MaxHeaderBlock = 1024 * 1024;

private:
    // Sends the TOP commands the window allows, or ends the run.
    void RequestNext();
    // Submits the TOP of a row; sent with the others of its batch.
    void SendTop(int row);
    void HandleTopStatus(int row, const std::string &line, bool ok);
    void HandleHeaderLine(int row, const std::string &number, const std::string &line);
    // Decodes the field still open into its cell: the answer is over.
    void FinishHeaderField();
    void StoreField(const TMailHeaderField &field);
    // The position of the message the open field belongs to, or -1: rows
    // may have moved since its TOP was sent (the rows deleted but not
    // committed come back when the connection ends).
    int FieldsPosition() const;
    // The answer to one TOP for row is complete (or refused).
    void AnswerHeader(int row);
    void Finish();

    TSession &Session;
    // How many TOP commands may be out; it grows while the answers keep it
    // full.
    TCommandWindow Window = TopWindow;
    // Rows asked for, and answers in, in this run.
    int Asked = 0;
    int Answered = 0;
    // Answers the progress bar has not yet counted.
    int Unstepped = 0;
    // TOP answers refused in a row since the first message of the run.
    int Refusals = 0;
    bool TopAnswered = false;
    // Why the run asks no more (TOP refused from the start).
    std::string StopReason;
    std::string StopLine;
    // The From, Subject and Date fields of the answer being read (and the
    // others the rules read), and the message it is for: its number, and
    // the row it had when asked for.
    THeaderFieldReader Fields;
    int FieldsRow = -1;
    std::string FieldsNumber;
    THeaderCharsets Charsets;
};
