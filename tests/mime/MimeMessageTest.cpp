#include "mime/MimeMessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode lets line ends and 8-bit bytes reach the parser unchanged. Reading through rdbuf()
// leaves the state of the stream itself alone, so the check below catches a failed open; the test
// then fails with the file's name, but the caller still gets an empty string and goes on.
std::string ReadMessageFile(const std::string &name)
{
    std::ifstream file(std::string(PELORIN_MIME_MESSAGES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_TRUE(file.good() || file.eof()) << name;
    return bytes.str();
}

// Joins the pieces with nothing between them: the Separated flag leaves no trace here, and a
// string searched for may run across two pieces.
std::string BodyText(const TMimeContent &content)
{
    std::string text;
    for (const TMimeText &piece : content.Body)
        text += piece.Text;
    return text;
}

// Well-formed UTF-8: no stray, overlong or surrogate sequences.
bool IsUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length. 80 to BF are continuation bytes, C0 and C1 could start
        // only overlong forms, and F5 and above lie past U+10FFFF, so all of these give 0.
        const size_t length = lead < 0x80                   ? 1
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                              : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF5 ? 4
                                                            : 0;
        // Since i is below the size, the subtraction cannot wrap. A sequence cut off by the end of
        // the text is refused here, before text[i + k] could read past it.
        if (length == 0 || text.size() - i < length)
            return false;
        // Keeps the payload bits of the lead: the mask is 1F for two bytes, 0F for three and 07
        // for four. The euro sign, E2 82 AC, starts as 2, becomes 82 with the second byte and 20AC
        // with the third.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // Two-byte sequences need no check, as a lead from C2 up gives at least 80. ED A0 80 has
        // the right shape but gives D800, a surrogate; F4 90 80 80 gives 110000, just past the
        // last code point.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::string AllNotes(const TMimeContent &content)
{
    std::string text;
    for (const std::string &note : content.Notes)
        text += note + "\n";
    return text;
}

// Collects the pieces in the order the sink gets them; returning true asks for more. The id must
// come from a Read() of this same message, and a save that reports failure fails the test.
std::string Saved(const TMimeMessage &message, std::size_t id)
{
    std::string bytes;
    EXPECT_TRUE(message.SaveAttachment(id, [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
    }));
    return bytes;
}

struct TExpectedAttachment
{
    std::string Name;
    std::string Type;
    // Counts decoded bytes: the test saves the attachment and compares the length with this.
    std::uint64_t Size;
};

struct TMessageCase
{
    const char *Name;
    const char *File;
    // Text the body holds, in order.
    std::vector<std::string> Shows;
    // Text the body must not hold.
    std::vector<std::string> Hides;
    bool Html = false;
    std::vector<TExpectedAttachment> Attachments;
    // A part of a note; empty when nothing is reported broken.
    std::string Note;
    // Content-IDs a cid: URL may name, each with the place in Attachments
    // of the image it finds, or -1 for none.
    std::vector<std::pair<std::string, int>> Images = {};
};

// Found by gtest through argument-dependent lookup, so that a failing row prints its name and not
// a dump of the struct's bytes.
void PrintTo(const TMessageCase &row, std::ostream *out)
{
    *out << row.Name;
}

class MimeMessageCases : public ::testing::TestWithParam<TMessageCase>
{
};

TEST_P(MimeMessageCases, ShowsTheDecodedBodyAndListsTheAttachments)
{
    const TMessageCase &row = GetParam();
    const TMimeMessage message = TMimeMessage::Parse(ReadMessageFile(row.File));
    const TMimeContent content = message.Read();
    const std::string body = BodyText(content);

    std::size_t from = 0;
    for (const std::string &shown : row.Shows) {
        const std::size_t at = body.find(shown, from);
        EXPECT_NE(at, std::string::npos) << "missing \"" << shown << "\" in:\n" << body;
        if (at != std::string::npos)
            from = at + shown.size();
    }
    for (const std::string &hidden : row.Hides)
        EXPECT_EQ(body.find(hidden), std::string::npos) << "\"" << hidden << "\" shown in:\n" << body;
    ASSERT_FALSE(content.Body.empty());
    EXPECT_EQ(content.Body.front().Kind == TMimeText::TKind::Html, row.Html);

    ASSERT_EQ(content.Attachments.size(), row.Attachments.size());
    for (std::size_t i = 0; i < row.Attachments.size(); ++i) {
        const TMimeAttachment &attachment = content.Attachments[i];
        EXPECT_EQ(attachment.Name, row.Attachments[i].Name);
        EXPECT_EQ(attachment.Type, row.Attachments[i].Type);
        EXPECT_EQ(attachment.Size, row.Attachments[i].Size);
        EXPECT_EQ(Saved(message, attachment.Id).size(), attachment.Size) << "a save writes what the list says";
    }

    for (const auto &[contentId, place] : row.Images) {
        const std::optional<std::size_t> found = message.FindImage(contentId);
        const std::optional<std::size_t> expected =
            place < 0 ? std::nullopt : std::optional(content.Attachments[static_cast<std::size_t>(place)].Id);
        EXPECT_EQ(found, expected) << contentId;
    }

    if (row.Note.empty())
        EXPECT_TRUE(content.Notes.empty()) << AllNotes(content);
    else
        EXPECT_NE(AllNotes(content).find(row.Note), std::string::npos) << AllNotes(content);
}

INSTANTIATE_TEST_SUITE_P(
    RealWorld, MimeMessageCases,
    ::testing::Values(
        TMessageCase{"QuotedPrintableUtf8",
                     "qp-utf8.eml",
                     {"Hallo Anna,\n", "viele Grüße aus München, diese Zeile ist länger als sechsundsiebzig Zeichen",
                      "Preis: 5 €"},
                     {"=C3", "se=\n"},
                     false,
                     {},
                     ""},
        TMessageCase{"Base64Latin1", "base64-latin1.eml", {"Café crème, à bientôt.\nSøren\n"}, {}, false, {}, ""},
        TMessageCase{"AlternativeShowsThePlainPart",
                     "alternative.eml",
                     {"The plain version of the news."},
                     {"HTML", "multi-part message"},
                     false,
                     {},
                     ""},
        TMessageCase{"InlineImageOfTheHtmlAlternativeIsListed",
                     "related-inline-image.eml",
                     {"Your order has shipped."},
                     {"<p>", "navy"},
                     false,
                     {{"logo.png", "image/png", 8}, {"", "text/css", 19}},
                     "",
                     {{"logo@example.com", 0}, {"style@example.com", -1}}},
        TMessageCase{"HtmlWithImagesOfItsOwnByContentId",
                     "related-cid-image.eml",
                     {"<p>Sales this week:</p>", "cid:chart@example.org", "End of report."},
                     {"Not a picture."},
                     true,
                     {{"chart.png", "image/png", 73}, {"notes.txt", "text/plain", 15}},
                     "",
                     {{"chart@example.org", 0},
                      {"<chart@example.org>", -1},
                      {"Chart@example.org", -1},
                      {"notes@example.org", -1},
                      {"missing@example.org", -1},
                      {"", -1}}},
        TMessageCase{"HtmlOnly", "html-only.eml", {"<b>today</b>", "https://shop.example.com/offer"}, {}, true, {}, ""},
        TMessageCase{"AttachmentWithRfc2231Name",
                     "rfc2231-name.eml",
                     {"Your invoice is attached."},
                     {"A short note."},
                     false,
                     {{"Rechnung für März.pdf", "application/pdf", 776}, {"Notiz über Preise.txt", "text/plain", 14}},
                     ""},
        TMessageCase{"ForwardedMessage",
                     "forwarded.eml",
                     {"See below.", "Forwarded message", "From: Carol <carol@example.net>",
                      "Subject: Mittagessen am Montag", "Lunch on Monday at the café?"},
                     {},
                     false,
                     {{"map.png", "image/png", 8}},
                     ""},
        TMessageCase{"TruncatedBase64Attachment",
                     "truncated-base64.eml",
                     {"The attachment was cut."},
                     {},
                     false,
                     {{"data.bin", "application/octet-stream", 288}},
                     "\"data.bin\" ends early"},
        TMessageCase{"MissingClosingBoundary",
                     "missing-boundary.eml",
                     {"The text before the lost end."},
                     {"--never-closed"},
                     false,
                     {{"archive.zip", "application/zip", 10}},
                     "ends before its last part is closed"},
        TMessageCase{"FormatFlowed",
                     "flowed.eml",
                     {"This paragraph was written as one line and wrapped by the sender's program.\n",
                      "> quoted and flowed too\n", "From the start, stuffed.\n", "-- \nSignature\n"},
                     {},
                     false,
                     {},
                     ""},
        TMessageCase{"WrongCharsetIsGuessed",
                     "wrong-charset.eml",
                     {"Grüße aus Köln."},
                     {},
                     false,
                     {},
                     "not in the character set it names (utf-8)"},
        TMessageCase{"MultipartWithoutBoundary",
                     "no-boundary-parameter.eml",
                     {"Text inside a multipart without a boundary."},
                     {},
                     false,
                     {},
                     "gives no boundary"},
        TMessageCase{"TypeWithoutSubtypeIsPlainText",
                     "type-without-subtype.eml",
                     {"A text whose type names no subtype."},
                     {},
                     false,
                     {},
                     "shown as plain text"},
        TMessageCase{"NoBlankLineAfterTheHeader",
                     "no-blank-line.eml",
                     {"The first line of the body follows the header at once.\nAnd the second line.\n"},
                     {},
                     false,
                     {},
                     ""},
        TMessageCase{"MultipartWithoutBlankLineAfterTheHeader",
                     "multipart-no-blank-line.eml",
                     {"The text of the first part.", "The <b>HTML</b> of the second part."},
                     {"--part-boundary", "Content-Type"},
                     false,
                     {},
                     ""},
        TMessageCase{"TextPartsWithoutLineEnds",
                     "text-parts-without-line-end.eml",
                     {"One\nTwo\nThe third part ends mid-\nsentence, the fourth does too.\n"},
                     {},
                     false,
                     {},
                     ""}),
    [](const ::testing::TestParamInfo<TMessageCase> &row) { return std::string(row.param.Name); });

TEST(MimeMessageTest, HeaderFieldsAreDecoded)
{
    const TMimeContent content = TMimeMessage::Parse(ReadMessageFile("qp-utf8.eml")).Read();
    EXPECT_EQ(content.Header.From, "Jürgen Müller <juergen@example.de>");
    EXPECT_EQ(content.Header.To, "Anna <anna@example.org>, bob@example.org");
    EXPECT_EQ(content.Header.Cc, "François <f@example.fr>");
    EXPECT_EQ(content.Header.Subject, "Grüße aus München");
    // Date is optional, so it is tested before it is dereferenced. The value counts seconds since
    // 1970 in UTC and does not depend on the time zone of the machine.
    ASSERT_TRUE(content.Header.Date.has_value());
    EXPECT_EQ(*content.Header.Date, 974192400); // 2000-11-14 09:00:00 UTC
}

TEST(MimeMessageTest, AContinuationLineBeforeTheFirstFieldIsDropped)
{
    // As the list reads the header: the lines belong to no field.
    const TMimeContent content = TMimeMessage::Parse(ReadMessageFile("leading-continuation.eml")).Read();
    EXPECT_EQ(content.Header.From, "Ann <ann@example.org>");
    EXPECT_EQ(content.Header.Subject, "A header that starts with a blank");
    ASSERT_TRUE(content.Header.Date.has_value());
    EXPECT_EQ(*content.Header.Date, 946728000); // 2000-01-01 12:00:00 UTC
    EXPECT_EQ(BodyText(content), "The body after the header.\n");
    EXPECT_TRUE(content.Notes.empty()) << AllNotes(content);
}

// Counterpart of the test above: leading blanks alone do not make a header, a field must follow
// them.
TEST(MimeMessageTest, BlankLeadingLinesWithNoFieldAfterThemStayText)
{
    // Nothing that could be a header follows: the text is the body, whole.
    const TMimeContent content = TMimeMessage::Parse(std::string_view(" just text\n\tindented\n")).Read();
    EXPECT_NE(BodyText(content).find(" just text\n\tindented"), std::string::npos) << BodyText(content);
}

TEST(MimeMessageTest, AMessageWithoutTextHasAnEmptyBodyAndItsAttachment)
{
    const TMimeMessage message = TMimeMessage::Parse(ReadMessageFile("no-text.eml"));
    const TMimeContent content = message.Read();
    // Without a text part the list itself is empty; it does not hold one empty piece.
    EXPECT_TRUE(content.Body.empty());
    ASSERT_EQ(content.Attachments.size(), 1u);
    EXPECT_EQ(content.Attachments[0].Name, "scan.jpg");
    // The explicit length of 13 keeps the bytes after the first NUL, where a plain C string would
    // end.
    EXPECT_EQ(Saved(message, content.Attachments[0].Id), std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13));
}

TEST(MimeMessageTest, ThePreferenceChoosesBetweenPlainAndHtml)
{
    const TMimeMessage message = TMimeMessage::Parse(ReadMessageFile("alternative.eml"));
    // Both reads use one parsed message, so a change of preference needs no new Parse().
    const TMimeContent plain = message.Read(TMimePreference::Plain);
    const TMimeContent html = message.Read(TMimePreference::Html);
    EXPECT_TRUE(plain.HasAlternatives);
    ASSERT_EQ(html.Body.size(), 1u);
    EXPECT_EQ(html.Body[0].Kind, TMimeText::TKind::Html);
    EXPECT_NE(html.Body[0].Text.find("<b>HTML</b>"), std::string::npos);

    // Asking for plain text does not make an alternative: a message with HTML only has nothing to
    // switch to.
    const TMimeContent single = TMimeMessage::Parse(ReadMessageFile("html-only.eml")).Read(TMimePreference::Plain);
    EXPECT_FALSE(single.HasAlternatives);
}

// The file list must not depend on which alternative is displayed. Comparing the whole list of
// types, in order, also shows that nothing is listed twice.
TEST(MimeMessageTest, TheFilesOfTheHtmlAlternativeAreListedOnceEitherWay)
{
    const TMimeMessage message = TMimeMessage::Parse(ReadMessageFile("related-inline-image.eml"));
    for (const TMimePreference preference : {TMimePreference::Plain, TMimePreference::Html}) {
        const TMimeContent content = message.Read(preference);
        std::vector<std::string> types;
        for (const TMimeAttachment &attachment : content.Attachments)
            types.push_back(attachment.Type);
        EXPECT_EQ(types, (std::vector<std::string>{"image/png", "text/css"}));
    }
}

TEST(MimeMessageTest, AttachmentsAreSavedByteForByte)
{
    const TMimeMessage message = TMimeMessage::Parse(ReadMessageFile("rfc2231-name.eml"));
    const TMimeContent content = message.Read();
    ASSERT_EQ(content.Attachments.size(), 2u);
    // Each byte value three times, then eight more bytes: 3 * 256 + 8 = 776, the size the table
    // gives for this file. NUL, CR and LF are among them, which any handling as text could change.
    std::string expected;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            expected += static_cast<char>(i);
    expected += "%PDF-end";
    EXPECT_EQ(Saved(message, content.Attachments[0].Id), expected);
    EXPECT_EQ(Saved(message, content.Attachments[0].Id), expected) << "a second save gives the same";

    // A sink that gives up ends the save.
    int pieces = 0;
    EXPECT_FALSE(message.SaveAttachment(content.Attachments[0].Id, [&pieces](std::string_view) {
        ++pieces;
        return false;
    }));
    // The sink refused its first piece and must not be called again, however much data is left.
    EXPECT_EQ(pieces, 1);
    // An id that is not in the list gives false, even with a sink that accepts everything.
    EXPECT_FALSE(message.SaveAttachment(9999, [](std::string_view) { return true; }));
}

TEST(MimeMessageTest, AnythingAtAllGivesAResultWithoutCrashing)
{
    // Nothing is compared for these inputs beyond what Saved() checks: each attachment that is
    // listed must also save without failure. Otherwise reaching the end is the result.
    const std::vector<std::string> inputs{
        "",
        "\n\n\n",
        "no header at all, just text",
        std::string("Content-Type: text/plain; charset=utf-16\n\n\xff\xfe\x00", 27),
        "Content-Type: multipart/mixed; boundary=x\n\n--x\n--x\n--x--\n",
        "Content-Type: message/rfc822\n\n",
        "Content-Type: text/plain; charset=no-such-charset\n\ntext\n",
        "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!!!\n",
        std::string(100000, '-'),
    };
    for (const std::string &input : inputs) {
        const TMimeMessage message = TMimeMessage::Parse(input);
        const TMimeContent content = message.Read();
        for (const TMimeAttachment &attachment : content.Attachments)
            Saved(message, attachment.Id);
    }
    // Builds 500 multiparts, each inside the first part of the one before and with its own
    // boundary, b0 to b499. None is closed and none holds text, so the body must be empty, and a
    // depth chosen by the input must not exhaust the stack.
    std::string deep;
    for (int i = 0; i < 500; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
    const TMimeContent content = TMimeMessage::Parse(deep).Read();
    EXPECT_TRUE(content.Body.empty());
}

} // namespace

namespace {

TEST(MimeMessageTest, AHugeTextIsCutAtALineEndPastTheLimit)
{
    std::string message = "Content-Type: text/plain; charset=utf-8\n\n";
    // The letters ü and ß take two bytes each in UTF-8, so the lines numbered 0 to 9 are 21 bytes
    // long. The fifth ends at 105, the first line end past the limit of 100 used below, which lies
    // within the bounds of 100 and 140.
    for (int i = 0; i < 1000; ++i)
        message += "Zeile " + std::to_string(i) + " mit Grüßen\n";
    const TMimeMessage parsed = TMimeMessage::Parse(message);
    const TMimeContent whole = parsed.Read();
    EXPECT_FALSE(whole.TextCut);
    const TMimeContent cut = parsed.Read(TMimePreference::Plain, 100);
    EXPECT_TRUE(cut.TextCut);
    ASSERT_EQ(cut.Body.size(), 1u);
    const std::string &text = cut.Body[0].Text;
    EXPECT_GE(text.size(), 100u);
    EXPECT_LT(text.size(), 140u);
    EXPECT_EQ(text.back(), '\n');
    // Text that stops inside a two-byte letter would look like invalid UTF-8 and could bring up a
    // note on the character set.
    EXPECT_TRUE(cut.Notes.empty()) << "a cut is no charset fault";
}

TEST(MimeMessageTest, AFileNameThatIsNotTheUtf8ItClaimsIsMadeValid)
{
    // The name comes in two pieces. In the first, %C3 decodes to the lead of a two-byte character,
    // but "%B" lacks its second hex digit, so no continuation byte follows. The second piece is
    // well formed.
    const std::string message = "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Type: application/pdf\n"
                                "Content-Disposition: attachment;\n"
                                " filename*0*=UTF-8''Rechnung%20f%C3%B\"r%20;\n"
                                " filename*1*=M%C3%A4rz.pdf\n\nPDF\n--b--\n";
    const TMimeContent content = TMimeMessage::Parse(message).Read();
    ASSERT_EQ(content.Attachments.size(), 1u);
    const std::string &name = content.Attachments[0].Name;
    EXPECT_TRUE(IsUtf8(name)) << name;
    // This end comes from the second piece, which must survive the repair of the first. What takes
    // the place of the bad byte is left open.
    EXPECT_NE(name.find("rz.pdf"), std::string::npos) << name;
}

TEST(MimeMessageTest, TextThatOnlyLooksLikeUtf8IsMadeValid)
{
    // F6 leads a four-byte sequence in no UTF-8 of today.
    const TMimeContent content =
        TMimeMessage::Parse("Content-Type: text/plain\n\nbefore \xF6\xBC\x90\x91 after\n").Read();
    const std::string text = BodyText(content);
    // What replaces the four bytes is not fixed here; the result must be valid and the text on
    // both sides must remain.
    EXPECT_TRUE(IsUtf8(text)) << text;
    EXPECT_NE(text.find("before "), std::string::npos) << text;
    EXPECT_NE(text.find(" after"), std::string::npos) << text;
}

TEST(MimeMessageTest, HeaderFieldsWithRaw8BitBytesAreMadeValid)
{
    const TMimeContent content = TMimeMessage::Parse("Date: Thu, 16 Nov 2000 12:00:0\xF6\xBC\x90\x91 +0000\n"
                                                     "Subject: a \xF6\xBC\x90\x91 b\n"
                                                     "Content-Type: text/plain\n\nx\n")
                                     .Read();
    // DateText is a string beside the parsed Date and is held to the same rule as the subject.
    // Whether a date can still be made of the damaged seconds is not checked.
    EXPECT_TRUE(IsUtf8(content.Header.DateText)) << content.Header.DateText;
    EXPECT_TRUE(IsUtf8(content.Header.Subject)) << content.Header.Subject;
}

TEST(MimeMessageTest, AnAttachmentTypeWithRaw8BitBytesIsMadeValid)
{
    // Neither value names a text or a multipart type, so the whole message is listed as one
    // attachment. In the second value, type and subtype both consist of nothing but invalid bytes.
    for (const char *type : {"application/octet-str\xF6\xBC\x90\x91", "\xF6\xBC\x90\x91/\xF6\xBC\x90\x91"}) {
        const TMimeContent content = TMimeMessage::Parse(std::string("Content-Type: ") + type + "\n\ndata\n").Read();
        ASSERT_EQ(content.Attachments.size(), 1u) << type;
        EXPECT_TRUE(IsUtf8(content.Attachments[0].Type)) << content.Attachments[0].Type;
    }
}

TEST(MimeMessageTest, TextConvertedFromACharsetIsValidUtf8)
{
    // Charset names that no converter knows, or that only look like UTF-8;
    // the note naming the charset is valid UTF-8 too.
    for (const char *charset : {"utf8", "u\x9A\x9Atf-8", "x-unknown", "ut \xF6\xBC\x90\x91 aft"}) {
        // The charset is quoted because one of the names holds blanks, which would end an unquoted
        // value.
        const TMimeContent content = TMimeMessage::Parse(std::string("Content-Type: text/html; charset=\"") + charset +
                                                         "\"\n\nbefore \xF6\xBC\x90\x91 after\n")
                                         .Read();
        EXPECT_TRUE(IsUtf8(BodyText(content))) << charset << ": " << BodyText(content);
        for (const std::string &note : content.Notes)
            EXPECT_TRUE(IsUtf8(note)) << charset << ": " << note;
    }
}

TEST(MimeMessageTest, TheTextOfAMultipartWithoutPartsIsCutAtTheLimitToo)
{
    std::string message = "Content-Type: multipart/mixed\n\n";
    for (int i = 0; i < 2000; ++i)
        message += "line " + std::to_string(i) + " of a multipart without a boundary\n";
    const TMimeContent cut = TMimeMessage::Parse(message).Read(TMimePreference::Plain, 100);
    EXPECT_TRUE(cut.TextCut);
    // The first ten lines are 41 bytes each, so the first line end past the limit of 100 is at
    // 123. With no boundary given, the text of the body takes the place of the parts, and the
    // limit must hold for it as well.
    EXPECT_LT(BodyText(cut).size(), 200u);
}

TEST(MimeMessageTest, ALongLinePastTheLimitIsCutWithinItsLine)
{
    const std::string message = "Content-Type: multipart/mixed\n\n" + std::string(100000, 'x') + "\n";
    const TMimeContent cut = TMimeMessage::Parse(message).Read(TMimePreference::Plain, 100);
    EXPECT_TRUE(cut.TextCut);
    // With no line end to cut at, the text may run on for up to 4096 bytes past the limit, but the
    // 100000 bytes must not come through whole.
    EXPECT_LE(BodyText(cut).size(), 100u + 4096u);
}

TEST(MimeMessageTest, AFirstPartEndingPastTheLimitLeavesNoRoomForTheNext)
{
    // The first part runs past the limit with no line break to cut at: it is
    // kept whole, and nothing of the second fits.
    std::string message = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n" + std::string(150, 'x') + "\n--b\n\n";
    for (int i = 0; i < 2000; ++i)
        message += "line " + std::to_string(i) + " of the second part\n";
    message += "--b--\n";
    const TMimeContent cut = TMimeMessage::Parse(message).Read(TMimePreference::Plain, 100);
    EXPECT_TRUE(cut.TextCut);
    // The first part alone takes 150 bytes. A limit counted anew for each part would admit at
    // least 100 more and exceed 200.
    EXPECT_LT(BodyText(cut).size(), 200u);
}

} // namespace

namespace {

TEST(MimeMessageTest, AnInvalidOrMissingContentTypeMeansPlainText)
{
    // Each as the whole message and as a part of a multipart.
    for (const char *field : {"Content-Type: text\n", "Content-Type: text/\n", "Content-Type: /plain\n",
                              "Content-Type: text plain; charset=utf-8\n", "Content-Type:\n", ""}) {
        // When nested, the field heads the only part of a multipart; otherwise it stands in the
        // header of the message itself. The empty string leaves the field out.
        for (const bool nested : {false, true}) {
            std::string message = "Subject: x\n";
            if (nested)
                message += "Content-Type: multipart/mixed; boundary=b\n\n--b\n";
            // The line break before the text makes the blank line that ends the header. For a
            // nested part without the field, that blank line is all there is of a header.
            message += std::string(field) + "\nthe text\n";
            if (nested)
                message += "--b--\n";
            const TMimeContent content = TMimeMessage::Parse(message).Read();
            // A type that cannot be used must not turn readable text into an attachment.
            EXPECT_TRUE(content.Attachments.empty()) << field << nested;
            EXPECT_NE(BodyText(content).find("the text"), std::string::npos) << field << nested;
        }
    }
}

} // namespace

namespace {

TEST(MimeMessageTest, TheFirstLineThatIsNoFieldEndsTheHeader)
{
    struct TCase
    {
        std::string Message;
        std::string Subject;
        std::string Body;
    };
    // In the second row a line that starts with a blank continues the subject, and "From :" is
    // still a field despite the blank before its colon. "a sentence: with a colon" has blanks
    // inside what would be the name, so it is no field and starts the body without a blank line
    // before it.
    const std::vector<TCase> cases{
        {"From: a@example.org\r\nSubject: crlf\r\nbody line\r\n", "crlf", "body line"},
        {"Subject: folded\n and continued\nFrom : a@example.org\na sentence: with a colon\n", "folded and continued",
         "a sentence: with a colon"},
        {"Subject: body after a blank line\n\nbody\n", "body after a blank line", "body"},
    };
    for (const TCase &row : cases) {
        const TMimeContent content = TMimeMessage::Parse(row.Message).Read();
        EXPECT_EQ(content.Header.Subject, row.Subject);
        EXPECT_NE(BodyText(content).find(row.Body), std::string::npos) << row.Message << BodyText(content);
        EXPECT_TRUE(content.Notes.empty()) << AllNotes(content);
    }
    // A header with nothing after it keeps its fields; text without a
    // header stays text.
    EXPECT_EQ(TMimeMessage::Parse("Subject: only").Read().Header.Subject, "only");
    // The first line already ends the search for a header, so the Subject line under it is body
    // text and must be shown.
    const TMimeContent text = TMimeMessage::Parse("just text\nSubject: not a header\n").Read();
    EXPECT_NE(BodyText(text).find("just text\nSubject: not a header"), std::string::npos) << BodyText(text);
}

} // namespace

namespace {

TEST(MimeMessageTest, TextPartsSideBySideInAMixedMultipartAreSeparated)
{
    const TMimeContent content = TMimeMessage::Parse(ReadMessageFile("text-parts-without-line-end.eml")).Read();
    std::vector<bool> separated;
    for (const TMimeText &piece : content.Body)
        separated.push_back(piece.Separated);
    // The flag sits on the piece after the gap: the first has nothing before it, so four parts
    // give one false and three true. The text of the same file is checked in the table above.
    EXPECT_EQ(separated, (std::vector<bool>{false, true, true, true}));

    // Alternatives, and a text beside attachments only, have
    // no separator.
    for (const char *file : {"alternative.eml", "rfc2231-name.eml", "qp-utf8.eml"})
        for (const TMimeText &piece : TMimeMessage::Parse(ReadMessageFile(file)).Read().Body)
            EXPECT_FALSE(piece.Separated) << file;
}

} // namespace

namespace {

// All the text a Read hands on: the fields the view shows and the body.
std::size_t TextSize(const TMimeContent &content)
{
    const TMimeHeader &h = content.Header;
    return h.From.size() + h.To.size() + h.Cc.size() + h.Subject.size() + h.DateText.size() + BodyText(content).size();
}

std::string Forwarding(int count, std::size_t fieldSize)
{
    std::string message = "From: a@example.org\nSubject: many\nContent-Type: multipart/mixed; boundary=b\n\n"
                          "--b\n\nSee below.\n";
    for (int i = 0; i < count; ++i)
        message += "--b\nContent-Type: message/rfc822\n\nFrom: " + std::string(fieldSize, 'f') +
                   "@example.org\nSubject: " + std::string(fieldSize, 's') + "\n\nforwarded " + std::to_string(i) +
                   "\n";
    return message + "--b--\n";
}

TEST(MimeMessageTest, TheHeaderAndForwardedBlocksShareTheRoomOfTheText)
{
    constexpr std::size_t limit = 64 * 1024;
    constexpr std::size_t slack = 4096;
    std::string addresses;
    for (int i = 0; addresses.size() < 256 * 1024; ++i)
        addresses += (i == 0   ? ""
                      : i % 40 ? ", "
                               : ",\n ") +
                     std::string("reader") + std::to_string(i) + "@example.org";
    const std::string longUtf8 = [] {
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text += "\xE2\x82\xAC";
        return text;
    }();
    const struct
    {
        const char *Name;
        std::string Message;
        bool TextCut;
        bool FieldCut;
    } cases[] = {
        {"a few forwarded messages", Forwarding(3, 100), false, false},
        {"hundreds of forwarded messages", Forwarding(400, 3000), true, false},
        {"forwarded messages with fields too long", Forwarding(50, 20000), true, true},
        {"a To of a quarter megabyte", "To: " + addresses + "\nSubject: list\n\nbody\n", false, true},
        {"a Subject of euro signs", "Subject: " + longUtf8 + "\n\nbody\n", false, true},
        {"a body after a header that fills the room",
         "Subject: " + std::string(MaxFieldBytes, 's') + "\nTo: " + std::string(MaxFieldBytes, 't') + "\n\n" +
             std::string(100000, 'b') + "\n",
         true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TMimeContent content = TMimeMessage::Parse(c.Message).Read(TMimePreference::Plain, limit);
        EXPECT_LE(TextSize(content), limit + slack);
        EXPECT_EQ(content.TextCut, c.TextCut);
        EXPECT_EQ(content.FieldCut, c.FieldCut);
        const TMimeHeader &h = content.Header;
        for (const std::string *field : {&h.From, &h.To, &h.Cc, &h.Subject, &h.DateText}) {
            EXPECT_LE(field->size(), MaxFieldBytes + 3);
            EXPECT_TRUE(IsUtf8(*field));
        }
        EXPECT_TRUE(IsUtf8(BodyText(content)));
    }

    // A long field keeps its beginning, marked as cut.
    const TMimeContent list = TMimeMessage::Parse("To: " + addresses + "\n\nbody\n").Read();
    EXPECT_TRUE(list.Header.To.starts_with("reader0@example.org, reader1@example.org")) << list.Header.To.substr(0, 80);
    EXPECT_TRUE(list.Header.To.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(BodyText(list), "body\n");
    // Forwarded blocks that fit are shown whole, in order.
    const TMimeContent few = TMimeMessage::Parse(Forwarding(3, 10)).Read(TMimePreference::Plain, limit);
    const std::string body = BodyText(few);
    for (const char *shown : {"See below.", "Forwarded message", "forwarded 0", "forwarded 1", "forwarded 2"})
        EXPECT_NE(body.find(shown), std::string::npos) << shown;
}

} // namespace

namespace {

TEST(MimeMessageTest, AFewNotesAreListedAndTheRestCounted)
{
    // Each attachment's base64 stops inside a group of four.
    const auto broken = [](int count) {
        std::string message = "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n";
        for (int i = 0; i < count; ++i)
            message += "--b\nContent-Type: application/octet-stream; name=\"part" + std::to_string(i) +
                       ".bin\"\nContent-Transfer-Encoding: base64\n\nQUJDRA=\n";
        return message + "--b--\n";
    };
    const struct
    {
        int Parts;
        std::size_t Notes;
        std::string Last;
    } cases[] = {
        {3, 3, "\"part2.bin\" ends early"},
        {10, 10, "\"part9.bin\" ends early"},
        {11, 11, "1 more fault is not listed here."},
        {500, 11, "490 more faults are not listed here."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Parts);
        const TMimeContent content = TMimeMessage::Parse(broken(c.Parts)).Read();
        EXPECT_EQ(content.Attachments.size(), static_cast<std::size_t>(c.Parts));
        ASSERT_EQ(content.Notes.size(), c.Notes) << AllNotes(content);
        EXPECT_NE(content.Notes.back().find(c.Last), std::string::npos) << content.Notes.back();
    }
}

} // namespace
