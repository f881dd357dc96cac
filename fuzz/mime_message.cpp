// A received message read as MIME, as the message view reads it: the lines
// the viewer got, each ended by "\n", parsed once and read with either
// preference. Every text given out is UTF-8; every attachment saves as many
// bytes as its size says; each header field keeps within MaxFieldBytes; the
// header fields, the blocks of forwarded messages and the body text keep
// together within the limit Read was given, up to the end of the line that
// reaches it (the header is shown whole), and what the limit cut off is
// never lost without TextCut (the view's note) saying so.
#include "FuzzSupport.h"

#include "mime/MimeMessage.h"

namespace {

// How far past the limit the body may run to the end of a line.
constexpr std::size_t LineRoom = 4096;
// Any charset mail uses takes at most three UTF-8 bytes for one byte.
constexpr std::size_t Utf8Growth = 3;

bool IsUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void RequireUtf8(const std::string &text, const char *what)
{
    Require(IsUtf8(text), what);
}

bool IsForwardedHeader(const TMimeText &piece)
{
    return piece.Text.starts_with("---------- Forwarded message ----------\n");
}

// The body's text, less the header blocks of forwarded messages (those are
// the message's own fields, not part text, and not counted).
std::string PartText(const TMimeContent &content)
{
    std::string text;
    for (const TMimeText &piece : content.Body) {
        if (!IsForwardedHeader(piece))
            text += piece.Text;
    }
    return text;
}

std::size_t HeaderSize(const TMimeHeader &header)
{
    return header.From.size() + header.To.size() + header.Cc.size() + header.Subject.size() + header.DateText.size();
}

// Every text the view is handed: fields, forwarded blocks and body.
std::size_t AllText(const TMimeContent &content)
{
    std::size_t size = HeaderSize(content.Header);
    for (const TMimeText &piece : content.Body)
        size += piece.Text.size();
    return size;
}

void CheckContent(const TMimeMessage &message, const TMimeContent &content)
{
    const TMimeHeader &header = content.Header;
    for (const std::string *field : {&header.From, &header.To, &header.Cc, &header.Subject, &header.DateText}) {
        RequireUtf8(*field, "a header field is not UTF-8");
        Require(field->size() <= MaxFieldBytes + 3, "a header field is longer than a field is kept");
    }
    for (const TMimeText &piece : content.Body)
        RequireUtf8(piece.Text, "body text is not UTF-8");
    for (const std::string &note : content.Notes)
        RequireUtf8(note, "a note is not UTF-8");
    for (const TMimeAttachment &attachment : content.Attachments) {
        RequireUtf8(attachment.Name, "an attachment name is not UTF-8");
        RequireUtf8(attachment.Type, "an attachment type is not UTF-8");
        uint64_t saved = 0;
        message.SaveAttachment(attachment.Id, [&saved](std::string_view piece) {
            saved += piece.size();
            return true;
        });
        Require(saved == attachment.Size, "an attachment saves other than its size");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const auto limit = static_cast<size_t>(input.Range(0, 4095));
    std::string_view rest = input.Rest();

    // The viewer's lines come without their CR LF; the view ends each with LF.
    TMimeBytes bytes;
    bytes.Reserve(rest.size() + 1);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        bytes.Append(line);
        bytes.Append("\n");
    }
    const TMimeMessage message = TMimeMessage::Parse(std::move(bytes));

    for (const TMimePreference preference : {TMimePreference::Plain, TMimePreference::Html}) {
        const TMimeContent whole = message.Read(preference);
        const TMimeContent cut = message.Read(preference, limit);
        CheckContent(message, whole);
        CheckContent(message, cut);
        Require(!whole.TextCut, "text was cut without a limit");
        const std::string wholeText = PartText(whole);
        const std::string cutText = PartText(cut);
        Require(cutText.size() <= Utf8Growth * (limit + LineRoom), "the body text runs past the limit");
        Require(AllText(cut) <= HeaderSize(cut.Header) + Utf8Growth * (limit + LineRoom),
                "the header, the forwarded blocks and the body together run past the limit");
        if (!cut.TextCut)
            Require(cutText == wholeText, "the limit cut text off without saying so");
        Require(cut.Attachments.size() == whole.Attachments.size() && cut.HasAlternatives == whole.HasAlternatives,
                "the limit changed more than the text");
    }
    return 0;
}
