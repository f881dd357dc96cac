#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A received message read as MIME: header fields and body text decoded to
// UTF-8, the attachments listed. GMime does the work; nothing of it shows
// here.

// A piece of the body, in reading order, already in UTF-8.
struct TMimeText
{
    enum class TKind { Plain, Html };
    TKind Kind = TKind::Plain;
    // Plain text ends with a line break, so that the next piece starts on a
    // line of its own.
    std::string Text;
    // The piece follows text of an earlier part of the same multipart/mixed:
    // a reader wants a line between them.
    bool Separated = false;
};

struct TMimeAttachment
{
    // Names the attachment for TMimeMessage::SaveAttachment.
    std::size_t Id = 0;
    // UTF-8, decoded (RFC 2231 and 2047); empty when the message gives none.
    std::string Name;
    // "type/subtype".
    std::string Type;
    // Bytes after the transfer decoding: what a save writes.
    std::uint64_t Size = 0;
};

// The fields a reader needs, in UTF-8.
struct TMimeHeader
{
    std::string From;
    std::string To;
    std::string Cc;
    std::string Subject;
    // Seconds since 1970 UTC; empty when the Date field was not understood.
    std::optional<std::int64_t> Date;
    // The Date field as written, for when it was not understood.
    std::string DateText;
};

struct TMimeContent
{
    TMimeHeader Header;
    std::vector<TMimeText> Body;
    std::vector<TMimeAttachment> Attachments;
    // What was broken, in sentences for the reader; the view shows what
    // could be read regardless.
    std::vector<std::string> Notes;
    // The message offers its body as plain text and as HTML.
    bool HasAlternatives = false;
    // The text reached the limit Read was given and stops there.
    bool TextCut = false;
    // A header field (of the message or of a forwarded one) or a file name
    // was longer than MaxFieldBytes: its beginning is kept, with "…".
    bool FieldCut = false;
};

// The most of one header field or file name that Read keeps, in bytes.
inline constexpr std::size_t MaxFieldBytes = 8 * 1024;

// Which of a plain and an HTML alternative to show.
enum class TMimePreference { Plain, Html };

// The bytes of a message, gathered in one buffer that the parser then reads
// in place: a message is held once, however large.
class TMimeBytes
{
public:
    TMimeBytes();
    TMimeBytes(TMimeBytes &&) noexcept;
    TMimeBytes &operator=(TMimeBytes &&) noexcept;
    ~TMimeBytes();

    void Reserve(std::size_t size);
    void Append(std::string_view bytes);
    // Room for size more bytes at the end, to be filled by the caller: one
    // call instead of an Append for each of many small pieces.
    char *Extend(std::size_t size);
    std::size_t Size() const;

private:
    friend class TMimeMessage;
    struct TBuffer;
    std::unique_ptr<TBuffer> Buffer;
};

class TMimeMessage
{
public:
    // Sets the MIME library up, once per process. Parse does it too, but
    // the library wants it done on the main thread: call this there before
    // parsing on another thread.
    static void Init();

    // Never fails: what cannot be read as MIME is read as far as it goes.
    static TMimeMessage Parse(TMimeBytes bytes);
    static TMimeMessage Parse(std::string_view bytes);

    TMimeMessage(TMimeMessage &&) noexcept;
    TMimeMessage &operator=(TMimeMessage &&) noexcept;
    ~TMimeMessage();

    // The header, the body with the preferred alternative, the attachments.
    // The header fields, the blocks that introduce forwarded messages and
    // the body text together take at most textLimit bytes (and the rest of
    // the line that reaches it); what follows is left out. The first call
    // measures the attachments; later calls reuse that.
    TMimeContent Read(TMimePreference preference = TMimePreference::Plain,
                      std::size_t textLimit = static_cast<std::size_t>(-1)) const;

    // Hands the decoded bytes of an attachment to sink, a piece at a time;
    // false when the id is unknown or sink returned false.
    bool SaveAttachment(std::size_t id, const std::function<bool(std::string_view)> &sink) const;

    // The id of the image part whose Content-ID is contentId (RFC 2392: the
    // id without its angle brackets, as a cid: URL names it), for showing
    // the images an HTML part refers to; nothing when no image part of this
    // message has that id.
    std::optional<std::size_t> FindImage(std::string_view contentId) const;

private:
    struct TImpl;
    explicit TMimeMessage(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> Impl;
};
