#include "mime/MimeMessage.h"

#include "mime/GMimeSupport.h"
#include "mime/MimeContent.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

struct TMimeBytes::TBuffer
{
    GByteArray *Array = g_byte_array_new();
    ~TBuffer()
    {
        if (Array)
            g_byte_array_unref(Array);
    }
};

TMimeBytes::TMimeBytes() : Buffer(std::make_unique<TBuffer>()) {}
TMimeBytes::TMimeBytes(TMimeBytes &&) noexcept = default;
TMimeBytes &TMimeBytes::operator=(TMimeBytes &&) noexcept = default;
TMimeBytes::~TMimeBytes() = default;

void TMimeBytes::Reserve(std::size_t size)
{
    // GByteArray grows to powers of two; asking for the whole size at once
    // keeps a large message from costing up to twice its size.
    if (Buffer->Array->len == 0 && size > 0) {
        g_byte_array_unref(Buffer->Array);
        Buffer->Array = g_byte_array_sized_new(static_cast<guint>(std::min<std::size_t>(size, G_MAXUINT)));
    }
}

void TMimeBytes::Append(std::string_view bytes)
{
    if (!bytes.empty())
        g_byte_array_append(Buffer->Array, reinterpret_cast<const guint8 *>(bytes.data()),
                            static_cast<guint>(bytes.size()));
}

char *TMimeBytes::Extend(std::size_t size)
{
    Reserve(size);
    const guint used = Buffer->Array->len;
    g_byte_array_set_size(Buffer->Array, static_cast<guint>(used + size));
    return reinterpret_cast<char *>(Buffer->Array->data) + used;
}

std::size_t TMimeBytes::Size() const
{
    return Buffer->Array->len;
}

namespace {

// The most notes one read lists.
constexpr std::size_t MaxNotes = 10;

// How many bytes of continuation lines (a blank or tab first) come before the
// first field: they belong to no field, and GMime would take the whole
// message for one without a header. Nothing when no field follows them.
std::size_t LeadingContinuation(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            return 0;
        at = end + 1;
    }
    if (at == 0)
        return 0;
    // A field name: printable characters up to the colon, blanks allowed
    // before it ("Subject :").
    const std::string_view line = bytes.substr(at, bytes.find('\n', at) - at);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return 0;
    const std::string_view name = line.substr(0, colon);
    const std::size_t nameEnd = name.find_last_not_of(" \t") + 1;
    const bool printable = nameEnd > 0 && std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(nameEnd),
                                                      [](char c) { return c > ' ' && c < 127; });
    return printable ? at : 0;
}

} // namespace

struct TMimeMessage::TImpl
{
    GMimeParserOptions *Options = nullptr;
    TGObject<GMimeMessage> Message;
    // Every leaf part, in the order of the message: an attachment's id is
    // its place here.
    std::vector<GMimePart *> Leaves;
    std::unordered_map<const GMimePart *, std::size_t> LeafIds;
    // Decoded sizes and cut-short flags, measured on the first Read.
    mutable std::vector<std::optional<std::uint64_t>> Sizes;
    mutable std::vector<bool> CutShort;
    // What the parser found broken.
    std::vector<std::string> ParserNotes;

