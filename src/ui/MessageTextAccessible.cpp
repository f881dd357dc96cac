/*
 * Answers a screen reader's questions about a TMessageText by translating between the flat int
 * offsets of Qt's accessibility interfaces and the line and column places of the view. Text, caret
 * and selection are read from the view on each call and not kept here. Questions about characters,
 * words and sentences go through Piece, which hands a few lines to a TTextPiece and shifts the
 * answer back to offsets of the whole text; Line answers for whole lines. Qt can create this
 * interface for a view only after InstallMessageTextAccessible has registered the factory.
 */
#include "ui/MessageTextAccessible.h"

#include "ui/MessageText.h"

#include <QAccessible>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Characters, words and sentences are found in the lines around the offset,
// at first this many on either side, more only when the answer reaches
// beyond them: a screen reader reads a little at a time, and a long message
// is not decoded whole for it.
constexpr qsizetype ContextLines = 3;

// The view counts in qsizetype, Qt's interface in int. Clamping pins an offset of 3000000000 to
// 2147483647, where a plain cast would wrap it to a negative number that reads as an error.
int ToInt(qsizetype value)
{
    return static_cast<int>(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// A piece of the text that applies Qt's own rules for character, word and
// sentence boundaries to itself.
class TTextPiece : public QAccessibleTextInterface
{
public:
    explicit TTextPiece(QString text) : Text(std::move(text)) {}

    // The boundary searches inherited from QAccessibleTextInterface read the piece through text()
    // and characterCount(). The other overrides are here because the base declares them pure
    // virtual, and they give neutral answers.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return Text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return ToInt(Text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString Text;
};

// Qt tries the class name of an object and then those of its base classes, so a subclass of
// TMessageText is matched too. Null means that this factory has no answer and leaves the object to
// others.
QAccessibleInterface *CreateInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String(TMessageText::staticMetaObject.className()))
        return nullptr;
    auto *view = qobject_cast<TMessageText *>(object);
    return view ? new TMessageTextAccessible(view) : nullptr;
}

} // namespace

void InstallMessageTextAccessible()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&CreateInterface);
}

// The role says text field although nothing can be typed; state() adds readOnly to make that
// clear.
TMessageTextAccessible::TMessageTextAccessible(TMessageText *view) : QAccessibleWidget(view, QAccessible::EditableText)
{}

TMessageText *TMessageTextAccessible::View() const
{
    // The constructor accepts nothing but a TMessageText, so the widget has this type.
    return static_cast<TMessageText *>(widget());
}

QAccessible::State TMessageTextAccessible::state() const
{
    // Starts from the widget's own state, so that flags such as focused or disabled are kept.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TMessageTextAccessible::text(QAccessible::Text type) const
{
    // Decodes every line, so the cost grows with the message. Other kinds, such as name and
    // description, are left to the base.
    if (type == QAccessible::Value)
        return View()->Text();
    return QAccessibleWidget::text(type);
}

void *TMessageTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: the text interface is the second base, at another address than this
    // object's start, and the caller turns the void pointer straight back into a
    // QAccessibleTextInterface.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TMessageTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const TMessageText *view = View();
    // Without a selection both offsets stay 0. Otherwise the smaller place comes first, as a
    // selection may run backwards: anchor {2, 5} with position {1, 3} starts at {1, 3}.
    if (selectionIndex != 0 || !view->HasSelection())
        return;
    *startOffset = ToInt(view->OffsetOf(std::min(view->Anchor(), view->Position())));
    *endOffset = ToInt(view->OffsetOf(std::max(view->Anchor(), view->Position())));
}

int TMessageTextAccessible::selectionCount() const
{
    return View()->HasSelection() ? 1 : 0;
}

void TMessageTextAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has one selection: a new one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TMessageTextAccessible::removeSelection(int selectionIndex)
{
    TMessageText *view = View();
    // Collapses the selection onto the caret, which therefore does not move.
    if (selectionIndex == 0)
        view->SetSelection(view->Position(), view->Position());
}

void TMessageTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    TMessageText *view = View();
    // The end offset becomes the caret, so the order of the two decides where it lands. PositionOf
    // moves offsets outside the text into it.
    view->SetSelection(view->PositionOf(startOffset), view->PositionOf(endOffset));
}

int TMessageTextAccessible::cursorPosition() const
{
    return ToInt(View()->OffsetOf(View()->Position()));
}

void TMessageTextAccessible::setCursorPosition(int position)
{
    TMessageText *view = View();
    const TTextPosition caret = view->PositionOf(position);
    view->SetSelection(caret, caret);
    view->EnsureVisible(view->Position());
}

QString TMessageTextAccessible::text(int startOffset, int endOffset) const
{
    const TMessageText *view = View();
    // A reversed range has to be refused here, because TextBetween takes its places in either
    // order: text(5, 2) would otherwise return the text from 2 to 5.
    if (startOffset < 0 || endOffset <= startOffset)
        return {};
    return view->TextBetween(view->PositionOf(startOffset), view->PositionOf(endOffset));
}

int TMessageTextAccessible::characterCount() const
{
    return ToInt(View()->CharacterCount());
}

QString TMessageTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int *startOffset, int *endOffset) const
{
    return Piece(BeforeOffset, offset, boundaryType, startOffset, endOffset);
}

