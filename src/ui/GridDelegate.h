#pragma once

#include <QStyledItemDelegate>

// Draws the list's cells, and with grid lines on, a line along the bottom
// and the right edge of each cell, as a report list draws its grid.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool GridLines() const { return Grid; }
    void SetGridLines(bool on) { Grid = on; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool Grid = false;
};
