#include "mime/MimeContent.h"

#include "mime/FlowedText.h"
#include "mime/GMimeSupport.h"

#include <string>

namespace {

// Deeper than any real message; a crafted one stops here.
constexpr int MaxDepth = 64;

std::string Addresses(GMimeMessage *message, GMimeAddressType type, const char *field, GMimeParserOptions *options)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    std::string text = list ? TakeString(internet_address_list_to_string(list, nullptr, FALSE)) : std::string();
    if (text.empty()) {
        // Not an address list GMime understood: the field's text, decoded.
        if (const char *raw = g_mime_object_get_header(GMIME_OBJECT(message), field))
            text = TakeString(g_mime_utils_header_decode_text(options, raw));
    }
    return text;
}

// Drops the bytes of a character that a cut left incomplete at the end.
void DropPartialCharacter(std::string &text)
{
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - (start - 1) < length)
        text.resize(start - 1);
}

// A field of a few megabytes (a To with every address of a list) would be
// laid out whole by the view: it keeps its beginning and "…".
bool CutField(std::string &field)
{
    if (field.size() <= MaxFieldBytes)
        return false;
    field.resize(MaxFieldBytes);
    DropPartialCharacter(field);
    field += "\xE2\x80\xA6"; // …
    return true;
}

// The fields as the view shows them, each cut to MaxFieldBytes; cut says
// whether one was.
TMimeHeader ReadHeader(GMimeMessage *message, GMimeParserOptions *options, bool &cut)
{
    TMimeHeader header;
    header.From = Addresses(message, GMIME_ADDRESS_TYPE_FROM, "From", options);
    header.To = Addresses(message, GMIME_ADDRESS_TYPE_TO, "To", options);
    header.Cc = Addresses(message, GMIME_ADDRESS_TYPE_CC, "Cc", options);
    if (const char *subject = g_mime_message_get_subject(message))
        header.Subject = subject;
    if (GDateTime *date = g_mime_message_get_date(message))
        header.Date = g_date_time_to_unix(date);
    if (const char *raw = g_mime_object_get_header(GMIME_OBJECT(message), "Date"))
        header.DateText = TakeString(g_mime_utils_header_decode_text(options, raw));
    // Raw 8-bit bytes outside encoded words come through GMime as they are.
    for (std::string *field : {&header.From, &header.To, &header.Cc, &header.Subject, &header.DateText}) {
        *field = ValidUtf8(field->c_str());
        cut = CutField(*field) || cut;
    }
    return header;
}

// What the fields take of the text's room.
std::size_t HeaderSize(const TMimeHeader &header)
{
    return header.From.size() + header.To.size() + header.Cc.size() + header.Subject.size() + header.DateText.size();
}

std::string MimeType(GMimeObject *object)
{
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (!type)
        return "application/octet-stream";
    // The name is the header's bytes, raw 8-bit ones included.
    const std::string name = TakeString(g_mime_content_type_get_mime_type(type));
    return ValidUtf8(name.c_str());
}

bool IsType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// A text part meant to be read in place, not saved.
bool IsBodyText(GMimeObject *object)
{
    if (!GMIME_IS_PART(object) || g_mime_part_is_attachment(GMIME_PART(object)))
        return false;
    return IsType(object, "text", "plain") || IsType(object, "text", "html");
}

bool IsHtmlCarrier(GMimeObject *object)
{
    return IsType(object, "text", "html") || GMIME_IS_MULTIPART(object);
}

// Cuts text read so far that reaches room after the line that reaches it
// (a line break is a character boundary in every charset mail uses), or at
// room when no line ends within LineSlack after; false while that is not
// yet known.
bool CutToRoom(std::string &bytes, std::size_t room)
{
    constexpr std::size_t LineSlack = 4096;
    if (bytes.size() < room)
        return false;
    const std::size_t lineEnd = bytes.find('\n', room);
    if (lineEnd == std::string::npos && bytes.size() < room + LineSlack)
        return false;
    bytes.resize(lineEnd < room + LineSlack ? lineEnd + 1 : room);
    return true;
}

class TContentWalk
{
public:
    TContentWalk(GMimeParserOptions *options, TMimePreference preference, std::size_t textLimit,
                 const std::function<std::size_t(GMimePart *)> &leafId,
                 const std::function<TLeafMeasure(std::size_t)> &measure, TMimeContent &content)
        : Options(options), Preference(preference), TextRoom(textLimit), LeafId(leafId), Measure(measure),
          Content(content)
    {}

    void Walk(GMimeObject *object, int depth);
    void TakeRoom(std::size_t used, bool cut);

private:
    void WalkMultipart(GMimeMultipart *multipart, int depth);
    void WalkAlternative(GMimeMultipart *multipart, int depth);
    void WalkForwarded(GMimeMessage *message, int depth);
    void AddText(GMimePart *part);
    void AddPlain(std::string text);
    void AddAttachment(GMimePart *part);
    void AddAttachmentsBelow(GMimeObject *object, int depth, bool filesOnly = false);

