#include "ui/Dialogs.h"

#include "session/SocketLayer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

const QString Markup = QStringLiteral("+OK <a href=\"http://x\">click</a> <b>bold</b> & more");

// Shows a real dialog on the offscreen platform; once it is open, hands it
// to answer, which looks at it and answers it.
template <class TDialog>
void OnDialog(const std::function<void()> &show, const std::function<void(TDialog &dialog)> &answer)
{
    TDialogs::StopScript();
    bool seen = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<TDialog *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        answer(*box);
    });
    poll.start();
    show();
    EXPECT_TRUE(seen);
}

void OnBox(const std::function<void()> &show, const std::function<void(QMessageBox &box)> &answer)
{
    OnDialog<QMessageBox>(show, answer);
}

// The same, pressing one of its standard buttons after look.
void AnswerBox(const std::function<void()> &show, const std::function<void(QMessageBox &box)> &look,
               QMessageBox::StandardButton answer)
{
    OnBox(show, [&](QMessageBox &box) {
        look(box);
        box.button(answer)->click();
    });
}

const std::string Sha256 = "2C:26:B4:6B:68:FF:C6:8F:F9:9B:45:3C:1D:30:41:34:13:42:2D:70:64:83:BF:A0:F9:8A:5E:88:62:66:"
                           "E7:AE";

TCertificateInfo Certificate()
{
    TCertificateInfo certificate;
    certificate.Subject = "CN=mail.example.org";
    certificate.Issuer = "CN=Example CA,O=Example";
    certificate.ValidFrom = "2024-01-01T00:00:00Z";
    certificate.ValidTo = "2026-01-01T00:00:00Z";
    certificate.Sha256 = Sha256;
    certificate.Problems = {"The certificate is self-signed, and untrusted",
                            "The host name did not match any of the valid hosts for this certificate"};
    return certificate;
}

// The box shows the text as written, to the eye and to a screen reader.
void ExpectPlainText(QMessageBox &box, const QString &caption)
{
    EXPECT_EQ(box.windowTitle(), caption);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), Markup);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), Markup);
}

TEST(Dialogs, anErrorBoxShowsServerMarkupAsText)
{
    AnswerBox([] { TDialogs::ShowError(nullptr, QStringLiteral("Pelorin"), Markup); },
              [](QMessageBox &box) {
                  ExpectPlainText(box, QStringLiteral("Pelorin"));
                  EXPECT_EQ(box.icon(), QMessageBox::Critical);
              },
              QMessageBox::Ok);
}

TEST(Dialogs, aQuestionShowsItsTextAsTextAndAnswersOkOrCancel)
{
    for (const auto &[button, answer] : {std::pair{QMessageBox::Ok, true}, {QMessageBox::Cancel, false}}) {
        bool answered = !answer;
        AnswerBox([&, answer = answer] { answered = TDialogs::Confirm(nullptr, QStringLiteral("Confirm"), Markup); },
                  [](QMessageBox &box) {
                      ExpectPlainText(box, QStringLiteral("Confirm"));
                      EXPECT_EQ(box.icon(), QMessageBox::Question);
                  },
                  button);
        EXPECT_EQ(answered, answer);
    }
}

TEST(Dialogs, aCertificateQuestionSaysWhyShowsTheCertificateAndAnswersCancelUnlessTold)
{
    TDialogs::TScript &script = TDialogs::StartScript();
    const QString hostPort = QStringLiteral("mail.example.org:995");
    EXPECT_FALSE(TDialogs::ConfirmCertificate(nullptr, Certificate(), hostPort, true));
    script.CertificateAnswers = {true, false};
    EXPECT_TRUE(TDialogs::ConfirmCertificate(nullptr, Certificate(), hostPort, false));
    EXPECT_FALSE(TDialogs::ConfirmCertificate(nullptr, Certificate(), hostPort, false));

    const QString sha256 = QString::fromStdString(Sha256);
    const QStringList details = {
        "",
        "Subject: CN=mail.example.org",
        "Issuer: CN=Example CA,O=Example",
        "Valid from: 2024-01-01T00:00:00Z",
        "Valid to: 2026-01-01T00:00:00Z",
        "SHA-256 fingerprint: " + sha256,
        "",
        "Trust it only if you know it is the server's own.",
    };
    const QStringList why = {
        "The certificate of mail.example.org:995 could not be verified:",
        "The certificate is self-signed, and untrusted",
        "The host name did not match any of the valid hosts for this certificate",
    };
    ASSERT_EQ(script.Certificates.size(), 3u);
    const QStringList changed = {"", "The certificate for mail.example.org:995 has changed since you trusted it."};
    EXPECT_EQ(script.Certificates[0].split('\n'), why + changed + details);
    EXPECT_EQ(script.Certificates[1].split('\n'), why + details);
    EXPECT_TRUE(script.Questions.empty());
    TDialogs::StopScript();
}

