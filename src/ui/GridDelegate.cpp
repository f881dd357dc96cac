/*
 * Lets the base class paint the cell first, so the grid lines, drawn inside the cell's own
 * rectangle, land on top of its background.
 */
#include "ui/GridDelegate.h"

#include <QPainter>

void TGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!Grid)
        return;
    const QRect cell = option.rect;
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
}
