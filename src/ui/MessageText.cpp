/*
 * Shows appended lines of bytes as a read-only scrolling text, decoding and laying out a line only
 * when it is needed. AppendLine stores the bytes and arms a timer; when it fires, SyncScrollBars
 * measures the widest candidate, sets the scroll ranges, repaints if new lines are in view and
 * announces them for accessibility. Painting, hit tests and caret placement share the layouts kept
 * in Layouts, which a font change clears. Positions are a line and a UTF-16 column; LineStarts
 * turns them into offsets in the whole text and back, and is filled on first use.
 */
#include "ui/MessageText.h"

#include "ui/Accessibility.h"
#include "ui/DisplayText.h"
#include "ui/MessageTextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Laid-out lines are kept up to about this many characters (a few
// screens of wide lines); the least recently used go first.
constexpr qsizetype LayoutCacheCost = 128 * 1024;
// Lines arriving fast are shown at most this often (milliseconds): painting
// new lines costs far more than storing them, and nobody reads faster.
constexpr qint64 SyncInterval = 25;

// Columns the line takes in a fixed font, tabs expanded; counts characters,
// not bytes, where the bytes are UTF-8.
std::uint64_t Columns(std::string_view bytes)
{
    std::uint64_t columns = 0;
    for (const char c : bytes) {
        // A tab goes to the next multiple of 8: column 3 gives (0 + 1) * 8 = 8, and column 8 gives
        // 16.
        if (c == '\t')
            columns = (columns / 8 + 1) * 8;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns;
    }
    return columns;
}

} // namespace

TMessageText::TMessageText(QWidget *parent) : QAbstractScrollArea(parent), Layouts(LayoutCacheCost)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);

    SyncTimer.setSingleShot(true);
    connect(&SyncTimer, &QTimer::timeout, this, &TMessageText::SyncScrollBars);
    // Computes the row height and tab width that FullRows and Layout need, and sets the scroll
    // ranges for the still empty text.
    FontChanged();
    InstallMessageTextAccessible();
}

TMessageText::~TMessageText() = default;

void TMessageText::AppendLine(std::string_view bytes)
{
    Lines.Append(bytes);

    // Only a line with more columns than any before may be the widest.
    const std::uint64_t columns = Columns(bytes);
    // Only the candidate is noted here; its layout, which costs far more, is made once in
    // SyncScrollBars, however many lines came meanwhile.
    if (columns > LongestColumns) {
        LongestColumns = columns;
        LongestLine = LineCount() - 1;
        MeasureLongest = true;
    }
    ScheduleSync();
}

std::string_view TMessageText::LineBytes(qsizetype line) const
{
    // The line must exist, as it is not checked here; LineText does check and answers with an
    // empty string.
    return Lines.Line(static_cast<size_t>(line));
}

qsizetype TMessageText::LineLength(qsizetype line) const
{
    return DisplayLength(LineBytes(line));
}

// LineStarts[n] is where line n begins in the text joined by '\n': lines of 3 and 5 characters
// start at 0 and 4, the break counting as one.
void TMessageText::IndexLines() const
{
    // Lines never change once appended, so the index only grows.
    for (auto line = static_cast<qsizetype>(LineStarts.size()); line < LineCount(); ++line)
        LineStarts.push_back(line == 0 ? 0 : LineStarts.back() + LineLength(line - 1) + 1);
}

qsizetype TMessageText::CharacterCount() const
{
    if (Lines.Empty())
        return 0;
    IndexLines();
    // No break follows the last line: lines of 3 and 5 characters give 4 + 5 = 9.
    return LineStarts.back() + LineLength(LineCount() - 1);
}

qsizetype TMessageText::OffsetOf(TTextPosition position) const
{
    if (Lines.Empty())
        return 0;
    IndexLines();
    const qsizetype line = std::clamp<qsizetype>(position.Line, 0, LineCount() - 1);
    return LineStarts[static_cast<size_t>(line)] + std::clamp<qsizetype>(position.Column, 0, LineLength(line));
}

