#pragma once

#include "session/MessageFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IMessageViewer;
class TSession;

// RETR (RFC 1939 section 7): one message into a new viewer, a line at a time,
// or into a file. A viewer holds at most the room the session gives it; a
// message listed larger is offered to be saved to a file instead, and what
// a viewer could not hold is left out and said so.
class TMessageRetrieval
{
public:
    explicit TMessageRetrieval(TSession &session) : Session(session) {}

    void Start(int position);
    // The viewer of the newest read, while the read holds it.
    const IMessageViewer *Reader() const { return Viewer; }
    // A viewer asks whether it may close; refused for the one still reading.
    bool ViewerMayClose(const IMessageViewer *viewer) const;
    void ViewerClosed(const IMessageViewer *viewer);
    // The connection ended before the answer began: a viewer still waiting
    // for its first line would stay hidden and empty for ever.
    void Forget();

    // What a RETR answer may be: twice its listed size (a message stored
    // with bare LF ends every line in CR LF on the wire) plus room for a
    // server that counts differently.
    static constexpr size_t RetrMargin = 1024 * 1024;
    // What a viewer holds of one message unless the settings say otherwise.
    static constexpr size_t DefaultRoom = 256 * 1024 * 1024;

private:
    // Makes the file the message goes to; false (the error shown) when it
    // cannot be made.
    bool OpenFile(const std::string &path);
    void ReportSaveFailed(const std::string &error);
    void HandleStatus(const std::string &line, bool ok);
    void HandleLine(const std::string &line, bool last);
    void FinishSaving();
    // What the viewer left out, for it and the status line.
    std::string LeftOutNote() const;

    TSession &Session;
    IMessageViewer *Viewer = nullptr;
    // The file the message goes to instead of a viewer.
    std::unique_ptr<TMessageFile> File;
    std::string FilePath;
    std::string Caption;
    // Bytes the viewer holds (lines and their ends), and what it was not
    // given once it was full.
    size_t Held = 0;
    int64_t LeftOutBytes = 0;
    int64_t LeftOutLines = 0;
};