    GMimeParserOptions *Options;
    TMimePreference Preference;
    // Bytes of body text still to take.
    std::size_t TextRoom;
    const std::function<std::size_t(GMimePart *)> &LeafId;
    const std::function<TLeafMeasure(std::size_t)> &Measure;
    TMimeContent &Content;
};

void TContentWalk::Walk(GMimeObject *object, int depth)
{
    if (!object || depth > MaxDepth)
        return;
    if (GMIME_IS_MULTIPART_ENCRYPTED(object)) {
        Content.Notes.push_back("The message is encrypted: its parts are listed as attachments.");
        AddAttachmentsBelow(object, depth);
    } else if (GMIME_IS_MULTIPART(object)) {
        WalkMultipart(GMIME_MULTIPART(object), depth);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            WalkForwarded(inner, depth);
    } else if (GMIME_IS_PART(object)) {
        if (IsBodyText(object))
            AddText(GMIME_PART(object));
        else
            AddAttachment(GMIME_PART(object));
    }
}

void TContentWalk::WalkMultipart(GMimeMultipart *multipart, int depth)
{
    auto *object = GMIME_OBJECT(multipart);
    const int count = g_mime_multipart_get_count(multipart);
    if (count == 0) {
        // No parts found (no boundary, or none that matched): what the
        // parser kept of the text is better than nothing.
        // It is all of the part's text: the room applies as to any text.
        const char *prologue = g_mime_multipart_get_prologue(multipart);
        if (!prologue || !*prologue)
            return;
        if (TextRoom == 0) {
            Content.TextCut = true;
            return;
        }
        std::string bytes = prologue;
        TakeRoom(bytes.size(), CutToRoom(bytes, TextRoom));
        bool wrongCharset = false;
        AddPlain(TextToUtf8(std::move(bytes), nullptr, Options, wrongCharset));
        return;
    }
    if (IsType(object, "multipart", "alternative")) {
        WalkAlternative(multipart, depth);
        return;
    }
    if (IsType(object, "multipart", "related")) {
        // The root (named by "start", else the first part) is the body; the
        // rest are what it refers to, offered for saving.
        GMimeObject *root = g_mime_multipart_get_part(multipart, 0);
        GMimeContentType *type = g_mime_object_get_content_type(object);
        if (const char *start = type ? g_mime_content_type_get_parameter(type, "start") : nullptr) {
            std::string id = start;
            if (id.size() > 1 && id.front() == '<' && id.back() == '>')
                id = id.substr(1, id.size() - 2);
            if (GMimeObject *named = g_mime_multipart_get_subpart_from_content_id(multipart, id.c_str()))
                root = named;
        }
        Walk(root, depth + 1);
        for (int i = 0; i < count; ++i) {
            GMimeObject *part = g_mime_multipart_get_part(multipart, i);
            if (part != root)
                AddAttachmentsBelow(part, depth + 1);
        }
        return;
    }
    // Parts of a mixed multipart (or one of a subtype not known) are
    // siblings side by side.
    const std::size_t first = Content.Body.size();
    for (int i = 0; i < count; ++i) {
        const std::size_t before = Content.Body.size();
        Walk(g_mime_multipart_get_part(multipart, i), depth + 1);
        if (before > first && Content.Body.size() > before)
            Content.Body[before].Separated = true;
    }
}

// One of the alternatives: the plain text or the richer one, as preferred.
void TContentWalk::WalkAlternative(GMimeMultipart *multipart, int depth)
{
    const int count = g_mime_multipart_get_count(multipart);
    GMimeObject *plain = nullptr;
    GMimeObject *rich = nullptr;
    for (int i = 0; i < count; ++i) {
        GMimeObject *part = g_mime_multipart_get_part(multipart, i);
        if (!plain && IsType(part, "text", "plain"))
            plain = part;
        else if (IsHtmlCarrier(part))
            rich = part; // the last is the richest (RFC 2046 section 5.1.4)
    }
    if (plain && rich)
        Content.HasAlternatives = true;
    GMimeObject *chosen = Preference == TMimePreference::Html ? (rich ? rich : plain) : (plain ? plain : rich);
    if (!chosen)
        chosen = g_mime_multipart_get_part(multipart, count - 1);
    Walk(chosen, depth + 1);
    // The alternatives not shown may hold files (the images of an HTML
    // alternative): they are listed, so that they can be saved.
    for (int i = 0; i < count; ++i) {
        GMimeObject *part = g_mime_multipart_get_part(multipart, i);
        if (part != chosen)
            AddAttachmentsBelow(part, depth + 1, true);
    }
}

