// Times filling a message viewer the way a long RETR answer does: lines
// appended in bursts of one received block each, the event loop turning in
// between. Prints, for each size, shown and hidden, the time and the heap the
// viewer takes, in total and per line; the peak is sampled after every block.
#include "ui/FormRead.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// About 70 bytes, varied a little so lines differ, with a dot-stuffed one now and then.
std::vector<std::string> MakeLines(int count)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string line = (i % 97 == 0 ? ".." : "") + std::to_string(i) + " ";
        while (line.size() < 70)
            line += "Lorem ipsum dolor sit amet, consectetur ";
        line.resize(66 + static_cast<size_t>(i % 9));
        lines.push_back(std::move(line));
    }
    lines.emplace_back(".");
    return lines;
}

void Run(QWidget &owner, int count, bool shown)
{
    const std::vector<std::string> lines = MakeLines(count);
    size_t bytes = 0;
    for (const std::string &line : lines)
        bytes += line.size() + 2;

    const size_t heapBefore = HeapInUse();
    size_t heapPeak = heapBefore;
    QElapsedTimer clock;
    clock.start();
    auto viewer = std::make_unique<TFormRead>(&owner);
    viewer->SetCaption("Message 1");
    if (shown)
        viewer->ShowViewer();
    // A received block of 64 KiB holds about 900 such lines.
    constexpr size_t LinesPerBlock = 900;
    for (size_t i = 0; i < lines.size(); ++i) {
        viewer->AppendLine(lines[i]);
        if ((i + 1) % LinesPerBlock == 0) {
            QCoreApplication::processEvents();
            heapPeak = std::max(heapPeak, HeapInUse());
        }
    }
    QCoreApplication::processEvents();
    const qint64 appendNs = clock.nsecsElapsed();
    const size_t heapAfter = HeapInUse();
    heapPeak = std::max(heapPeak, heapAfter);
    const qsizetype characters = viewer->Text().size();
    const qint64 totalNs = clock.nsecsElapsed();
    heapPeak = std::max(heapPeak, HeapInUse());

    const double perLine = static_cast<double>(lines.size());
    std::printf("%-6s %7d lines %5.1f MB: appended %6.1f ms (%5.0f ns/line), Text() at %6.1f ms (%lld chars); "
                "heap +%6.1f MB (%4.0f B/line), peak +%6.1f MB (%.2f x message)\n",
                shown ? "shown" : "hidden", count, static_cast<double>(bytes) / 1e6,
                static_cast<double>(appendNs) / 1e6, static_cast<double>(appendNs) / perLine,
                static_cast<double>(totalNs) / 1e6, static_cast<long long>(characters),
                static_cast<double>(heapAfter - heapBefore) / 1e6,
                static_cast<double>(heapAfter - heapBefore) / perLine, static_cast<double>(heapPeak - heapBefore) / 1e6,
                static_cast<double>(heapPeak - heapBefore) / static_cast<double>(bytes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line counts may be given; by default a 20 MB message and one twice that.
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {300000, 600000};
    QWidget owner;
    // The toolkit's first window and fonts are set up before anything is timed.
    {
        TFormRead warmUp(&owner);
        warmUp.ShowViewer();
        warmUp.AppendLine("warm up");
        QCoreApplication::processEvents();
    }
    for (const bool shown : {false, true})
        for (const int count : counts)
            Run(owner, count, shown);
    return 0;
}
