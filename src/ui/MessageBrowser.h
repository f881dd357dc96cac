#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextBrowser>

#include <functional>

// Read-only rich text of a message that fetches nothing: every image, style
// sheet or other resource the HTML names is refused, wherever it lives, so
// that showing a message never tells its sender it was read. The one
// exception is an image the message itself holds (a cid: URL, RFC 2392),
// which the owner hands over. Links only report a click (anchorClicked);
// following one is the owner's decision.
class TMessageBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    // The bytes of the message's image with this Content-ID; empty when it
    // has none.
    using TContentImage = std::function<QByteArray(const QString &contentId)>;

    explicit TMessageBrowser(QWidget *parent = nullptr);

    Q_INVOKABLE QVariant loadResource(int type, const QUrl &name) override;

    // Empties the document for the next message, and with it the images
    // it took.
    void ClearMessage();

    // Set by the owner; none by default.
    TContentImage ContentImage;

    // Every resource the document asked for, as refused.
    const QStringList &RefusedResources() const { return Refused; }

private:
    QVariant ImageOfTheMessage(const QUrl &name);

    QStringList Refused;
    // Pixels of the images the document holds.
    qint64 ImagePixels = 0;
};
