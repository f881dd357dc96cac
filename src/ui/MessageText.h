#pragma once

#include "ui/LayoutCache.h"
#include "ui/LineStore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string_view>
#include <vector>

class QTextLayout;

// A place in the text: a line, and a column counted in QChar units of that
// line as shown.
struct TTextPosition
{
    qsizetype Line = 0;
    qsizetype Column = 0;

    friend auto operator<=>(const TTextPosition &, const TTextPosition &) = default;
};

// A read-only view of lines of bytes, one line a row, never wrapped, with a
// selection to copy. It keeps only the bytes and a small record per line;
// lines are decoded (UTF-8 when valid, else Latin-1) and laid out only when
// painted or asked for, so a message of hundreds of thousands of lines costs
// about its own size and appends at memcpy speed. Screen readers read it
// through TMessageTextAccessible. The bytes are kept in a TLineStore, the
// laid-out lines in a TLayoutCache; MessageTextInput.cpp holds the keys and
// the mouse.
class TMessageText : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Space left of the text, so a caret at column 0 shows.
    static constexpr int TextMargin = 4;

    explicit TMessageText(QWidget *parent = nullptr);
    ~TMessageText() override;

    // Adds a line at the end. The view follows the end while it is scrolled
    // to it; the selection stays as it is. Scroll bars and painting catch up
    // on the event loop, at most every few hundredths of a second.
    void AppendLine(std::string_view bytes);

    qsizetype LineCount() const { return static_cast<qsizetype>(Lines.Count()); }
    // The line as shown; empty for a line that does not exist.
    QString LineText(qsizetype line) const;
    // Every line, separated by '\n'.
    QString Text() const;

    // The selection runs from anchor to position, which is also the caret.
    // Both are moved to the nearest place that exists.
    void SetSelection(TTextPosition anchor, TTextPosition position);
    TTextPosition Anchor() const { return SelectionAnchor; }
    TTextPosition Position() const { return SelectionPosition; }
    bool HasSelection() const { return SelectionAnchor != SelectionPosition; }
    void SelectAll();
    // The selected text, lines separated by '\n'.
    QString SelectedText() const;
    // Puts the selected text on the clipboard; nothing when none is selected.
    void Copy();
    // The text between two places in either order, lines separated by '\n'.
    QString TextBetween(TTextPosition from, TTextPosition to) const;

    // Offsets count QChar units through Text(); the end of a line is the
    // offset of the '\n' after it. The index of line starts behind them is
    // built when first asked for and then grows with the lines.
    qsizetype CharacterCount() const;
    qsizetype OffsetOf(TTextPosition position) const;
    // The place of an offset, moved into the text.
    TTextPosition PositionOf(qsizetype offset) const;

    // Where the character at a place is drawn (at a line's end, a space's
    // width), in viewport coordinates.
    QRect CharacterRect(TTextPosition position) const;
    // The place nearest to a point of the viewport.
    TTextPosition HitTest(const QPoint &point) const;
    // Scrolls the least that shows the place.
    void EnsureVisible(TTextPosition position);

    // The bytes of a line as appended.
    std::string_view LineBytes(qsizetype line) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    qsizetype LineLength(qsizetype line) const;
    void IndexLines() const;
    QTextLayout &Layout(qsizetype line) const;
    qreal LineWidth(qsizetype line) const;
    void ScheduleSync();
    void SyncScrollBars();
    void FontChanged();
    qsizetype TopLine() const;
    qsizetype FullRows() const;
    int LeftEdge() const;
    TTextPosition Clamped(TTextPosition position) const;
    TTextPosition Moved(TTextPosition from, int key, Qt::KeyboardModifiers modifiers);
    qreal CaretX(TTextPosition position) const;
    void MoveCaret(TTextPosition position, bool extend);
    void DragTo(const QPoint &point);
    void SelectWordAt(TTextPosition position);
    // The part of the line inside the selection, and whether its end is too.
    bool SelectedRange(qsizetype line, qsizetype &start, qsizetype &end, bool &lineEnd) const;
    // Tell a listening assistive technology of lines appended since the
    // last time, and of the caret and the selection.
    void AnnounceAppendedLines();
    void AnnounceSelection();

    TLineStore Lines;

    // The line with the most columns so far, the candidate for the widest,
    // and the widest width met so far in the current font.
    qsizetype LongestLine = -1;
    std::uint64_t LongestColumns = 0;
    bool MeasureLongest = false;
    qreal WidestWidth = 0;

    TTextPosition SelectionAnchor;
    TTextPosition SelectionPosition;
    // The x the caret keeps while moving up and down; negative when unset.
    qreal GoalX = -1;

    int RowHeight = 1;
    qreal SpaceWidth = 1;
    qreal TabWidth = 8;
    bool SyncPending = false;
    // Lines from here on were appended since the last sync.
    qsizetype FirstUnsynced = 0;
    QTimer SyncTimer;
    QElapsedTimer SinceSync;

    bool Dragging = false;
    QPoint DragPoint;
    QBasicTimer AutoScrollTimer;

    mutable TLayoutCache Layouts;

    // The offset of each line's start, for the lines indexed so far.
    mutable std::vector<qsizetype> LineStarts;
    // Lines before this one have been announced, or appended while nobody listened.
    qsizetype AnnouncedLines = 0;
    bool AnnouncedSelection = false;
};