    TImpl() : Options(g_mime_parser_options_new())
    {
        static const char *fallback[] = {"UTF-8", "windows-1252", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(Options, fallback);
        g_mime_parser_options_set_warning_callback(Options, &TImpl::ParserWarning, this);
    }
    ~TImpl()
    {
        Message.reset();
        g_mime_parser_options_free(Options);
    }
    TImpl(const TImpl &) = delete;
    TImpl &operator=(const TImpl &) = delete;

    static void ParserWarning(gint64 offset, GMimeParserWarning code, const gchar *item, gpointer self);
    void AddNote(std::string note, std::vector<std::string> &notes) const;
    void CollectLeaves();
    void ReadInvalidTypesAsText();
    std::size_t LeafId(GMimePart *part) const;
    void Measure(std::size_t id) const;
};

void TMimeMessage::TImpl::AddNote(std::string note, std::vector<std::string> &notes) const
{
    if (std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(std::move(note));
}

// Only the faults that change what the reader sees become notes.
void TMimeMessage::TImpl::ParserWarning(gint64, GMimeParserWarning code, const gchar *, gpointer self)
{
    auto *impl = static_cast<TImpl *>(self);
    switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
    case GMIME_WARN_TRUNCATED_MESSAGE:
        impl->AddNote("The message ends before its last part is closed: it may be incomplete.", impl->ParserNotes);
        break;
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        impl->AddNote("A multipart section gives no boundary: its parts cannot be told apart.", impl->ParserNotes);
        break;
    case GMIME_CRIT_NESTING_OVERFLOW:
        impl->AddNote("The parts are nested too deeply: the innermost are not shown.", impl->ParserNotes);
        break;
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
    case GMIME_WARN_MALFORMED_MESSAGE:
        impl->AddNote("The message is malformed: parts of it may be missing.", impl->ParserNotes);
        break;
    default:
        break;
    }
}

void TMimeMessage::TImpl::CollectLeaves()
{
    // Depth first through multiparts and attached messages.
    std::vector<GMimeObject *> stack;
    if (GMimeObject *top = g_mime_message_get_mime_part(Message.get()))
        stack.push_back(top);
    while (!stack.empty()) {
        GMimeObject *object = stack.back();
        stack.pop_back();
        if (GMIME_IS_MULTIPART(object)) {
            auto *multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                stack.push_back(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner && g_mime_message_get_mime_part(inner))
                stack.push_back(g_mime_message_get_mime_part(inner));
        } else if (GMIME_IS_PART(object)) {
            LeafIds.emplace(GMIME_PART(object), Leaves.size());
            Leaves.push_back(GMIME_PART(object));
        }
    }
    Sizes.resize(Leaves.size());
    CutShort.resize(Leaves.size());
}

namespace {

// Skips blanks and (nested) comments.
void SkipBlanks(std::string_view text, std::size_t &at)
{
    int depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == '\\' && depth > 0 && at + 1 < text.size())
            ++at;
        else if (depth == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return;
    }
}

// Raw 8-bit bytes pass, as GMime lets them.
bool SkipToken(std::string_view text, std::size_t &at)
{
    const std::size_t start = at;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c <= ' ' || c == 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
            break;
        ++at;
    }
    return at > start;
}

// "type/subtype", as a Content-Type field must begin.
bool IsMediaType(std::string_view text)
{
    std::size_t at = 0;
    SkipBlanks(text, at);
    if (!SkipToken(text, at))
        return false;
    SkipBlanks(text, at);
    if (at >= text.size() || text[at] != '/')
        return false;
    ++at;
    SkipBlanks(text, at);
    return SkipToken(text, at);
}

// "name:" (blanks before the colon allowed): a header field's first line.
bool IsFieldLine(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && line[at] > ' ' && line[at] < 0x7F && line[at] != ':')
        ++at;
    if (at == 0)
        return false;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at < line.size() && line[at] == ':';
}

// Where a header that is not closed by a blank line ends: at the first line
// after a field that is neither a field nor the continuation of one. npos
// when the header is closed as it should be, or there is none.
std::size_t UnclosedHeaderEnd(std::string_view bytes)
{
    bool field = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, end == std::string_view::npos ? end : end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            return std::string_view::npos;
        if (line.front() != ' ' && line.front() != '\t') {
            if (!IsFieldLine(line))
                return field ? at : std::string_view::npos;
            field = true;
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return std::string_view::npos;
}

// GMime drops the line that ends a header without a blank line (a body's
// first line, a multipart's first boundary): the missing blank line goes in,
// in the line endings of the header. Only the parser's copy changes.
void CloseHeader(GByteArray *array)
{
    const std::string_view bytes(reinterpret_cast<const char *>(array->data), array->len);
    const std::size_t at = UnclosedHeaderEnd(bytes);
    if (at == std::string_view::npos)
        return;
    const std::string_view blank = at >= 2 && bytes[at - 2] == '\r' ? "\r\n" : "\n";
    const guint length = array->len;
    g_byte_array_set_size(array, static_cast<guint>(length + blank.size()));
    std::memmove(array->data + at + blank.size(), array->data + at, length - at);
    std::memcpy(array->data + at, blank.data(), blank.size());
}

} // namespace

// GMime reads a Content-Type that is not "type/subtype" ("text" alone, say)
// as application/octet-stream; RFC 2045 section 5.2 has such a part read
// as plain US-ASCII text, which is what its sender meant nearly always.
void TMimeMessage::TImpl::ReadInvalidTypesAsText()
{
    for (GMimePart *part : Leaves) {
        const char *field = g_mime_object_get_header(GMIME_OBJECT(part), "Content-Type");
        if (!field || IsMediaType(field))
            continue;
        TGObject<GMimeContentType> type(g_mime_content_type_new("text", "plain"));
        g_mime_content_type_set_parameter(type.get(), "charset", "us-ascii");
        g_mime_object_set_content_type(GMIME_OBJECT(part), type.get());
        AddNote("A part has a content type that is not valid: it is shown as plain text.", ParserNotes);
    }
}