QString TMessageTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const
{
    return Piece(AfterOffset, offset, boundaryType, startOffset, endOffset);
}

QString TMessageTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                             int *endOffset) const
{
    return Piece(AtOffset, offset, boundaryType, startOffset, endOffset);
}

QString TMessageTextAccessible::Piece(TWhere where, int offset, QAccessible::TextBoundaryType boundaryType,
                                      int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const TMessageText *view = View();
    const qsizetype count = view->CharacterCount();
    // -1 stands for the end of the text.
    const qsizetype at = offset == -1 ? count : offset;
    // The end itself is a valid place, since the caret can stand behind the last character. A
    // refused offset returns empty text with both offsets at -1.
    if (count == 0 || at < 0 || at > count)
        return {};

    switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        // A line of a message is its paragraph too.
        return Line(where, ToInt(at), startOffset, endOffset);
    case QAccessible::NoBoundary:
        // The whole text has nothing before or after it.
        if (where != AtOffset)
            return {};
        *startOffset = 0;
        *endOffset = ToInt(count);
        return view->Text();
    default:
        break;
    }
    // Nothing follows the end of the text; Qt's own search for the piece
    // there would never return.
    if (where == AtOffset && at == count)
        return {};

    // Grows the piece of text around the offset until the answer lies
    // inside it, or the piece is the whole text.
    const TTextPosition position = view->PositionOf(at);
    const qsizetype lastLine = view->LineCount() - 1;
    for (qsizetype context = ContextLines;; context *= 4) {
        const TTextPosition first{std::max<qsizetype>(0, position.Line - context), 0};
        const qsizetype endLine = std::min(lastLine, position.Line + context);
        const TTextPosition last{endLine, view->LineText(endLine).size()};
        // The piece counts from 0 at this offset. With base 4900, offset 5000 is searched as 100,
        // and a start found at 96 is returned as 4996; a -1 is passed on unshifted.
        const qsizetype base = view->OffsetOf(first);
        const TTextPiece piece(view->TextBetween(first, last));
        const int local = ToInt(at - base);
        int start = -1;
        int end = -1;
        QString text;
        switch (where) {
        case BeforeOffset:
            text = piece.textBeforeOffset(local, boundaryType, &start, &end);
            break;
        case AtOffset:
            text = piece.textAtOffset(local, boundaryType, &start, &end);
            break;
        case AfterOffset:
            text = piece.textAfterOffset(local, boundaryType, &start, &end);
            break;
        }
        // An answer that reaches an edge (or none at all) may go on beyond it.
        const bool openBefore = first.Line > 0 && start <= 0;
        // In a piece of 40 characters an answer ending at 40 is searched again with more lines,
        // unless the last line is already in it.
        const bool openAfter = endLine < lastLine && (end < 0 || end >= piece.characterCount());
        if (openBefore || openAfter)
            continue;
        *startOffset = start < 0 ? start : ToInt(start + base);
        *endOffset = end < 0 ? end : ToInt(end + base);
        return text;
    }
}

QString TMessageTextAccessible::Line(TWhere where, int offset, int *startOffset, int *endOffset) const
{
    // A line runs from its start up to the start of the next, its line
    // break included; the last line runs to the end of the text.
    const TMessageText *view = View();
    const qsizetype line = view->PositionOf(offset).Line + where;
    if (line < 0 || line >= view->LineCount())
        return {};
    const bool lastLine = line == view->LineCount() - 1;
    *startOffset = ToInt(view->OffsetOf({line, 0}));
    *endOffset = ToInt(lastLine ? view->CharacterCount() : view->OffsetOf({line + 1, 0}));
    QString text = view->LineText(line);
    // Keeps the length of the returned text equal to the distance between the two offsets.
    if (!lastLine)
        text += QLatin1Char('\n');
    return text;
}

QRect TMessageTextAccessible::characterRect(int offset) const
{
    const TMessageText *view = View();
    if (offset < 0 || offset > view->CharacterCount())
        return {};
    const QRect local = view->CharacterRect(view->PositionOf(offset));
    // The view answers in viewport coordinates, while assistive technology works in screen
    // coordinates.
    return local.translated(view->viewport()->mapToGlobal(QPoint(0, 0)));
}

int TMessageTextAccessible::offsetAtPoint(const QPoint &point) const
{
    const TMessageText *view = View();
    const QPoint local = view->viewport()->mapFromGlobal(point);
    // HitTest finds the nearest place for a point outside as well, so such points are turned away
    // first.
    if (!view->viewport()->rect().contains(local))
        return -1;
    return ToInt(view->OffsetOf(view->HitTest(local)));
}

void TMessageTextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    TMessageText *view = View();
    // The start comes last on purpose: when the range does not fit into the viewport, the second
    // call wins and the beginning is what shows.
    view->EnsureVisible(view->PositionOf(endIndex));
    view->EnsureVisible(view->PositionOf(startIndex));
}

QString TMessageTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and one colour throughout: no attributes to tell.
    *startOffset = *endOffset = -1;
    const qsizetype count = View()->CharacterCount();
    // For an offset in the text, its end included, the single run spans everything from 0 to the
    // count; for others both ends stay -1.
    if (offset < 0 || offset > count)
        return {};
    *startOffset = 0;
    *endOffset = ToInt(count);
    return {};
}