TTextPosition TMessageText::PositionOf(qsizetype offset) const
{
    if (Lines.Empty())
        return {};
    // CharacterCount also fills LineStarts, which the search below needs complete.
    offset = std::clamp<qsizetype>(offset, 0, CharacterCount());
    // The last line that starts at or before the offset.
    const auto after = std::upper_bound(LineStarts.begin(), LineStarts.end(), offset);
    const auto line = static_cast<qsizetype>(after - LineStarts.begin()) - 1;
    return {line, offset - LineStarts[static_cast<size_t>(line)]};
}

QString TMessageText::LineText(qsizetype line) const
{
    if (line < 0 || line >= LineCount())
        return {};
    return DisplayText(LineBytes(line));
}

QString TMessageText::Text() const
{
    if (Lines.Empty())
        return {};
    // Never more characters than bytes, so one allocation does.
    const auto bytes = static_cast<qsizetype>(Lines.TotalBytes()) + LineCount() - 1;
    QString text;
    text.reserve(bytes);
    for (qsizetype line = 0; line < LineCount(); ++line) {
        if (line > 0)
            text += QLatin1Char('\n');
        AppendDisplayText(text, LineBytes(line));
    }
    return text;
}

void TMessageText::SetSelection(TTextPosition anchor, TTextPosition position)
{
    // Once clamped, both ends stay valid, as lines are only appended and never changed.
    SelectionAnchor = Clamped(anchor);
    SelectionPosition = Clamped(position);
    GoalX = -1;
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::SelectAll()
{
    if (Lines.Empty())
        return;
    const qsizetype last = LineCount() - 1;
    SetSelection({}, {last, LineText(last).size()});
}

bool TMessageText::SelectedRange(qsizetype line, qsizetype &start, qsizetype &end, bool &lineEnd) const
{
    const TTextPosition first = std::min(SelectionAnchor, SelectionPosition);
    const TTextPosition last = std::max(SelectionAnchor, SelectionPosition);
    if (first == last || line < first.Line || line > last.Line)
        return false;
    start = line == first.Line ? first.Column : 0;
    end = line == last.Line ? last.Column : -1;
    lineEnd = line < last.Line;
    return true;
}

QString TMessageText::SelectedText() const
{
    if (!HasSelection())
        return {};
    return TextBetween(SelectionAnchor, SelectionPosition);
}

QString TMessageText::TextBetween(TTextPosition from, TTextPosition to) const
{
    const TTextPosition first = Clamped(std::min(from, to));
    const TTextPosition last = Clamped(std::max(from, to));
    if (first == last)
        return {};
    if (first.Line == last.Line)
        return LineText(first.Line).mid(first.Column, last.Column - first.Column);

    qsizetype bytes = 0;
    for (qsizetype line = first.Line; line <= last.Line; ++line)
        bytes += static_cast<qsizetype>(LineBytes(line).size()) + 1;
    QString text;
    text.reserve(bytes);
    // Only the first and last lines are cut by column; those between are appended whole.
    text += LineText(first.Line).mid(first.Column);
    for (qsizetype line = first.Line + 1; line < last.Line; ++line) {
        text += QLatin1Char('\n');
        AppendDisplayText(text, LineBytes(line));
    }
    text += QLatin1Char('\n');
    text += LineText(last.Line).left(last.Column);
    return text;
}

void TMessageText::Copy()
{
    // Without a selection the clipboard keeps what it holds.
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void TMessageText::AnnounceAppendedLines()
{
    const qsizetype from = AnnouncedLines;
    // Counted as announced even when accessibility is inactive, so if it becomes active later only
    // lines from then on are reported.
    AnnouncedLines = LineCount();
    if (from == LineCount() || !TAccessibility::Active())
        return;
    // The new lines go after the end of the text announced before, each
    // after a line break.
    const qsizetype last = LineCount() - 1;
    QString text = TextBetween({from, 0}, {last, LineLength(last)});
    qsizetype offset = 0;
    if (from > 0) {
        text.prepend(QLatin1Char('\n'));
        offset = OffsetOf({from, 0}) - 1;
    }
    QAccessibleTextInsertEvent event(this, static_cast<int>(std::min<qsizetype>(offset, INT_MAX)), text);
    TAccessibility::Announce(event);
}

void TMessageText::AnnounceSelection()
{
    if (!TAccessibility::Active())
        return;
    const auto offset = [this](TTextPosition position) {
        return static_cast<int>(std::min<qsizetype>(OffsetOf(position), INT_MAX));
    };
    const int caret = offset(SelectionPosition);
    QAccessibleTextCursorEvent moved(this, caret);
    TAccessibility::Announce(moved);
    // A selection that ends is announced too, as empty.
    if (!HasSelection() && !AnnouncedSelection)
        return;
    // Remembers what was told, so the end of a selection is announced once and plain caret moves
    // after it send no selection event.
    AnnouncedSelection = HasSelection();
    const int start = offset(std::min(SelectionAnchor, SelectionPosition));
    const int end = offset(std::max(SelectionAnchor, SelectionPosition));
    QAccessibleTextSelectionEvent selected(this, start, end);
    selected.setCursorPosition(caret);
    TAccessibility::Announce(selected);
}

// Returns the kept layout of a line or makes one. The reference holds only until another line is
// laid out or the font changes, so a caller finishes with one line before asking for the next.
QTextLayout &TMessageText::Layout(qsizetype line) const
{
    if (QTextLayout *kept = Layouts.Find(line))
        return *kept;
    auto layout = std::make_unique<QTextLayout>(LineText(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabWidth);
    // Makes naturalTextWidth count trailing spaces, so the scroll range and the mark of a selected
    // line break take them into account.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    // Without this QTextLayout drops most of its work after endLayout and has to redo it for
    // drawing.
    layout->setCacheEnabled(true);
    // A line left open at the end takes the whole text.
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return Layouts.Insert(line, std::move(layout));
}

qreal TMessageText::LineWidth(qsizetype line) const
{
    const QTextLine row = Layout(line).lineAt(0);
    return row.isValid() ? row.naturalTextWidth() : 0;
}

qreal TMessageText::CaretX(TTextPosition position) const
{
    if (Lines.Empty())
        return 0;
    const QTextLine row = Layout(position.Line).lineAt(0);
    return row.isValid() ? row.cursorToX(static_cast<int>(position.Column)) : 0;
}

void TMessageText::ScheduleSync()
{
    // Restarting the timer for each line would put the sync off for as long as lines keep coming.
    if (SyncPending)
        return;
    SyncPending = true;
    const qint64 since = SinceSync.isValid() ? SinceSync.elapsed() : SyncInterval;
    SyncTimer.start(static_cast<int>(std::clamp<qint64>(SyncInterval - since, 0, SyncInterval)));
}

void TMessageText::SyncScrollBars()
{
    // FontChanged, resizeEvent and EnsureVisible call this directly; such a call also does the
    // work of a pending one.
    SyncTimer.stop();
    SyncPending = false;
    SinceSync.start();
    if (MeasureLongest) {
        MeasureLongest = false;
        WidestWidth = std::max(WidestWidth, LineWidth(LongestLine));
    }

    QScrollBar *vertical = verticalScrollBar();
    // Read before setRange changes the maximum: a view at its end follows the new lines, while one
    // scrolled back stays where it is.
    const bool atEnd = vertical->value() >= vertical->maximum();
    const qsizetype rows = FullRows();
    // The highest top line leaves the last page full: 100 lines in 30 rows give 70, and a text
    // shorter than the view gives 0.
    const int top = static_cast<int>(std::clamp<qsizetype>(LineCount() - rows, 0, INT_MAX));
    vertical->setRange(0, top);
    vertical->setSingleStep(1);
    vertical->setPageStep(static_cast<int>(rows));
    if (atEnd)
        vertical->setValue(top);

    QScrollBar *horizontal = horizontalScrollBar();
    // The limit of INT_MAX / 2 leaves room to add the margins without overflow.
    const int contentWidth = static_cast<int>(std::min<qreal>(std::ceil(WidestWidth), INT_MAX / 2)) + 2 * TextMargin;
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontal->setPageStep(std::max(1, viewport()->width()));

    // Lines that arrived below the view need no painting.
    if (FirstUnsynced < LineCount() && FirstUnsynced <= TopLine() + rows)
        viewport()->update();
    // Lines not painted now appear when scrolling reaches them, as scrollContentsBy updates the
    // whole viewport.
    FirstUnsynced = LineCount();
    AnnounceAppendedLines();
}

void TMessageText::FontChanged()
{
    // Kept layouts carry the old font and tab width, so they must go before SyncScrollBars
    // measures a line.
    Layouts.Clear();
    const QFontMetricsF metrics(font());
    // At least 1, because FullRows, HitTest and paintEvent divide by it.
    RowHeight = std::max(1, QFontMetrics(font()).lineSpacing());
    SpaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    TabWidth = 8 * SpaceWidth;
    // Widths in the old font no longer count: the longest line is measured again in
    // SyncScrollBars, and wider ones met later raise the value.
    WidestWidth = 0;
    MeasureLongest = LongestLine >= 0;
    SyncScrollBars();
    viewport()->update();
}

qsizetype TMessageText::TopLine() const
{
    return verticalScrollBar()->value();
}

qsizetype TMessageText::FullRows() const
{
    // A row cut off at the bottom does not count: a height of 100 with rows of 15 gives 6. The
    // minimum of 1 keeps paging and EnsureVisible working in a tiny view.
    return std::max(1, viewport()->height() / RowHeight);
}

int TMessageText::LeftEdge() const
{
    return TextMargin - horizontalScrollBar()->value();
}

// Moves a position to the nearest existing line and column, or to the default one when there is no
// text. For a letter followed by a surrogate pair, column 2 becomes 1, while column 3, behind the
// pair, stays.
TTextPosition TMessageText::Clamped(TTextPosition position) const
{
    if (Lines.Empty())
        return {};
    position.Line = std::clamp<qsizetype>(position.Line, 0, LineCount() - 1);
    const QString text = LineText(position.Line);
    position.Column = std::clamp<qsizetype>(position.Column, 0, text.size());
    // Never between the two halves of a surrogate pair.
    if (position.Column > 0 && position.Column < text.size() && text[position.Column].isLowSurrogate() &&
        text[position.Column - 1].isHighSurrogate())
        --position.Column;
    return position;
}

QRect TMessageText::CharacterRect(TTextPosition position) const
{
    if (Lines.Empty())
        return {};
    position = Clamped(position);
    const QTextLine row = Layout(position.Line).lineAt(0);
    if (!row.isValid())
        return {};
    const auto column = static_cast<int>(position.Column);
    const qreal left = row.cursorToX(column);
    // Behind the last character there is nothing to measure, so the rectangle is a space wide
    // there.
    const qreal right = position.Column < LineLength(position.Line) ? row.cursorToX(column + 1) : left + SpaceWidth;
    const qsizetype top = (position.Line - TopLine()) * RowHeight;
    // In right-to-left text the next cursor position lies further left, hence the smaller x as the
    // left edge and the absolute difference as the width.
    return QRect(LeftEdge() + static_cast<int>(std::floor(std::min(left, right))),
                 static_cast<int>(std::clamp<qsizetype>(top, INT_MIN / 2, INT_MAX / 2)),
                 std::max(1, static_cast<int>(std::ceil(std::abs(right - left)))), RowHeight);
}

TTextPosition TMessageText::HitTest(const QPoint &point) const
{
    if (Lines.Empty())
        return {};
    const int y = point.y();
    // Integer division rounds towards zero, so a point above the view needs its own formula: with
    // rows of 10, y = -1 and y = -10 both give row -1, and y = -11 gives -2.
    const qsizetype row = y >= 0 ? y / RowHeight : (y - RowHeight + 1) / RowHeight;
    const qsizetype line = std::clamp<qsizetype>(TopLine() + row, 0, LineCount() - 1);
    const QTextLine text = Layout(line).lineAt(0);
    if (!text.isValid())
        return {line, 0};
    // Picks the gap nearest to the point, so the right half of a character gives the column after
    // it.
    return {line, text.xToCursor(point.x() - LeftEdge(), QTextLine::CursorBetweenCharacters)};
}

void TMessageText::EnsureVisible(TTextPosition position)
{
    if (Lines.Empty())
        return;
    // The caret's line may be wider than any measured so far.
    const qreal width = LineWidth(position.Line);
    // The ranges must first take in pending lines and this width, or setValue below would be cut
    // to the old maximum.
    if (SyncPending || width > WidestWidth) {
        WidestWidth = std::max(WidestWidth, width);
        SyncScrollBars();
    }

    QScrollBar *vertical = verticalScrollBar();
    const qsizetype rows = FullRows();
    if (position.Line < TopLine())
        vertical->setValue(static_cast<int>(position.Line));
    else if (position.Line >= TopLine() + rows)
        vertical->setValue(static_cast<int>(std::min<qsizetype>(position.Line - rows + 1, INT_MAX)));

    QScrollBar *horizontal = horizontalScrollBar();
    // Measured from the content's left edge with the margin included, as the scroll bar's value
    // is; a margin stays free on either side of the caret.
    const int x = static_cast<int>(std::ceil(CaretX(position))) + TextMargin;
    const int shown = viewport()->width();
    if (x - TextMargin < horizontal->value())
        horizontal->setValue(x - TextMargin);
    else if (x + TextMargin > horizontal->value() + shown)
        horizontal->setValue(x + TextMargin - shown);
}

void TMessageText::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    // The selection looks the same whether or not the view has the focus.
    const QColor highlight = colours.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = colours.color(QPalette::Active, QPalette::HighlightedText);
    QTextCharFormat selected;
    selected.setBackground(highlight);
    selected.setForeground(highlightedText);

    const QRect area = event->rect();
    const qsizetype top = TopLine();
    // Only rows touching the exposed area are laid out: with rows of 15, an area from y 30 to 59
    // takes lines top + 2 to top + 3.
    const qsizetype first = top + std::max(0, area.top()) / RowHeight;
    const qsizetype last = std::min(LineCount() - 1, top + area.bottom() / RowHeight);
    const int left = LeftEdge();
    painter.setPen(text);
    for (qsizetype line = first; line <= last; ++line) {
        const QTextLayout &layout = Layout(line);
        const QTextLine row = layout.lineAt(0);
        const qreal width = row.isValid() ? row.naturalTextWidth() : 0;
        // Columns only estimate a width, so in a proportional font a wider line can turn up here.
        // The sync is scheduled, not run, so that the scroll bars do not move in the middle of
        // painting.
        if (width > WidestWidth) {
            WidestWidth = width;
            ScheduleSync();
        }
        const qreal y = static_cast<qreal>((line - top) * RowHeight);

        QList<QTextLayout::FormatRange> selections;
        qsizetype start = 0;
        qsizetype end = 0;
        bool lineEnd = false;
        if (SelectedRange(line, start, end, lineEnd)) {
            if (end < 0)
                end = layout.text().size();
            // An empty line, or one where only the break is selected, has no characters to colour.
            if (end > start)
                selections.append({static_cast<int>(start), static_cast<int>(end - start), selected});
            // The selected break shows as a highlighted space behind the text, which makes
            // selected empty lines visible.
            if (lineEnd)
                painter.fillRect(QRectF(left + width, y, SpaceWidth, RowHeight), highlight);
        }
        layout.draw(&painter, QPointF(left, y), selections);

        // Drawn last, so the caret lies over both text and highlight.
        if (hasFocus() && line == SelectionPosition.Line && row.isValid()) {
            const qreal x = left + row.cursorToX(static_cast<int>(SelectionPosition.Column));
            painter.fillRect(QRectF(x, y, 1, RowHeight), text);
        }
    }
}

void TMessageText::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Height decides the number of full rows and width the horizontal range; a view that was at
    // its end stays there.
    SyncScrollBars();
}

void TMessageText::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FontChanged();
}

void TMessageText::scrollContentsBy(int, int)
{
    // Repaints everything instead of shifting pixels, so each row is drawn from the current
    // TopLine and LeftEdge.
    viewport()->update();
}
