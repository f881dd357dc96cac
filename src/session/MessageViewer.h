#pragma once

#include <string>

// A window that shows one message as it arrives, line by line. The main
// window owns every viewer; the session only keeps a pointer to the newest.
class IMessageViewer
{
public:
    virtual ~IMessageViewer() = default;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual void ShowViewer() = 0;
    virtual void AppendLine(const std::string &line) = 0;
    // The closing "." has arrived: every line of the message is there. Not
    // called for a message cut short by a timeout or a lost connection.
    virtual void MessageComplete() = 0;
    // The message was longer than a viewer holds: the rest was not given to
    // it, and note says what was left out. The message is not whole, so
    // the viewer shows its lines as they came. Comes once, instead of
    // MessageComplete (or when the connection ended).
    virtual void MessageCut(const std::string &note) = 0;
    // The message will not come (refused, or the connection ended before
    // its first line): a viewer not yet shown goes away unseen. The session
    // forgets the viewer after this call.
    virtual void Discard() = 0;
};