std::size_t TMimeMessage::TImpl::LeafId(GMimePart *part) const
{
    const auto found = LeafIds.find(part);
    return found == LeafIds.end() ? Leaves.size() : found->second;
}

void TMimeMessage::TImpl::Measure(std::size_t id) const
{
    if (Sizes[id])
        return;
    std::uint64_t size = 0;
    ReadDecoded(Leaves[id], [&size](std::string_view piece) {
        size += piece.size();
        return true;
    });
    Sizes[id] = size;
    CutShort[id] = Base64CutShort(Leaves[id]);
}

TMimeMessage::TMimeMessage(std::unique_ptr<TImpl> impl) : Impl(std::move(impl)) {}
TMimeMessage::TMimeMessage(TMimeMessage &&) noexcept = default;
TMimeMessage &TMimeMessage::operator=(TMimeMessage &&) noexcept = default;
TMimeMessage::~TMimeMessage() = default;

void TMimeMessage::Init()
{
    InitGMime();
}

TMimeMessage TMimeMessage::Parse(std::string_view bytes)
{
    TMimeBytes buffer;
    buffer.Reserve(bytes.size());
    buffer.Append(bytes);
    return Parse(std::move(buffer));
}

TMimeMessage TMimeMessage::Parse(TMimeBytes bytes)
{
    InitGMime();
    auto impl = std::make_unique<TImpl>();
    // The stream takes the buffer over; parts refer into it instead of
    // copying their content (the parser persists a seekable stream).
    GByteArray *array = std::exchange(bytes.Buffer->Array, nullptr);
    if (const std::size_t skip =
            LeadingContinuation(std::string_view(reinterpret_cast<const char *>(array->data), array->len)))
        g_byte_array_remove_range(array, 0, static_cast<guint>(skip));
    CloseHeader(array);
    TGObject<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(array));
    TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    impl->Message.reset(g_mime_parser_construct_message(parser.get(), impl->Options));
    if (!impl->Message) {
        // Not even a header: read the whole as the body of an empty message.
        g_mime_stream_reset(stream.get());
        impl->Message.reset(g_mime_message_new(FALSE));
        TGObject<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        TGObject<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
        g_mime_part_set_content(GMIME_PART(text.get()), content.get());
        g_mime_message_set_mime_part(impl->Message.get(), GMIME_OBJECT(text.get()));
        impl->AddNote("The message has no header.", impl->ParserNotes);
    }
    impl->CollectLeaves();
    impl->ReadInvalidTypesAsText();
    return TMimeMessage(std::move(impl));
}

bool TMimeMessage::SaveAttachment(std::size_t id, const std::function<bool(std::string_view)> &sink) const
{
    if (id >= Impl->Leaves.size())
        return false;
    return ReadDecoded(Impl->Leaves[id], sink);
}

std::optional<std::size_t> TMimeMessage::FindImage(std::string_view contentId) const
{
    for (std::size_t id = 0; id < Impl->Leaves.size(); ++id) {
        GMimeObject *part = GMIME_OBJECT(Impl->Leaves[id]);
        const char *partId = g_mime_object_get_content_id(part);
        GMimeContentType *type = g_mime_object_get_content_type(part);
        if (partId && contentId == partId && type && g_mime_content_type_is_type(type, "image", "*"))
            return id;
    }
    return std::nullopt;
}

TMimeContent TMimeMessage::Read(TMimePreference preference, std::size_t textLimit) const
{
    TMimeContent content = ReadMimeContent(
        Impl->Message.get(), Impl->Options, preference, textLimit,
        [this](GMimePart *part) { return Impl->LeafId(part); },
        [this](std::size_t id) {
            Impl->Measure(id);
            return TLeafMeasure{*Impl->Sizes[id], Impl->CutShort[id]};
        });
    // A message of thousands of broken parts would hand the view a note
    // for each: the first few are kept, and the rest counted.
    std::vector<std::string> notes = Impl->ParserNotes;
    std::unordered_set<std::size_t> more;
    for (std::string &note : content.Notes) {
        if (notes.size() < MaxNotes)
            Impl->AddNote(std::move(note), notes);
        else if (std::find(notes.begin(), notes.end(), note) == notes.end())
            more.insert(std::hash<std::string>()(note));
    }
    if (!more.empty())
        notes.push_back(std::to_string(more.size()) + (more.size() == 1 ? " more fault is" : " more faults are") +
                        " not listed here.");
    content.Notes = std::move(notes);
    return content;
}
