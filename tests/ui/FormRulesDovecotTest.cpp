#include "DovecotWindowTest.h"
#include "RawFile.h"

#include <QCheckBox>
#include <QPushButton>

#include <set>
#include <string>

namespace {

constexpr int MessageCount = 50;

// What each of the 50 messages is, and whether the rules below mark it.
struct TMixedMessage
{
    std::string Bytes;
    bool Marked = false;
};

// A mix: spam by subject (an expression), by an encoded subject, by a named
// header, by size and by age; a sender on the keep list whatever else; and
// plain mail.
TMixedMessage MixedMessage(int i)
{
    std::string from = "friend" + std::to_string(i) + "@example.net";
    std::string subject = "Note " + std::to_string(i);
    std::string extra;
    std::string date = "Tue, 14 Nov 2090 10:30:00 +0000";
    std::string body = "body " + std::to_string(i) + "\r\n";
    bool marked = true;
    switch (i % 8) {
    case 0:
        subject = "[SPAM] offer " + std::to_string(i);
        break;
    case 1:
        subject = "=?utf-8?B?WW91IHdvbiB0aGUgTE9UVEVSWQ==?="; // "You won the LOTTERY"
        break;
    case 2:
        extra = "X-Spam-Flag: YES\r\n";
        break;
    case 3:
        body += std::string(6000, 'x') + "\r\n";
        break;
    case 4:
        date = "Sat, 1 Jan 2000 00:00:00 +0000";
        break;
    case 5:
        // On the keep list: kept although it looks like spam.
        from = "Boss <boss@work.example>";
        subject = "[SPAM] not really " + std::to_string(i);
        marked = false;
        break;
    default:
        marked = false;
        break;
    }
    return {"From: " + from + "\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nDate: " + date + "\r\n" +
                extra + "Message-ID: <m" + std::to_string(i) + "@example.net>\r\n\r\n" + body,
            marked};
}

class FormRulesDovecotTest : public TDovecotWindowTest
{
protected:
    void SetUp() override
    {
        if (!TDovecotServer::Available())
            GTEST_SKIP() << "Dovecot is not installed";
        for (int i = 0; i < MessageCount; ++i)
            Server.AddMessage(MixedMessage(i).Bytes);
        ASSERT_TRUE(WriteRawFile(Dir.filePath("Pelorin.ini"),
                                 "[rules]\n"
                                 "Spam=delete if subject matches ^\\[spam\\]\n"
                                 "Lottery=delete if subject contains lottery\n"
                                 "Flagged=delete if header X-Spam-Flag is yes\n"
                                 "Big=delete if size larger than 5 KB\n"
                                 "Old=delete if age older than 3650 days\n"
                                 "Keep work.example=keep if from ends with work.example\n"));
        StartWindow();
    }
};

TEST_F(FormRulesDovecotTest, deleteMarkedAndApplyLeaveExactlyTheUnmarkedMessages)
{
    std::set<std::string> unmarked;
    int marked = 0;
    for (int i = 0; i < MessageCount; ++i) {
        const TMixedMessage message = MixedMessage(i);
        if (message.Marked)
            ++marked;
        else
            unmarked.insert(message.Bytes);
    }
    // Rules fetch the headers with "Get Headers" unticked.
    Control<QCheckBox>("CheckBoxHdr")->setChecked(false);
    ConnectPlain();
    const QString listed = QStringLiteral("50 messages, %1 marked by rules").arg(marked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == listed; }, 20000)) << Status().toStdString();
    EXPECT_EQ(Form->Messages().MarkedCount(), marked);
    EXPECT_EQ(Form->Messages().CellText(5, mcWhy), "Kept by Keep work.example");
    EXPECT_EQ(Form->Messages().CellText(1, mcWhy), "Lottery");
    // Marking deleted nothing.
    EXPECT_EQ(Server.Messages().size(), size_t(MessageCount));

    QTest::mouseClick(Control<QPushButton>("ButtonDeleteMarked"), Qt::LeftButton);
    const QString left = QStringLiteral("%1 messages").arg(MessageCount - marked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == left; }, 20000)) << Status().toStdString();
    Script.ConfirmAnswers.push_back(true); // Apply's question of what it commits
    QTest::mouseClick(Control<QPushButton>("ButtonApply"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Changes applied"; }, 20000)) << Status().toStdString();

    std::set<std::string> stored;
    for (const TDovecotServer::TStoredMessage &message : Server.Messages())
        stored.insert(message.Bytes);
    EXPECT_EQ(stored, unmarked);
    EXPECT_EQ(stored.size(), size_t(MessageCount - marked));
    EXPECT_NE(Server.LogText().find("del=" + std::to_string(marked) + "/"), std::string::npos) << Server.LogText();
}

} // namespace
