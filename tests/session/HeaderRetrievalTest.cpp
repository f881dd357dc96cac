#include "SessionHarness.h"
#include "ZoneFor.h"

#include "decode/DateTimeDecode.h"

#include <QLocale>

#include <cstdio>
#include <ostream>

namespace {

using Strings = std::vector<std::string>;

class HeaderTest : public SessionHarness
{
protected:
    HeaderTest()
    {
        Session.SetUtcOffset([](double) { return 0; });
        Session.SetDateFormatter([](double value) { return std::to_string(value); });
    }

    Strings cells(int position) const
    {
        return {Messages.CellText(position, mcFrom), Messages.CellText(position, mcSubject),
                Messages.CellText(position, mcDate)};
    }
};

TEST_F(HeaderTest, fetchesEveryHeaderInTurn)
{
    const size_t before = View.Log().size();
    listCount(2);
    EXPECT_EQ(View.StatusText(), "Retrieving headers...");
    expectClientWrote("top 1 0\r\n");
    EXPECT_EQ(Session.State(), ssTopReply);
    header({"From: Ann <ann@example.org>", "Subject: Hello", "Date: Sat, 1 Jan 2000 12:00:00 +0000"});
    expectClientWrote("top 2 0\r\n");
    header({"Subject: =?iso-8859-1?Q?Caf=E9?="});
    expectClientSilent();
    EXPECT_EQ(View.StatusText(), "2 messages");
    EXPECT_EQ(cells(0), (Strings{"Ann <ann@example.org>", "Hello", std::to_string(36526.5)}));
    EXPECT_EQ(cells(1), (Strings{"-", "Café", "-"}));
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(Session.ListFresh());
    // Nothing of the LIST and TOP answers is logged.
    const Strings log(View.Log().begin() + static_cast<std::ptrdiff_t>(before), View.Log().end());
    EXPECT_EQ(log, (Strings{"Connecting... (127.0.0.1)", "Connected", "TLS 1.3, TLS_AES_256_GCM_SHA384",
                            "<Server> +OK POP3 ready", "Logging in...", "<Server> +OK", "<Server> +OK",
                            "Checking messages...", "<Server> +OK 2 1000", "Retrieving headers...", "2 messages"}));
}

TEST_F(HeaderTest, valuesThatDoNotDecodeKeepTheCell)
{
    listCount(1);
    header({"FROM: shouting", "from: quiet", "Subject: first", "X-Other: x",
            "Subject: =?Vumb?Q?abc?=", "Date: not a date", " folded continuation", "From"});
    EXPECT_EQ(cells(0), (Strings{"quiet", "first", "-"}));

    Sockets.ServerCloses();
    listCount(1);
    header({"Subject:NoBlank", "From:", "Date:"});
    EXPECT_EQ(cells(0), (Strings{"", "NoBlank", "-"}));
}

TEST_F(HeaderTest, aFoldEndsWithItsAnswer)
{
    listCount(2);
    // The fold of the first row ends at its "."; a continuation line at the
    // start of the next answer belongs to no field.
    serverSays("+OK");
    serverSays("Subject: =?UTF-8?Q?Gr=C3?=");
    serverSays(" =?UTF-8?Q?=BC=C3=9Fe?=");
    serverSays(".");
    header({" =?UTF-8?Q?no_field_to_continue?=", "Subject: zwei"});
    EXPECT_EQ(cells(0)[1], "Grüße");
    EXPECT_EQ(cells(1)[1], "zwei");
}

TEST_F(HeaderTest, aFieldEndedByTheLostConnectionFillsItsOwnMessage)
{
    // Message 1 is deleted but not committed, so the run asks for 2 and 3
    // in the first two rows; the lost connection puts message 1 back.
    View.SetHeadersWanted(false);
    listCount(3);
    Messages.SetSelected(0, true);
    Session.ButtonDeleteClick();
    serverSays("+OK");
    View.SetHeadersWanted(true);
    Session.CheckBoxHdrClick();
    expectClientWrote("dele 1\r\ntop 2 0\r\n");
    serverSays("+OK");
    serverSays("Subject: two");
    Sockets.ServerCloses();
    EXPECT_EQ(captions(), (Strings{"1", "2", "3"}));
    EXPECT_EQ(cells(0)[1], "-");
    EXPECT_EQ(cells(1)[1], "two");
}

TEST_F(HeaderTest, laterLineOfTheSameNameOverwrites)
{
    listCount(1);
    header({"Subject: one", "Subject: two"});
    EXPECT_EQ(cells(0)[1], "two");
}

TEST_F(HeaderTest, refusedTopLeavesItsCellsAndTheRunGoesOn)
{
    listCount(4);
    header({"Subject: a"});
    serverSays("-ERR no such message");
    expectClientWrote("top 1 0\r\ntop 2 0\r\ntop 3 0\r\n");
    header({"Subject: c"});
    header({"Subject: d"});
    EXPECT_EQ(cells(1)[1], "-");
    EXPECT_EQ(cells(2)[1], "c");
    EXPECT_EQ(View.StatusText(), "4 messages");
    EXPECT_EQ(Session.State(), ssIdle);
}

TEST_F(HeaderTest, serverWithoutTopIsAskedThriceAndSaysSoOnce)
{
    listCount(5);
    for (int i = 0; i < 3; ++i)
        serverSays("-ERR unknown command");
    expectClientWrote("top 1 0\r\ntop 2 0\r\ntop 3 0\r\n");
    EXPECT_EQ(View.StatusText(), "Error - The server gives no headers (TOP refused: unknown command)");
    EXPECT_EQ(Session.State(), ssIdle);
    EXPECT_FALSE(View.Progress().Visible);
    EXPECT_TRUE(Session.Connected());

    Session.Disconnect();
    listCount(1); // a single message refused: the same, at once
    Sockets.TakeSent();
    serverSays("-ERR");
    EXPECT_EQ(View.StatusText(), "Error - The server gives no headers (TOP refused: no reason given)");
}

TEST_F(HeaderTest, headerBlockBeyondItsCapEndsTheConnection)
{
    listCount(2);
    serverSays("+OK");
    const std::string line = "X-Filler: " + std::string(1000, 'x');
    for (size_t sent = 0; sent <= TSession::MaxHeaderBlock && Session.Connected(); sent += line.size() + 2)
        serverSays(line);
    EXPECT_FALSE(Session.Connected());
    EXPECT_EQ(View.StatusText(),
              "Error - The server's answer is longer than the message it announced - the headers are incomplete");
}

TEST_F(HeaderTest, tickingTheBoxFetchesOnceForAFreshList)
{
    View.SetHeadersWanted(false);
    listCount(2);
    EXPECT_EQ(View.StatusText(), "2 messages");
    expectClientSilent();

    View.SetHeadersWanted(true);
    Session.CheckBoxHdrClick();
    expectClientWrote("top 1 0\r\n");
    header({});
    header({});
    View.SetHeadersWanted(false);
    Session.CheckBoxHdrClick();
    View.SetHeadersWanted(true);
    Session.CheckBoxHdrClick();
    expectClientWrote("top 2 0\r\n");
}

TEST_F(HeaderTest, boxTickedWhileTheListArrivesIsEnough)
{
    View.SetHeadersWanted(false);
    loginWithCount(1);
    serverSays("+OK");
    serverSays("1 100");
    View.SetHeadersWanted(true);
    serverSays(".");
    expectClientWrote("top 1 0\r\n");
}

TEST_F(HeaderTest, boxDoesNothingWhileDisconnectedOrBusy)
{
    Session.CheckBoxHdrClick();
    loginWithCount(2); // a fresh list is being loaded, not idle
    Session.CheckBoxHdrClick();
    expectClientSilent();
}

// Header values as mailers write them, through the whole path: unfolding,
// field names, encoded words, charsets and dates. The Date cell is written
// here as "yyyy-mm-dd hh:mm:ss" in UTC.
struct THeaderRow
{
    const char *Name;
    Strings Lines;
    TMessageColumn Column;
    std::string Expected; // UTF-8
};

void PrintTo(const THeaderRow &row, std::ostream *os)
{
    *os << testing::PrintToString(row.Lines);
}

class HeaderValueTest : public HeaderTest, public testing::WithParamInterface<THeaderRow>
{
protected:
    HeaderValueTest()
    {
        Session.SetDateFormatter([](double value) {
            const TDateTimeParts p = DecodeDateTimeParts(value);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                          p.Second);
            return std::string(text);
        });
    }
};

