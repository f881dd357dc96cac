#include "mime/MimeMessage.h"

#include "mime/GMimeSupport.h"
#include "mime/MimeContent.h"

#include <algorithm>
#include <unordered_map>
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
    case GMIME_WARN_INVALID_CONTENT_TYPE:
        impl->AddNote("A part has a content type that is not valid: it is treated as data.", impl->ParserNotes);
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
    return TMimeMessage(std::move(impl));
}

bool TMimeMessage::SaveAttachment(std::size_t id, const std::function<bool(std::string_view)> &sink) const
{
    if (id >= Impl->Leaves.size())
        return false;
    return ReadDecoded(Impl->Leaves[id], sink);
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
    std::vector<std::string> notes = Impl->ParserNotes;
    for (std::string &note : content.Notes)
        Impl->AddNote(std::move(note), notes);
    content.Notes = std::move(notes);
    return content;
}
