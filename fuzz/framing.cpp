// The connection's line framing under any chunking of the same bytes: every
// line is handed up once, whole and in order, exactly as when all bytes come
// in one piece, and what is left is the unfinished last line. A handler that
// raises gets its line again at the next read; an unfinished line beyond the
// room allowed ends the connection.
#include "FuzzSupport.h"
#include "ScriptedSocketLayer.h"

#include "session/Connection.h"

#include <stdexcept>

namespace {

struct TFraming
{
    std::vector<std::string> Lines;
    std::vector<size_t> RawLengths; // CR included, LF not
    std::string Tail;
};

// Lines end at LF, one CR before it removed.
TFraming Frame(std::string_view bytes)
{
    TFraming framing;
    for (size_t lf; (lf = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(lf + 1)) {
        std::string_view line = bytes.substr(0, lf);
        framing.RawLengths.push_back(lf);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        framing.Lines.emplace_back(line);
    }
    framing.Tail = bytes;
    return framing;
}

class TRecorder : public IConnectionEvents
{
public:
    TRecorder(bool raising, size_t room) : Raising(raising), Room(room) {}

    void LookupFinished(int) override {}
    void ConnectFinished(int) override {}
    void HandleLine(const std::string &line) override
    {
        // A line that starts with '!' raises once, then is taken.
        if (Raising && line.starts_with('!') && !JustRaised) {
            JustRaised = true;
            throw std::runtime_error("refused once");
        }
        JustRaised = false;
        Lines.push_back(line);
    }
    void TlsStarted(int) override {}
    void ConnectionClosed(int) override {}
    void SocketFailed(int) override { Require(false, "a socket call failed"); }
    void Activity(bool) override {}
    size_t ReplyRoom() const override { return Room; }
    void ReplyTooLong() override { TooLong = true; }
    void UncaughtError(const std::string &) override { ++Raised; }

    std::vector<std::string> Lines;
    bool TooLong = false;
    int Raised = 0;

private:
    bool Raising;
    size_t Room;
    bool JustRaised = false;
};

struct TRun
{
    std::vector<std::string> Lines; // as handed up
    std::string Pending;
    bool TooLong = false;
};

TRun Feed(const std::vector<std::string> &chunks, bool raising, size_t room)
{
    TScriptedSocketLayer sockets;
    TRecorder events(raising, room);
    TConnection connection(sockets, events);
    connection.Open(TInetAddress::FromIPv4(0x7F000001), 110);
    connection.StartReading();
    for (const std::string &chunk : chunks) {
        sockets.Deliver(chunk);
        // The platform posts another read while bytes remain unread.
        while (!sockets.Inbound.empty() && connection.IsOpen())
            sockets.Notify(Winsock::WM_SOCKETEVENT, Winsock::MakeSelectParam(Winsock::FD_READ, 0));
        if (!connection.IsOpen())
            break;
    }
    Require(events.TooLong == !connection.IsOpen(), "the connection closed without a line too long, or kept it");
    return {events.Lines, connection.Pending(), events.TooLong};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::vector<uint8_t> sizes = TakeChunkSizes(input);
    const std::string_view stream = input.Rest();
    const TFraming expected = Frame(stream);

    if (mode & 2) {
        // A small room: delivered lines are the first lines of the stream,
        // and a connection ended for a long line had one.
        const size_t room = mode >> 2;
        const TRun run = Feed(CutIntoChunks(stream, sizes), false, room);
        Require(run.Lines.size() <= expected.Lines.size() &&
                    std::equal(run.Lines.begin(), run.Lines.end(), expected.Lines.begin()),
                "the lines handed up are not the first lines of the stream");
        if (run.TooLong) {
            const size_t next = run.Lines.size();
            const size_t unfinished = next < expected.Lines.size() ? expected.RawLengths[next] : expected.Tail.size();
            Require(unfinished > room, "a line within the room ended the connection");
        }
        return 0;
    }

    const bool raising = (mode & 1) != 0;
    const size_t room = size_t{1} << 30;
    const TRun whole = Feed({std::string(stream)}, raising, room);
    const TRun chunked = Feed(CutIntoChunks(stream, sizes), raising, room);
    for (const TRun *run : {&whole, &chunked}) {
        // Nothing lost and nothing twice: what was handed up, then what waits.
        std::vector<std::string> all = run->Lines;
        const TFraming rest = Frame(run->Pending);
        all.insert(all.end(), rest.Lines.begin(), rest.Lines.end());
        Require(all == expected.Lines && rest.Tail == expected.Tail, "the lines differ from the stream's lines");
    }
    if (!raising)
        Require(chunked.Lines == whole.Lines && chunked.Pending == whole.Pending,
                "chunking changed the lines handed up");
    return 0;
}
