#include "ui/MessageBrowser.h"

#include <QByteArray>
#include <QUrl>

TMessageBrowser::TMessageBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

QVariant TMessageBrowser::loadResource(int, const QUrl &name)
{
    Refused.push_back(name.toString());
    // Empty but not null: a null answer lets the document read local files
    // by itself.
    return QVariant(QByteArray());
}
