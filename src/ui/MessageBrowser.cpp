#include "ui/MessageBrowser.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>

namespace {

// A picture in a message is shown at most this large: a few bytes of
// compressed data may claim to be a gigapixel. All the pictures of one
// message together take at most twice that (128 MiB of pixels), however
// many it names.
constexpr qint64 MaxImagePixels = 4096 * 4096;
constexpr qint64 MaxMessagePixels = 2 * MaxImagePixels;

} // namespace

TMessageBrowser::TMessageBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

void TMessageBrowser::ClearMessage()
{
    clear();
    ImagePixels = 0;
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
QVariant TMessageBrowser::ImageOfTheMessage(const QUrl &name)
{
    if (!ContentImage)
        return {};
    QByteArray bytes = ContentImage(name.path(QUrl::FullyDecoded));
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    if (!size.isValid() || pixels > MaxImagePixels || ImagePixels + pixels > MaxMessagePixels)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    ImagePixels += pixels;
    // The document draws pixmaps: handed an image, it would convert it
    // again each time it measures or paints it.
    return QPixmap::fromImage(image);
}
