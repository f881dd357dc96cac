#pragma once

#include <QAccessibleWidget>

class TMessageText;

// What a screen reader sees of a message view: read-only multi-line text
// with a caret and one selection, the same text as TMessageText::Text().
// Offsets are QChar units through that text, as the view counts them.
class TMessageTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TMessageTextAccessible(TMessageText *view);

    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    // Before and after are -1 and 1; the piece at the offset is 0.
    enum TWhere { BeforeOffset = -1, AtOffset = 0, AfterOffset = 1 };

    TMessageText *View() const;
    QString Piece(TWhere where, int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                  int *endOffset) const;
    QString Line(TWhere where, int offset, int *startOffset, int *endOffset) const;
};

// Makes every message view answer with the interface above; once is enough.
void InstallMessageTextAccessible();
