#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSession;

// STAT and LIST (RFC 1939 section 5): the message count, then one row a
// message with its number and size.
class TListing
{
public:
    explicit TListing(TSession &session) : Session(session) {}

    void Start();

    // A scan listing is a message number and a size (RFC 1939 section 5),
    // neither more than 10 digits (and a sign), perhaps with a few words
    // more; a line may be as long as a status line (RFC 2449 section 4).
    static constexpr size_t MaxListLine = 512;
    static constexpr size_t MaxListDigits = 10;

private:
    void HandleStatReply(const std::string &line, bool ok);
    void ReportBadStatReply(const std::string &line);
    void SendList();
    void HandleListLine(const std::string &line);
    void HandleListEnd();
    void ReportRefused(const std::string &line);

    TSession &Session;
    // The count STAT gave: LIST may give no more rows than that.
    int32_t Count = 0;
};
