#include "ui/MessageText.h"

#include "ui/Accessibility.h"
#include "ui/DisplayText.h"
#include "ui/MessageTextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Short lines share blocks of this size; a line longer than an eighth of it
// gets a block of its own, so a block wastes at most that eighth.
constexpr size_t BlockSize = 256 * 1024;
constexpr size_t OwnBlockSize = BlockSize / 8;
// More laid-out lines than this are dropped and laid out again when needed.
constexpr size_t LayoutCacheSize = 512;
constexpr int AutoScrollInterval = 50;
// Lines arriving fast are shown at most this often (milliseconds): painting
// new lines costs far more than storing them, and nobody reads faster.
constexpr qint64 SyncInterval = 25;

// Columns the line takes in a fixed font, tabs expanded; counts characters,
// not bytes, where the bytes are UTF-8.
std::uint64_t Columns(std::string_view bytes)
{
    std::uint64_t columns = 0;
    for (const char c : bytes) {
        if (c == '\t')
            columns = (columns / 8 + 1) * 8;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns;
    }
    return columns;
}

enum class TCharClass { Word, Space, Other };

TCharClass ClassOf(QChar c)
{
    if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == QLatin1Char('_'))
        return TCharClass::Word;
    if (c.isSpace())
        return TCharClass::Space;
    return TCharClass::Other;
}

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

TMessageText::TMessageText(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);

    SyncTimer.setSingleShot(true);
    connect(&SyncTimer, &QTimer::timeout, this, &TMessageText::SyncScrollBars);
    FontChanged();
    InstallMessageTextAccessible();
}

TMessageText::~TMessageText() = default;

void TMessageText::AppendLine(std::string_view bytes)
{
    TLineRecord record;
    record.Length = bytes.size();
    if (!bytes.empty())
        std::memcpy(Store(bytes.size(), record), bytes.data(), bytes.size());
    Lines.push_back(record);

    // Only a line with more columns than any before may be the widest.
    const std::uint64_t columns = Columns(bytes);
    if (columns > LongestColumns) {
        LongestColumns = columns;
        LongestLine = LineCount() - 1;
        MeasureLongest = true;
    }
    ScheduleSync();
}

char *TMessageText::Store(size_t size, TLineRecord &record)
{
    if (size > OwnBlockSize) {
        TBlock &own = Blocks.emplace_back();
        own.Bytes = std::make_unique_for_overwrite<char[]>(size);
        own.Used = own.Capacity = size;
        record.Block = static_cast<std::uint32_t>(Blocks.size() - 1);
        record.Offset = 0;
        return own.Bytes.get();
    }
    if (!HaveFillBlock || Blocks[FillBlock].Capacity - Blocks[FillBlock].Used < size) {
        TBlock &fresh = Blocks.emplace_back();
        fresh.Bytes = std::make_unique_for_overwrite<char[]>(BlockSize);
        fresh.Capacity = BlockSize;
        FillBlock = Blocks.size() - 1;
        HaveFillBlock = true;
    }
    TBlock &block = Blocks[FillBlock];
    record.Block = static_cast<std::uint32_t>(FillBlock);
    record.Offset = static_cast<std::uint32_t>(block.Used);
    block.Used += size;
    return block.Bytes.get() + record.Offset;
}

std::string_view TMessageText::LineBytes(qsizetype line) const
{
    const TLineRecord &record = Lines[static_cast<size_t>(line)];
    if (record.Length == 0)
        return {};
    return {Blocks[record.Block].Bytes.get() + record.Offset, static_cast<size_t>(record.Length)};
}

qsizetype TMessageText::LineLength(qsizetype line) const
{
    return DisplayLength(LineBytes(line));
}

void TMessageText::IndexLines() const
{
    // Lines never change once appended, so the index only grows.
    for (auto line = static_cast<qsizetype>(LineStarts.size()); line < LineCount(); ++line)
        LineStarts.push_back(line == 0 ? 0 : LineStarts.back() + LineLength(line - 1) + 1);
}

qsizetype TMessageText::CharacterCount() const
{
    if (Lines.empty())
        return 0;
    IndexLines();
    return LineStarts.back() + LineLength(LineCount() - 1);
}