TEST(Dialogs, aCertificatesNamesCannotAddLinesOrPassForTheFingerprint)
{
    TDialogs::TScript &script = TDialogs::StartScript();
    TCertificateInfo forged = Certificate();
    forged.Subject = "CN=x\nSHA-256 fingerprint: 00:11\r\n\xE2\x80\xAEgro.elpmaxe\xE2\x80\xA8<b>bold</b>";
    forged.Issuer = std::string(5000, 'I');
    forged.Problems = {"first\nsecond"};
    forged.Sha256.clear();
    forged.ValidTo = "\xFF\x01";
    TDialogs::ConfirmCertificate(nullptr, forged, QStringLiteral("host\n:1"), false);
    ASSERT_EQ(script.Certificates.size(), 1u);
    const QStringList lines = script.Certificates[0].split('\n');
    EXPECT_EQ(lines[0], "The certificate of host :1 could not be verified:");
    EXPECT_EQ(lines[1], "first second");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith("SHA-256"); }),
              1);
    EXPECT_TRUE(lines.contains("Subject: CN=x SHA-256 fingerprint: 00:11   gro.elpmaxe <b>bold</b>"));
    EXPECT_TRUE(lines.contains("SHA-256 fingerprint: (none)"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Valid to: \u00FF ")));
    const QStringList issuer = lines.filter("Issuer: ");
    ASSERT_EQ(issuer.size(), 1);
    EXPECT_EQ(issuer[0], "Issuer: " + QString(255, 'I') + QChar(0x2026));
    TDialogs::StopScript();
}

TEST(Dialogs, aCertificateBoxIsAPlainTextWarningWhoseDefaultIsCancel)
{
    struct TCase
    {
        const char *Action;
        bool Trusted;
    };
    for (const TCase &c : {TCase{"escape", false}, {"enter", false}, {"cancel", false}, {"trust", true}}) {
        bool trusted = !c.Trusted;
        TCertificateInfo certificate = Certificate();
        certificate.Subject = Markup.toStdString();
        OnBox([&] { trusted = TDialogs::ConfirmCertificate(nullptr, certificate, "mail.example.org:995", true); },
              [&](QMessageBox &box) {
                  EXPECT_EQ(box.windowTitle(), "Certificate");
                  EXPECT_EQ(box.icon(), QMessageBox::Warning);
                  EXPECT_EQ(box.textFormat(), Qt::PlainText);
                  auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                  ASSERT_NE(label, nullptr);
                  EXPECT_EQ(label->textFormat(), Qt::PlainText);
                  EXPECT_TRUE(label->text().contains("Subject: " + Markup));
                  EXPECT_TRUE(label->text().contains("has changed since you trusted it."));
                  EXPECT_TRUE(label->text().contains(QString::fromStdString(Sha256)));
                  QAbstractButton *cancel = box.button(QMessageBox::Cancel);
                  ASSERT_NE(cancel, nullptr);
                  EXPECT_EQ(box.defaultButton(), cancel);
                  EXPECT_EQ(box.escapeButton(), cancel);
                  auto *trust = box.findChild<QPushButton *>(QStringLiteral("ButtonTrust"));
                  ASSERT_NE(trust, nullptr);
                  EXPECT_EQ(trust->text().remove('&'), "Trust this certificate");
                  EXPECT_EQ(box.buttons().size(), 2);
                  const std::string action = c.Action;
                  if (action == "escape")
                      QTest::keyClick(&box, Qt::Key_Escape);
                  else if (action == "enter")
                      QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Return);
                  else
                      (action == "trust" ? trust : cancel)->click();
              });
        EXPECT_EQ(trusted, c.Trusted) << c.Action;
    }
}

TEST(Dialogs, applysQuestionSaysWhatItCommitsAndOnlyItsApplyButtonApplies)
{
    for (const char *press : {"Apply", "Cancel", "Escape"}) {
        bool answered = std::string(press) != "Apply";
        OnBox([&] { answered = TDialogs::ConfirmApply(nullptr, Markup); },
              [&](QMessageBox &box) {
                  ExpectPlainText(box, QStringLiteral("Apply"));
                  QStringList captions;
                  for (QAbstractButton *button : box.buttons())
                      captions << button->text();
                  captions.sort();
                  EXPECT_EQ(captions, (QStringList{"Apply", "Cancel"}));
                  ASSERT_NE(box.defaultButton(), nullptr);
                  EXPECT_EQ(box.defaultButton()->text(), "Cancel") << "Enter does not delete for good";
                  if (std::string(press) == "Escape")
                      QTest::keyClick(&box, Qt::Key_Escape);
                  else
                      for (QAbstractButton *button : box.buttons())
                          if (button->text() == QLatin1String(press))
                              button->click();
              });
        EXPECT_EQ(answered, std::string(press) == "Apply") << press;
    }
}

TEST(Dialogs, theRowChooserOffersEveryRowAndAnswersTheChosenOnes)
{
    std::optional<std::vector<int>> chosen;
    OnDialog<QDialog>(
        [&] {
            chosen = TDialogs::ChooseRows(
                nullptr, QStringLiteral("Undelete"), QStringLiteral("&Messages deleted in this connection:"),
                {"2  From: Ann  Subject: hi", "4  From: Bob  Subject: lunch", "5  From: Cy\nline"},
                QStringLiteral("&Undelete"));
        },
        [](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Undelete");
            auto *list = dialog.findChild<QListWidget *>(QStringLiteral("ListRows"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->item(1)->text(), "4  From: Bob  Subject: lunch");
            EXPECT_EQ(list->item(2)->text(), "5  From: Cy line") << "one line a row";
            QAccessibleInterface *named = QAccessible::queryAccessibleInterface(list);
            EXPECT_EQ(named->text(QAccessible::Name), "Messages deleted in this connection:");
            QPushButton *take = nullptr;
            for (QPushButton *button : dialog.findChildren<QPushButton *>())
                if (button->text() == "&Undelete")
                    take = button;
            ASSERT_NE(take, nullptr);
            EXPECT_FALSE(take->isEnabled()) << "nothing chosen yet";
            list->item(0)->setSelected(true);
            list->item(2)->setSelected(true);
            EXPECT_TRUE(take->isEnabled());
            take->click();
        });
    EXPECT_EQ(chosen, (std::vector<int>{0, 2}));
}

} // namespace
