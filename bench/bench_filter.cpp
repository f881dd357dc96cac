// Times the filter box of the main window over a long list: for each
// keystroke, from the key press to the list drawn with the rows that pass.
// The list holds --rows messages (100,000 by default) with From and Subject
// read, one in ten of them not ASCII. Prints each step and, last, a JSON line
// with the figures.
//
//   bench_filter [--rows N] [--select-all]
#include "platform/QtSocketLayer.h"
#include "platform/QtWaitTimer.h"
#include "ui/FormMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const Names[] = {"Alice Martin", "Bob Stone", "Carla Diaz", "Dmitri Orlov", "Eve Nakamura", "Frank Olsen"};
const char *const Words[] = {"invoice", "lunch", "meeting", "offer", "report", "newsletter", "order", "billing"};
// Not ASCII: the filter reads these the long way.
const char *const Others[] = {"Gr\xC3\xBC\xC3\x9F"
                              "e aus K\xC3\xB6ln",
                              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};

void Fill(TMessageList &messages, int rows)
{
    messages.Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        messages.AddRow(TMessageRow::Listed(std::to_string(i + 1), std::to_string(1000 + i % 9000)));
        const std::string name = Names[i % 6];
        messages.SetFrom(i, name + " <" + std::to_string(i % 997) + "@mail" + std::to_string(i % 101) + ".example>");
        std::string subject = std::string(Words[i % 8]) + " " + std::to_string(i) + " " + Words[(i / 8) % 8];
        if (i % 10 == 7)
            subject += std::string(" ") + Others[i % 3];
        messages.SetSubject(i, subject);
    }
    messages.AnnounceRows();
}

struct TStep
{
    std::string Label;
    double Ms = 0;
    int Shown = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    bool selectAll = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--rows" && i + 1 < arguments.size())
            rows = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == "--select-all")
            selectAll = true;
    }

    QTemporaryDir settings;
    TQtSocketLayer sockets;
    TQtWaitTimer timer;
    TFormMain form(sockets, timer, settings.filePath(QStringLiteral("Pelorin.ini")));
    form.resize(800, 600);
    form.show();
    Fill(form.Messages(), rows);
    auto *filter = form.findChild<QLineEdit *>(QStringLiteral("EditFilter"));
    auto *list = form.findChild<QTreeView *>(QStringLiteral("ListView"));
    if (filter == nullptr || list == nullptr) {
        std::printf("{\"error\":\"no filter box or list\"}\n");
        return 1;
    }
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    if (selectAll)
        list->selectAll();

    std::vector<TStep> steps;
    // One keystroke: the key, the events it leaves, and the list drawn.
    const auto press = [&](const std::string &label, Qt::Key key, const QString &text) {
        QElapsedTimer clock;
        clock.start();
        QTest::sendKeyEvent(QTest::Click, filter, key, text, Qt::NoModifier);
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        steps.push_back({label, static_cast<double>(clock.nsecsElapsed()) / 1e6, list->model()->rowCount()});
    };
    filter->setFocus();
    for (const char c : std::string("bill")) // each key narrows what the last let through
        press(std::string("type '") + c + "'", static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), QString(QLatin1Char(c)));
    press("backspace", Qt::Key_Backspace, {});
    press("backspace", Qt::Key_Backspace, {});
    for (const char c : std::string("ice")) // "bice": nothing
        press(std::string("type '") + c + "'", static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), QString(QLatin1Char(c)));
    // Clearing shows every row again.
    QElapsedTimer clock;
    clock.start();
    filter->clear();
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    steps.push_back({"clear", static_cast<double>(clock.nsecsElapsed()) / 1e6, list->model()->rowCount()});
    // A text that is not ASCII compares every row the long way.
    press("type '\xC3\xB6'", Qt::Key_Odiaeresis, QString(QChar(0xF6)));

    // Delete on what a filter shows: its rows are scattered through the list
    // and leave it in one step.
    filter->setText(QStringLiteral("billing"));
    QCoreApplication::processEvents();
    list->selectAll();
    std::vector<int> doomed;
    for (int p = form.Messages().FirstSelected(); p >= 0; p = form.Messages().NextSelected(p))
        doomed.push_back(p);
    clock.start();
    form.Messages().RemovePositions(doomed);
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    const double removeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::printf("%-12s %8.2f ms  %7zu rows taken off the list\n", "remove shown", removeMs, doomed.size());

    std::vector<double> times;
    for (const TStep &step : steps) {
        std::printf("%-12s %8.2f ms  %7d rows shown\n", step.Label.c_str(), step.Ms, step.Shown);
        times.push_back(step.Ms);
    }
    std::sort(times.begin(), times.end());
    const double worst = times.back();
    const double median = times[times.size() / 2];
    std::printf("{\"rows\":%d,\"select_all\":%s,\"keystrokes\":%zu,\"worst_ms\":%.3f,\"median_ms\":%.3f,"
                "\"removed\":%zu,\"remove_ms\":%.3f}\n",
                rows, selectAll ? "true" : "false", steps.size(), worst, median, doomed.size(), removeMs);
    return 0;
}