qsizetype TMessageText::OffsetOf(TTextPosition position) const
{
    if (Lines.empty())
        return 0;
    IndexLines();
    const qsizetype line = std::clamp<qsizetype>(position.Line, 0, LineCount() - 1);
    return LineStarts[static_cast<size_t>(line)] + std::clamp<qsizetype>(position.Column, 0, LineLength(line));
}

TTextPosition TMessageText::PositionOf(qsizetype offset) const
{
    if (Lines.empty())
        return {};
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
    if (Lines.empty())
        return {};
    // Never more characters than bytes, so one allocation does.
    qsizetype bytes = LineCount() - 1;
    for (const TLineRecord &record : Lines)
        bytes += static_cast<qsizetype>(record.Length);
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
    SelectionAnchor = Clamped(anchor);
    SelectionPosition = Clamped(position);
    GoalX = -1;
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::SelectAll()
{
    if (Lines.empty())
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
        bytes += static_cast<qsizetype>(Lines[static_cast<size_t>(line)].Length) + 1;
    QString text;
    text.reserve(bytes);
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
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void TMessageText::AnnounceAppendedLines()
{
    const qsizetype from = AnnouncedLines;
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
    AnnouncedSelection = HasSelection();
    const int start = offset(std::min(SelectionAnchor, SelectionPosition));
    const int end = offset(std::max(SelectionAnchor, SelectionPosition));
    QAccessibleTextSelectionEvent selected(this, start, end);
    selected.setCursorPosition(caret);
    TAccessibility::Announce(selected);
}

QTextLayout &TMessageText::Layout(qsizetype line) const
{
    const auto found = Layouts.find(line);
    if (found != Layouts.end())
        return *found->second;
    if (Layouts.size() >= LayoutCacheSize)
        Layouts.clear();
    auto layout = std::make_unique<QTextLayout>(LineText(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabWidth);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // A line left open at the end takes the whole text.
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return *Layouts.emplace(line, std::move(layout)).first->second;
}

qreal TMessageText::LineWidth(qsizetype line) const
{
    const QTextLine row = Layout(line).lineAt(0);
    return row.isValid() ? row.naturalTextWidth() : 0;
}

qreal TMessageText::CaretX(TTextPosition position) const
{
    if (Lines.empty())
        return 0;
    const QTextLine row = Layout(position.Line).lineAt(0);
    return row.isValid() ? row.cursorToX(static_cast<int>(position.Column)) : 0;
}

void TMessageText::ScheduleSync()
{
    if (SyncPending)
        return;
    SyncPending = true;
    const qint64 since = SinceSync.isValid() ? SinceSync.elapsed() : SyncInterval;
    SyncTimer.start(static_cast<int>(std::clamp<qint64>(SyncInterval - since, 0, SyncInterval)));
}

void TMessageText::SyncScrollBars()
{
    SyncTimer.stop();
    SyncPending = false;
    SinceSync.start();
    if (MeasureLongest) {
        MeasureLongest = false;
        WidestWidth = std::max(WidestWidth, LineWidth(LongestLine));
    }

    QScrollBar *vertical = verticalScrollBar();
    const bool atEnd = vertical->value() >= vertical->maximum();
    const qsizetype rows = FullRows();
    const int top = static_cast<int>(std::clamp<qsizetype>(LineCount() - rows, 0, INT_MAX));
    vertical->setRange(0, top);
    vertical->setSingleStep(1);
    vertical->setPageStep(static_cast<int>(rows));
    if (atEnd)
        vertical->setValue(top);

    QScrollBar *horizontal = horizontalScrollBar();
    const int contentWidth = static_cast<int>(std::min<qreal>(std::ceil(WidestWidth), INT_MAX / 2)) + 2 * TextMargin;
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontal->setPageStep(std::max(1, viewport()->width()));

    // Lines that arrived below the view need no painting.
    if (FirstUnsynced < LineCount() && FirstUnsynced <= TopLine() + rows)
        viewport()->update();
    FirstUnsynced = LineCount();
    AnnounceAppendedLines();
}

void TMessageText::FontChanged()
{
    Layouts.clear();
    const QFontMetricsF metrics(font());
    RowHeight = std::max(1, QFontMetrics(font()).lineSpacing());
    SpaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    TabWidth = 8 * SpaceWidth;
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
    return std::max(1, viewport()->height() / RowHeight);
}

int TMessageText::LeftEdge() const
{
    return TextMargin - horizontalScrollBar()->value();
}

TTextPosition TMessageText::Clamped(TTextPosition position) const
{
    if (Lines.empty())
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
    if (Lines.empty())
        return {};
    position = Clamped(position);
    const QTextLine row = Layout(position.Line).lineAt(0);
    if (!row.isValid())
        return {};
    const auto column = static_cast<int>(position.Column);
    const qreal left = row.cursorToX(column);
    const qreal right = position.Column < LineLength(position.Line) ? row.cursorToX(column + 1) : left + SpaceWidth;
    const qsizetype top = (position.Line - TopLine()) * RowHeight;
    return QRect(LeftEdge() + static_cast<int>(std::floor(std::min(left, right))),
                 static_cast<int>(std::clamp<qsizetype>(top, INT_MIN / 2, INT_MAX / 2)),
                 std::max(1, static_cast<int>(std::ceil(std::abs(right - left)))), RowHeight);
}

TTextPosition TMessageText::HitTest(const QPoint &point) const
{
    if (Lines.empty())
        return {};
    const int y = point.y();
    const qsizetype row = y >= 0 ? y / RowHeight : (y - RowHeight + 1) / RowHeight;
    const qsizetype line = std::clamp<qsizetype>(TopLine() + row, 0, LineCount() - 1);
    const QTextLine text = Layout(line).lineAt(0);
    if (!text.isValid())
        return {line, 0};
    return {line, text.xToCursor(point.x() - LeftEdge(), QTextLine::CursorBetweenCharacters)};
}

TTextPosition TMessageText::Moved(TTextPosition from, int key, Qt::KeyboardModifiers modifiers)
{
    if (Lines.empty())
        return {};
    const bool control = modifiers & Qt::ControlModifier;
    const qsizetype last = LineCount() - 1;
    const auto lineEnd = [this](qsizetype line) { return TTextPosition{line, LineText(line).size()}; };
    // Up and down keep the caret's x from where the vertical moves began.
    const auto vertical = [&](qsizetype line) {
        if (GoalX < 0)
            GoalX = CaretX(from);
        const QTextLine row = Layout(line).lineAt(0);
        return TTextPosition{line, row.isValid() ? row.xToCursor(GoalX) : 0};
    };
    const qsizetype page = FullRows();

    switch (key) {
    case Qt::Key_Up:
        return from.Line > 0 ? vertical(from.Line - 1) : TTextPosition{};
    case Qt::Key_Down:
        return from.Line < last ? vertical(from.Line + 1) : lineEnd(last);
    case Qt::Key_PageUp:
        verticalScrollBar()->setValue(static_cast<int>(TopLine() - page));
        return from.Line > 0 ? vertical(std::max<qsizetype>(0, from.Line - page)) : TTextPosition{};
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(static_cast<int>(std::min<qsizetype>(TopLine() + page, INT_MAX)));
        return from.Line < last ? vertical(std::min(last, from.Line + page)) : lineEnd(last);
    default:
        break;
    }

    GoalX = -1;
    switch (key) {
    case Qt::Key_Home:
        return control ? TTextPosition{} : TTextPosition{from.Line, 0};
    case Qt::Key_End:
        return control ? lineEnd(last) : lineEnd(from.Line);
    case Qt::Key_Left: {
        if (from.Column == 0)
            return from.Line > 0 ? lineEnd(from.Line - 1) : from;
        const auto mode = control ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
        return {from.Line, Layout(from.Line).previousCursorPosition(static_cast<int>(from.Column), mode)};
    }
    case Qt::Key_Right: {
        if (from.Column >= LineText(from.Line).size())
            return from.Line < last ? TTextPosition{from.Line + 1, 0} : from;
        const auto mode = control ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
        return {from.Line, Layout(from.Line).nextCursorPosition(static_cast<int>(from.Column), mode)};
    }
    default:
        return from;
    }
}

void TMessageText::MoveCaret(TTextPosition position, bool extend)
{
    if (!extend)
        SelectionAnchor = position;
    SelectionPosition = position;
    EnsureVisible(position);
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::EnsureVisible(TTextPosition position)
{
    if (Lines.empty())
        return;
    // The caret's line may be wider than any measured so far.
    const qreal width = LineWidth(position.Line);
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
    const int x = static_cast<int>(std::ceil(CaretX(position))) + TextMargin;
    const int shown = viewport()->width();
    if (x - TextMargin < horizontal->value())
        horizontal->setValue(x - TextMargin);
    else if (x + TextMargin > horizontal->value() + shown)
        horizontal->setValue(x + TextMargin - shown);
}

void TMessageText::DragTo(const QPoint &point)
{
    DragPoint = point;
    SelectionPosition = HitTest(point);
    viewport()->update();
    AnnounceSelection();
    if (viewport()->rect().contains(point))
        AutoScrollTimer.stop();
    else if (!AutoScrollTimer.isActive())
        AutoScrollTimer.start(AutoScrollInterval, this);
}

void TMessageText::SelectWordAt(TTextPosition position)
{
    const QString text = LineText(position.Line);
    if (text.isEmpty()) {
        SelectionAnchor = SelectionPosition = position;
        return;
    }
    // The run of characters of one kind under the pointer; at the end of the
    // line, the run before it.
    qsizetype at = std::min(position.Column, text.size() - 1);
    const TCharClass kind = ClassOf(text[at]);
    qsizetype start = at;
    qsizetype end = at + 1;
    if (kind != TCharClass::Other) {
        while (start > 0 && ClassOf(text[start - 1]) == kind)
            --start;
        while (end < text.size() && ClassOf(text[end]) == kind)
            ++end;
    }
    SelectionAnchor = {position.Line, start};
    SelectionPosition = {position.Line, end};
}

bool TMessageText::event(QEvent *event)
{
    // Our keys are ours, whatever shortcuts the window has.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) || IsNavigationKey(key->key())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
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
    const qsizetype first = top + std::max(0, area.top()) / RowHeight;
    const qsizetype last = std::min(LineCount() - 1, top + area.bottom() / RowHeight);
    const int left = LeftEdge();
    painter.setPen(text);
    for (qsizetype line = first; line <= last; ++line) {
        const QTextLayout &layout = Layout(line);
        const QTextLine row = layout.lineAt(0);
        const qreal width = row.isValid() ? row.naturalTextWidth() : 0;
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
            if (end > start)
                selections.append({static_cast<int>(start), static_cast<int>(end - start), selected});
            if (lineEnd)
                painter.fillRect(QRectF(left + width, y, SpaceWidth, RowHeight), highlight);
        }
        layout.draw(&painter, QPointF(left, y), selections);

        if (hasFocus() && line == SelectionPosition.Line && row.isValid()) {
            const qreal x = left + row.cursorToX(static_cast<int>(SelectionPosition.Column));
            painter.fillRect(QRectF(x, y, 1, RowHeight), text);
        }
    }
}

void TMessageText::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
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
    viewport()->update();
}

void TMessageText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (!IsNavigationKey(event->key())) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (SyncPending)
        SyncScrollBars();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    MoveCaret(Moved(SelectionPosition, event->key(), modifiers), modifiers & Qt::ShiftModifier);
}

void TMessageText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Hit where the user sees the text, before any lines still to be shown.
    GoalX = -1;
    const TTextPosition position = HitTest(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        SelectionAnchor = position;
    SelectionPosition = position;
    Dragging = true;
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::mouseMoveEvent(QMouseEvent *event)
{
    if (Dragging)
        DragTo(event->position().toPoint());
    else
        QAbstractScrollArea::mouseMoveEvent(event);
}

void TMessageText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && Dragging) {
        Dragging = false;
        AutoScrollTimer.stop();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TMessageText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    GoalX = -1;
    Dragging = false;
    SelectWordAt(HitTest(event->position().toPoint()));
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TMessageText::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TMessageText::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != AutoScrollTimer.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!Dragging) {
        AutoScrollTimer.stop();
        return;
    }
    // Faster the further the pointer is outside the view.
    const QRect shown = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    if (DragPoint.y() < shown.top())
        vertical->setValue(vertical->value() - 1 - (shown.top() - DragPoint.y()) / RowHeight);
    else if (DragPoint.y() > shown.bottom())
        vertical->setValue(vertical->value() + 1 + (DragPoint.y() - shown.bottom()) / RowHeight);
    const int step = horizontal->singleStep();
    if (DragPoint.x() < shown.left())
        horizontal->setValue(horizontal->value() - step - (shown.left() - DragPoint.x()));
    else if (DragPoint.x() > shown.right())
        horizontal->setValue(horizontal->value() + step + (DragPoint.x() - shown.right()));
    SelectionPosition = HitTest(DragPoint);
    viewport()->update();
    AnnounceSelection();
}
