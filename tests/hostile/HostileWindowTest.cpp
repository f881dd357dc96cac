// The main window against a misbehaving server, on the real socket layer
// and the offscreen platform, driven by clicks; the watchdog's ticks are
// given by the test.
#include "HostileRun.h"
#include "ManualWaitTimer.h"
#include "RawFile.h"

#include "platform/QtSocketLayer.h"
#include "ui/Dialogs.h"
#include "ui/DisplayText.h"
#include "ui/FormMain.h"
#include "ui/FormRead.h"
#include "ui/MessageBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

class HostileWindowTest : public ::testing::TestWithParam<THostileCase>
{
protected:
    void SetUp() override
    {
        if (!THostileServer::Available())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(WriteRawFile(Dir.filePath(QStringLiteral("Pelorin.ini")),
                                 "[settings]\nmessageroommib=" + std::to_string(HostileMessageRoom >> 20) + "\n"));
        Form = std::make_unique<TFormMain>(Sockets, Timer, Dir.filePath(QStringLiteral("Pelorin.ini")));
        Form->show();
    }
    // An error box the test did not take fails it.
    void TearDown() override
    {
        Form.reset();
        TDialogs::StopScript();
    }

    template <typename T> T *Control(const char *name) const { return Form->findChild<T *>(QLatin1String(name)); }
    void Click(const char *button) { QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton); }

    // Ctrl-clicks exactly these rows in the list.
    void Select(const std::vector<int> &rows)
    {
        auto *list = Control<QTreeView>("ListView");
        list->selectionModel()->clearSelection();
        for (int row : rows) {
            const QModelIndex index = list->model()->index(row, 0);
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(index).center());
        }
    }

    TDialogs::TScript &Script = TDialogs::StartScript();
    QTemporaryDir Dir;
    TQtSocketLayer Sockets;
    TManualWaitTimer Timer;
    std::unique_ptr<TFormMain> Form;
};

TEST_P(HostileWindowTest, staysSafeAndAnswersTheUser)
{
    const THostileCase &c = GetParam();
    THostileServer server(c.Scenario);
    ASSERT_TRUE(server.Start()) << server.ErrorText();
    auto *security = Control<QComboBox>("ComboBoxSecurity");
    security->setCurrentIndex(security->findText(QStringLiteral("None")));
    Control<QLineEdit>("EditUser")->setText(QStringLiteral("alice"));
    Control<QLineEdit>("EditPass")->setText(QStringLiteral("s3cret"));
    Control<QLineEdit>("EditServer")->setText(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    Control<QCheckBox>("CheckBoxHdr")->setChecked(c.Headers);

    // The event loop's turns between two reads: a timer due at every turn
    // is served, however much the server sends.
    int readsSinceTurn = 0, mostReadsWithoutTurn = 0, turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        readsSinceTurn = 0;
    });
    turn.start(0);
    QObject::connect(&Form->View(), &TSessionView::lightFlashed, [&](TActivityLight light, uint32_t) {
        if (light == alRead)
            mostReadsWithoutTurn = std::max(mostReadsWithoutTurn, ++readsSinceTurn);
    });

    THostileRun run(c, Form->Session(), Form->View());
    run.Connect = [this] { Click("ButtonConn"); };
    run.Tick = [this] { Form->TimerTOTimer(); };
    run.DoStep = [this](const TUserStep &step) {
        Select(step.Rows);
        if (step.Kind == TStepKind::Apply)
            Script.ConfirmAnswers.push_back(true); // what Apply commits is confirmed
        Click(step.Kind == TStepKind::Read     ? "ButtonRead"
              : step.Kind == TStepKind::Delete ? "ButtonDelete"
                                               : "ButtonApply");
    };
    ASSERT_TRUE(run.Play()) << "still busy; status: " << Control<QLabel>("StatusBar")->text().toStdString();
    const std::string status = Control<QLabel>("StatusBar")->text().toStdString();
    EXPECT_LE(mostReadsWithoutTurn, 2) << "reads handled one after another without a turn of the event loop";

    std::vector<std::string> viewerLines;
    const QList<TFormRead *> viewers = Form->findChildren<TFormRead *>();
    if (!viewers.empty())
        for (const QString &line : viewers.back()->Text().split(QLatin1Char('\n')))
            viewerLines.push_back(line.toStdString());
    // However long a header, a cell shows no more than a column can hold.
    const TMessageList &messages = Form->Messages();
    for (int row = 0; row < messages.Count(); ++row)
        for (int column = 0; column < mcColumnCount; ++column)
            EXPECT_LE(messages.data(messages.index(row, column), Qt::DisplayRole).toString().size(), MaxCellLength + 1);
    const std::vector<std::string> log(Form->View().Log().begin(), Form->View().Log().end());
    const auto shown = [&viewers]() -> std::string {
        if (viewers.empty() || !QTest::qWaitFor([&viewers] { return viewers.back()->MessageShown(); }, 60000))
            return {};
        return viewers.back()->findChild<TMessageBrowser *>("TextMsg")->toPlainText().toStdString();
    };
    if (c.Check)
        c.Check({Form->Messages(), viewers.empty() ? nullptr : &viewerLines, log, shown});
    std::vector<std::string> boxes;
    // The box ends the message with a full stop.
    for (const QString &text : Script.Errors)
        boxes.push_back(text.endsWith(QLatin1Char('.')) ? text.chopped(1).toStdString() : text.toStdString());
    Script.Errors.clear();
    EXPECT_EQ(boxes, c.ErrorBox.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.ErrorBox});
    // Deletions not applied are given up without a question.
    Script.ConfirmAnswers.push_back(true);
    run.Finish(server);
    run.Judge(server, status);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileWindowTest, ::testing::ValuesIn(HostileCases()),
                         static_cast<std::string (*)(const ::testing::TestParamInfo<THostileCase> &)>(CaseName));

} // namespace
