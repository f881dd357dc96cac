#include "ui/MessageBrowser.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>
#include <QUrl>

namespace {

// A picture in a message is shown at most this large: a few bytes of
// compressed data may claim to be a gigapixel.
constexpr qint64 MaxImagePixels = 4096 * 4096;

} // namespace

TMessageBrowser::TMessageBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

QVariant TMessageBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource && name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0) {
        QVariant image = ImageOfTheMessage(name);
        if (image.isValid())
            return image;
    }
    Refused.push_back(name.toString());
    // Empty but not null: a null answer lets the document read local files
    // by itself.
    return QVariant(QByteArray());
}

// The message's own image that a cid: URL names, decoded here so that its
// size is checked before any pixel memory is taken; nothing when the message
// has no such image or it cannot be read.
QVariant TMessageBrowser::ImageOfTheMessage(const QUrl &name) const
{
    if (!ContentImage)
        return {};
    QByteArray bytes = ContentImage(name.path(QUrl::FullyDecoded));
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > MaxImagePixels)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return image;
}
