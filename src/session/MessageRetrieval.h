#pragma once

#include <cstddef>
#include <string>

class IMessageViewer;
class TSession;

// RETR (RFC 1939 section 7): one message into a new viewer, a line at a time.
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

private:
    void HandleStatus(const std::string &line, bool ok);
    void HandleLine(const std::string &line, bool last);

    TSession &Session;
    IMessageViewer *Viewer = nullptr;
};
