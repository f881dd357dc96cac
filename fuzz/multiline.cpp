// A multi-line answer (RETR) through the whole session under any chunking of
// the same bytes: the viewer gets the same lines, the session ends in the
// same state and says the same, as when the answer comes in one piece. After
// "+OK", the viewer's lines are the answer's lines with their byte-stuffing
// undone, up to and including the closing ".".
#include "SessionDriver.h"

#include "decode/TextUtils.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnsureApplication();
    return 0;
}

namespace {

struct TOutcome
{
    std::vector<std::string> Lines;
    bool Shown = false;
    bool Discarded = false;
    TSessionState State = ssIdle;
    bool Open = false;
    std::string Status;
    std::vector<std::string> Uncaught;

    bool operator==(const TOutcome &) const = default;
};

TOutcome Read(const std::vector<std::string> &chunks)
{
    TFuzzSession fuzz;
    fuzz.LoginAndList(1, "100", false);
    fuzz.Messages.SetSelected(0, true);
    fuzz.Session.ButtonReadClick();
    Require(fuzz.Session.State() == ssRetrReply && fuzz.Viewers.size() == 1, "the read did not start");
    for (const std::string &chunk : chunks) {
        if (!fuzz.Session.Link().IsOpen())
            break;
        fuzz.Receive(chunk);
    }
    const TRecordingViewer &viewer = *fuzz.Viewers.front();
    return {viewer.Lines,           viewer.Shown, viewer.Discarded, fuzz.Session.State(), fuzz.Session.Link().IsOpen(),
            fuzz.View.StatusText(), fuzz.Uncaught};
}

struct TExpected
{
    std::vector<std::string> Lines;
    bool Ended = false; // the closing "." came
};

// The message's lines as the viewer should get them, when the answer
// begins with a whole "+OK" line.
TExpected ExpectedLines(std::string_view answer)
{
    TExpected expected;
    std::vector<std::string> &lines = expected.Lines;
    bool first = true;
    for (size_t lf; (lf = answer.find('\n')) != std::string_view::npos; answer.remove_prefix(lf + 1)) {
        std::string_view line = answer.substr(0, lf);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (first) {
            first = false;
            continue;
        }
        if (line == ".") {
            lines.emplace_back(line);
            expected.Ended = true;
            break;
        }
        if (line.starts_with('.'))
            line.remove_prefix(1);
        lines.emplace_back(line);
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureApplication();
    TFuzzInput input(data, size);
    const std::vector<uint8_t> sizes = TakeChunkSizes(input);
    const std::string_view answer = input.Rest();

    const TOutcome whole = Read({std::string(answer)});
    const TOutcome chunked = Read(CutIntoChunks(answer, sizes));
    Require(whole == chunked, "chunking changed what the read showed");
    Require(whole.Uncaught.empty(), "an error escaped the read");
    const size_t lf = answer.find('\n');
    std::string_view status = answer.substr(0, lf);
    if (status.ends_with('\r'))
        status.remove_suffix(1);
    if (lf != std::string_view::npos && ExtractWord(status, 1, ' ') == "+OK") {
        Require(whole.Shown, "+OK did not show the viewer");
        const TExpected expected = ExpectedLines(answer);
        Require(whole.Lines == expected.Lines, "the viewer's lines are not the message's lines");
        Require(expected.Ended == (whole.State == ssIdle), "the closing line and the end of the read disagree");
    }
    return 0;
}