// The block that introduces a forwarded message takes its share of the
// room like any text: a message of a few hundred forwarded ones must not
// hand the view megabytes of header fields.
void TContentWalk::WalkForwarded(GMimeMessage *message, int depth)
{
    const TMimeHeader header = ReadHeader(message, Options, Content.FieldCut);
    std::string text = "---------- Forwarded message ----------\n";
    const auto field = [&text](const char *name, const std::string &value) {
        if (!value.empty())
            text += std::string(name) + ": " + value + "\n";
    };
    field("From", header.From);
    field("Date", header.DateText);
    field("Subject", header.Subject);
    field("To", header.To);
    field("Cc", header.Cc);
    text += "\n";
    if (TextRoom == 0) {
        Content.TextCut = true;
    } else {
        const bool cut = CutToRoom(text, TextRoom);
        TakeRoom(text.size(), cut);
        DropPartialCharacter(text);
        AddPlain(std::move(text));
    }
    // Its attachments are listed whether its text fits or not.
    Walk(g_mime_message_get_mime_part(message), depth + 1);
}

void TContentWalk::AddText(GMimePart *part)
{
    if (TextRoom == 0) {
        Content.TextCut = true;
        return;
    }
    std::string bytes;
    bool cut = false;
    ReadDecoded(part, [&](std::string_view piece) {
        bytes.append(piece);
        cut = CutToRoom(bytes, TextRoom);
        return !cut;
    });
    TakeRoom(bytes.size(), cut);
    GMimeObject *object = GMIME_OBJECT(part);
    GMimeContentType *type = g_mime_object_get_content_type(object);
    const char *charset = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    bool wrongCharset = false;
    std::string text = TextToUtf8(std::move(bytes), charset, Options, wrongCharset);
    if (wrongCharset) {
        std::string name = ValidUtf8(charset);
        Content.FieldCut = CutField(name) || Content.FieldCut;
        Content.Notes.push_back("A text part is not in the character set it names (" + name +
                                "): it is shown as best guessed.");
    }
    if (Base64CutShort(part))
        Content.Notes.push_back("A text part ends early: the end of its encoded data is missing.");
    const bool html = IsType(object, "text", "html");
    if (!html && type) {
        const char *format = g_mime_content_type_get_parameter(type, "format");
        if (format && g_ascii_strcasecmp(format, "flowed") == 0) {
            const char *delSp = g_mime_content_type_get_parameter(type, "delsp");
            text = UnflowText(text, delSp && g_ascii_strcasecmp(delSp, "yes") == 0);
        }
    }
    if (html)
        Content.Body.push_back({TMimeText::TKind::Html, std::move(text)});
    else
        AddPlain(std::move(text));
}

// A part's text need not end with a line break (the one before a boundary
// belongs to the boundary): without one, the next part would go on in the
// same line.
void TContentWalk::AddPlain(std::string text)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    Content.Body.push_back({TMimeText::TKind::Plain, std::move(text)});
}

// A text that ended past the room without a line break to cut at leaves
// none either.
void TContentWalk::TakeRoom(std::size_t used, bool cut)
{
    TextRoom = cut || used >= TextRoom ? 0 : TextRoom - used;
    Content.TextCut = Content.TextCut || cut;
}

void TContentWalk::AddAttachment(GMimePart *part)
{
    TMimeAttachment attachment;
    attachment.Id = LeafId(part);
    attachment.Name = ValidUtf8(g_mime_part_get_filename(part));
    attachment.Type = MimeType(GMIME_OBJECT(part));
    Content.FieldCut = CutField(attachment.Name) || Content.FieldCut;
    Content.FieldCut = CutField(attachment.Type) || Content.FieldCut;
    const TLeafMeasure measure = Measure(attachment.Id);
    attachment.Size = measure.Size;
    if (measure.CutShort)
        Content.Notes.push_back("The attachment \"" + (attachment.Name.empty() ? attachment.Type : attachment.Name) +
                                "\" ends early: the end of its encoded data is missing.");
    Content.Attachments.push_back(std::move(attachment));
}

// With filesOnly, a plain or HTML text part is left out unless it has a file
// name: it is another form of the text shown.
void TContentWalk::AddAttachmentsBelow(GMimeObject *object, int depth, bool filesOnly)
{
    if (!object || depth > MaxDepth)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        auto *multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            AddAttachmentsBelow(g_mime_multipart_get_part(multipart, i), depth + 1, filesOnly);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner)
            AddAttachmentsBelow(g_mime_message_get_mime_part(inner), depth + 1, filesOnly);
    } else if (GMIME_IS_PART(object)) {
        auto *part = GMIME_PART(object);
        const char *name = g_mime_part_get_filename(part);
        if (!filesOnly || (name && *name) || !(IsType(object, "text", "plain") || IsType(object, "text", "html")))
            AddAttachment(part);
    }
}

} // namespace

TMimeContent ReadMimeContent(GMimeMessage *message, GMimeParserOptions *options, TMimePreference preference,
                             std::size_t textLimit, const std::function<std::size_t(GMimePart *)> &leafId,
                             const std::function<TLeafMeasure(std::size_t)> &measure)
{
    TMimeContent content;
    content.Header = ReadHeader(message, options, content.FieldCut);
    TContentWalk walk(options, preference, textLimit, leafId, measure, content);
    // The header is shown whole (its fields cut to size); the body gets
    // what is left.
    walk.TakeRoom(HeaderSize(content.Header), false);
    walk.Walk(g_mime_message_get_mime_part(message), 0);
    return content;
}
