// The keys and the mouse of TMessageText: caret moves, selecting by dragging
// and by words, and scrolling while a drag is outside the view.
#include "ui/MessageText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

// While a drag is outside the view, it scrolls this often (milliseconds).
constexpr int AutoScrollInterval = 50;

// The three kinds of character that a double click tells apart; SelectWordAt extends a run only
// over neighbours of the same kind.
enum class TCharClass { Word, Space, Other };

// Looks at one UTF-16 unit at a time. Both halves of a surrogate pair count as Word, so a run
// never ends between them, and combining marks count as Word so that an accent stays with its
// letter.
TCharClass ClassOf(QChar c)
{
    if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == QLatin1Char('_'))
        return TCharClass::Word;
    if (c.isSpace())
        return TCharClass::Space;
    return TCharClass::Other;
}

// Asked both when a shortcut is claimed in event() and when the key arrives in keyPressEvent, so
// the two agree. A key added here also needs a case in Moved, or the caret stays where it is.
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

// Works out where a key leads and leaves the selection to MoveCaret. It does have side effects:
// GoalX is set or reset, and the page keys also scroll the vertical bar. Empty text gives the
// default position.
TTextPosition TMessageText::Moved(TTextPosition from, int key, Qt::KeyboardModifiers modifiers)
{
    if (Lines.Empty())
        return {};
    const bool control = modifiers & Qt::ControlModifier;
    const qsizetype last = LineCount() - 1;
    const auto lineEnd = [this](qsizetype line) { return TTextPosition{line, LineText(line).size()}; };
    // Up and down keep the caret's x from where the vertical moves began.
    const auto vertical = [&](qsizetype line) {
        // A negative GoalX means that no run of vertical moves is going on. From x = 200, Down
        // through a short line and on to a long one comes back to about 200, because x is measured
        // only at the first step.
        if (GoalX < 0)
            GoalX = CaretX(from);
        // A line whose layout has no row yet gives column 0.
        const QTextLine row = Layout(line).lineAt(0);
        return TTextPosition{line, row.isValid() ? row.xToCursor(GoalX) : 0};
    };
    const qsizetype page = FullRows();

    switch (key) {
    case Qt::Key_Up:
        // Up on the first line goes to the start of the text, and Down on the last to its end.
        // GoalX is left alone there, so the opposite key returns to the old x.
        return from.Line > 0 ? vertical(from.Line - 1) : TTextPosition{};
    case Qt::Key_Down:
        return from.Line < last ? vertical(from.Line + 1) : lineEnd(last);
    case Qt::Key_PageUp:
        // View and caret move by the same number of rows. A negative value is fine here: setValue
        // clips it to the bar's range.
        verticalScrollBar()->setValue(static_cast<int>(TopLine() - page));
        return from.Line > 0 ? vertical(std::max<qsizetype>(0, from.Line - page)) : TTextPosition{};
    case Qt::Key_PageDown:
        // Capped before the cast, since a qsizetype sum may not fit the bar's int.
        verticalScrollBar()->setValue(static_cast<int>(std::min<qsizetype>(TopLine() + page, INT_MAX)));
        return from.Line < last ? vertical(std::min(last, from.Line + page)) : lineEnd(last);
    default:
        break;
    }

    // Every key that gets here ends the vertical run, so the next Up or Down measures x again.
    GoalX = -1;
    switch (key) {
    case Qt::Key_Home:
        return control ? TTextPosition{} : TTextPosition{from.Line, 0};
    case Qt::Key_End:
        return control ? lineEnd(last) : lineEnd(from.Line);
    case Qt::Key_Left: {
        if (from.Column == 0)
            return from.Line > 0 ? lineEnd(from.Line - 1) : from;
        // The layout steps between valid cursor positions, so the caret doesn't stop inside a
        // surrogate pair or between a letter and its accent.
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

// Without extend the anchor follows the caret, which leaves an empty selection; with it the anchor
// stays and the selection grows or shrinks.
void TMessageText::MoveCaret(TTextPosition position, bool extend)
{
    if (!extend)
        SelectionAnchor = position;
    SelectionPosition = position;
    EnsureVisible(position);
    viewport()->update();
    AnnounceSelection();
}

void TMessageText::DragTo(const QPoint &point)
{
    // Kept for timerEvent, which has no mouse event to take a position from.
    DragPoint = point;
    SelectionPosition = HitTest(point);
    viewport()->update();
    AnnounceSelection();
    // A pointer held still outside the view sends no events, so the timer takes over there. A
    // running timer is not started again: that would put off its next tick for as long as the
    // mouse kept moving.
    if (viewport()->rect().contains(point))
        AutoScrollTimer.stop();
    else if (!AutoScrollTimer.isActive())
        AutoScrollTimer.start(AutoScrollInterval, this);
}

// Sets only the two ends of the selection; the caller repaints and announces. In "one two", column
// 5 gives 4 to 7, and so does column 7, the end of the line.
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
    // Punctuation is taken one character at a time: in "a--b" a double click on the first dash
    // selects 1 to 2.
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
        // Navigation keys are claimed with any modifiers, so a window shortcut such as Alt+Left
        // doesn't fire while this view has the focus.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) || IsNavigationKey(key->key())) {
            // An accepted override makes Qt send the key on as an ordinary press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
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
    // Done before Moved, because a page key sets the vertical bar and setValue clips to whatever
    // range the bar has at that moment.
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
    // Shift keeps the old anchor, so a click extends the selection to the pointer.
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
    // Releasing another button doesn't end a drag with the left one.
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
    // The second press arrives as this event, so with Dragging off, small moves before the release
    // leave the word selected.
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
    // A double click ends a drag without stopping the timer; the next tick stops it here.
    if (!Dragging) {
        AutoScrollTimer.stop();
        return;
    }
    // Faster the further the pointer is outside the view.
    const QRect shown = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    // With rows 20 pixels high and the pointer 50 above the view, each tick scrolls 1 + 50 / 20 =
    // 3 lines.
    if (DragPoint.y() < shown.top())
        vertical->setValue(vertical->value() - 1 - (shown.top() - DragPoint.y()) / RowHeight);
    else if (DragPoint.y() > shown.bottom())
        vertical->setValue(vertical->value() + 1 + (DragPoint.y() - shown.bottom()) / RowHeight);
    // Sideways the distance is added pixel for pixel: 30 pixels outside with a single step of 20
    // moves the bar by 50.
    const int step = horizontal->singleStep();
    if (DragPoint.x() < shown.left())
        horizontal->setValue(horizontal->value() - step - (shown.left() - DragPoint.x()));
    else if (DragPoint.x() > shown.right())
        horizontal->setValue(horizontal->value() + step + (DragPoint.x() - shown.right()));
    // Tested after scrolling, so the selection reaches the text that has just come into view.
    SelectionPosition = HitTest(DragPoint);
    viewport()->update();
    AnnounceSelection();
}