TEST_P(HeaderValueTest, showsTheTextAsTheSenderWroteIt)
{
    listCount(1);
    header(GetParam().Lines);
    EXPECT_EQ(Messages.CellText(0, GetParam().Column), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    RealHeaders, HeaderValueTest,
    testing::Values(
        THeaderRow{"foldedUtf8SubjectInThreeWords",
                   {"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen_und_eine_sehr_lange?=",
                    " =?UTF-8?Q?_Betreffzeile_mit_Umlauten_=C3=A4=C3=B6=C3=BC,_die_?=", "\t=?UTF-8?Q?gefaltet_wird?="},
                   mcSubject,
                   "Grüße aus München und eine sehr lange Betreffzeile mit Umlauten äöü, die gefaltet wird"},
        THeaderRow{"utf8CharacterSplitOverTwoWords",
                   {"Subject: =?UTF-8?B?w4Q=?= =?UTF-8?Q?rger_=C3?=", " =?UTF-8?Q?=A4?="},
                   mcSubject,
                   "Ärger ä"},
        THeaderRow{"qEncodedWindows1252Subject",
                   {"Subject: =?windows-1252?Q?=93Angebot=94_=96_nur_=8099_f=FCr_Sie?="},
                   mcSubject,
                   "“Angebot” – nur €99 für Sie"},
        THeaderRow{
            "bEncodedKoi8rFrom", {"From: =?KOI8-R?B?5M3J1NLJyg==?= <d@example.ru>"}, mcFrom, "Дмитрий <d@example.ru>"},
        THeaderRow{
            "iso2022jpSubject", {"Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?="}, mcSubject, "こんにちは"},
        THeaderRow{"gb2312Subject", {"Subject: =?gb2312?B?xOO6w8rAvec=?="}, mcSubject, "你好世界"},
        THeaderRow{"big5Subject", {"Subject: =?Big5?B?wcLBwg==?="}, mcSubject, "謝謝"},
        THeaderRow{"shiftJisSubject", {"Subject: =?Shift_JIS?B?gqCC6IKqgsaCpA==?="}, mcSubject, "ありがとう"},
        THeaderRow{"twoCharsetsInOneHeader",
                   {"Subject: =?ISO-8859-2?Q?=A3=F3d=BC?= - =?windows-1251?B?z/Do4uXy?="},
                   mcSubject,
                   "Łódź - Привет"},
        THeaderRow{"adjacentWordsInTwoCharsets", {"Subject: =?ISO-8859-2?Q?=A3?= =?KOI8-R?Q?=F0?="}, mcSubject, "ŁП"},
        THeaderRow{"unknownCharsetFallsBack",
                   {"Subject: =?x-unknown?Q?Caf=C3=A9?= or =?x-unknown?Q?caf=E9?="},
                   mcSubject,
                   "Café or café"},
        THeaderRow{"languageSuffixIgnored", {"Subject: =?ISO-8859-1*fr?Q?=E9t=E9?="}, mcSubject, "été"},
        THeaderRow{"brokenWordInAFromKeptAsWritten",
                   {"From: =?UTF-8?Q?J=C3=BCrgen?= =?iso-8859-1?Q?M=FGller?= <j@example.de>"},
                   mcFrom,
                   "Jürgen =?iso-8859-1?Q?M=FGller?= <j@example.de>"},
        THeaderRow{"unterminatedWordAfterAGoodOne",
                   {"Subject: =?UTF-8?B?w4RyZ2Vy?= mit =?UTF-8?B?RHJ1Y2tlcg"},
                   mcSubject,
                   "Ärger mit =?UTF-8?B?RHJ1Y2tlcg"},
        THeaderRow{"strayStartMarkerIsText", {"Subject: Is 2+2 =? 4"}, mcSubject, "Is 2+2 =? 4"},
        THeaderRow{"unknownEncodingIsText", {"Subject: =?utf-8?x?abc?= sale"}, mcSubject, "=?utf-8?x?abc?= sale"},
        THeaderRow{
            "strayStartMarkerInAFrom", {"From: \"a =? b\" <ab@example.org>"}, mcFrom, "\"a =? b\" <ab@example.org>"},
        THeaderRow{"subjectInCapitals", {"SUBJECT: Shouted"}, mcSubject, "Shouted"},
        THeaderRow{"blanksAfterTheColonSkipped", {"from:  \t lower@example.org"}, mcFrom, "lower@example.org"},
        THeaderRow{"blankBeforeTheColon", {"Subject : spaced"}, mcSubject, "spaced"},
        THeaderRow{
            "subjectStartsOnTheNextLine", {"Subject:", " =?UTF-8?B?w5xiZXJwcsO8ZnVuZw==?="}, mcSubject, "Überprüfung"},
        THeaderRow{"foldedPlainSubjectKeepsItsBlank",
                   {"Subject: a long", " plain subject"},
                   mcSubject,
                   "a long plain subject"},
        THeaderRow{"continuationOfAnotherFieldIgnored", {"Subject: mine", "X-Long: a", " b"}, mcSubject, "mine"},
        THeaderRow{
            "bodyAfterTheBlankLineIgnored", {"Subject: head", "", " indented", "Subject: body"}, mcSubject, "head"},
        THeaderRow{"foldedDate", {"Date: Mon, 2 Jan 2023", "\t10:00:00 +0000"}, mcDate, "2023-01-02 10:00:00"},
        THeaderRow{"twoDigitYearBelow50", {"Date: Mon, 2 Jan 23 10:00:00 +0000"}, mcDate, "2023-01-02 10:00:00"},
        THeaderRow{"twoDigitYearFrom50", {"Date: Fri, 31 Dec 99 23:00:00 -0100"}, mcDate, "2000-01-01 00:00:00"},
        THeaderRow{"zoneUTC", {"Date: Tue, 14 Nov 2000 10:00:00 UTC"}, mcDate, "2000-11-14 10:00:00"},
        THeaderRow{"rawLatin1Subject",
                   {"Subject: \x93Gr\xFC\xDF"
                    "e aus K\xF6ln\x94"},
                   mcSubject,
                   "“Grüße aus Köln”"},
        THeaderRow{"rawUtf8Subject", {"Subject: Grüße aus Köln – 東京"}, mcSubject, "Grüße aus Köln – 東京"}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

TEST_F(HeaderTest, thousandsOfWordsInUnknownCharsetsAreAllShown)
{
    // A new charset name every three words: more names than the session
    // keeps decoders for, every word still shown.
    std::string subject = "Subject:";
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        subject += " =?x-cs" + std::to_string(i / 3) + "?Q?=E9?=";
        expected += "é";
    }
    listCount(1);
    serverSays("+OK");
    // In pieces, as a socket gives a long line.
    subject += "\r\n";
    for (size_t from = 0; from < subject.size(); from += 1000)
        serverSendsRaw(subject.substr(from, 1000));
    serverSays(".");
    // Decoded to the end, then cut to what a cell keeps.
    ASSERT_GT(expected.size(), TMessageList::MaxCellBytes);
    EXPECT_EQ(cells(0)[1], expected.substr(0, TMessageList::MaxCellBytes - 4) + "…");
}

class LocalDateTest : public SessionHarness
{
protected:
    std::string dateCell(const std::string &date)
    {
        if (!Session.Connected())
            loginWithCount(1);
        else
            Session.CheckBoxHdrClick();
        serverSays("+OK");
        serverSays("1 100");
        serverSays(".");
        serverSays("+OK");
        serverSays("Date: " + date);
        serverSays(".");
        return Messages.CellText(0, mcDate);
    }
};

TEST_F(LocalDateTest, theDefaultCellLeavesTheTimeOutAtMidnight)
{
    const std::string midnight = dateCell("Sat, 1 Jan 2000 00:00:00 +0000");
    Session.Disconnect();
    const std::string noon = dateCell("Sat, 1 Jan 2000 12:00:00 +0000");
    EXPECT_FALSE(midnight.empty());
    EXPECT_EQ(noon.rfind(midnight + " ", 0), 0u) << noon;
    EXPECT_GT(noon.size(), midnight.size() + 1);
}

TEST_F(LocalDateTest, theInstantIsMovedByTheOffsetOfItsOwnDate)
{
    // A zone an hour east of UTC in winter and two in summer.
    std::vector<double> asked;
    Session.SetUtcOffset([&asked](double utc) {
        asked.push_back(utc);
        return utc >= 36617.0 && utc < 36820.0 ? 120 : 60; // April to October 2000
    });
    Session.SetDateFormatter([](double value) { return std::to_string(value); });
    EXPECT_EQ(dateCell("Sat, 1 Jan 2000 10:00:00 +0000"), std::to_string(36526.0 + 11.0 / 24));
    Session.Disconnect();
    EXPECT_EQ(dateCell("Thu, 1 Jun 2000 10:00:00 -0200"), std::to_string(36678.0 + 14.0 / 24));
    EXPECT_EQ(asked, (std::vector<double>{36526.0 + 10.0 / 24, 36678.0 + 12.0 / 24}));
}

TEST_F(LocalDateTest, theZoneIsNamedAsItWasAtTheInstant)
{
    const TZoneFor berlin("Europe/Berlin");
    Session.SetUtcOffset([](double utc) { return utc >= 36975.0 && utc < 37192.0 ? 120 : 60; }); // 2001, by the day
    const std::string summer = dateCell("Fri, 4 May 2001 18:05:44 +0000");
    Session.Disconnect();
    const std::string winter = dateCell("Tue, 4 Dec 2001 19:05:44 +0000");
    // Both read 20:05:44 local time; the label is the zone's, when the
    // locale's time has one.
    EXPECT_NE(summer.find("20:05:44"), std::string::npos) << summer;
    EXPECT_NE(winter.find("20:05:44"), std::string::npos) << winter;
    if (QLocale::system().timeFormat(QLocale::LongFormat).contains(u't')) {
        EXPECT_NE(summer.find("CEST"), std::string::npos) << summer;
        EXPECT_EQ(winter.find("CEST"), std::string::npos) << winter;
        EXPECT_NE(winter.find("CET"), std::string::npos) << winter;
    }
}

} // namespace
