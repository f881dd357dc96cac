#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Markup = QStringLiteral("+OK <a href=\"http://x\">click</a> <b>bold</b> & more");

// Shows a real box on the offscreen platform; once it is open, looks at it
// and presses one of its buttons.
void AnswerBox(const std::function<void()> &show, const std::function<void(QMessageBox &box)> &look,
               QMessageBox::StandardButton answer)
{
    TDialogs::StopScript();
    bool seen = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        look(*box);
        box->button(answer)->click();
    });
    poll.start();
    show();
    EXPECT_TRUE(seen);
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

} // namespace
