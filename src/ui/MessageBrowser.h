#pragma once

#include <QStringList>
#include <QTextBrowser>

// Read-only rich text of a message that fetches nothing: every image, style
// sheet or other resource the HTML names is refused, wherever it lives, so
// that showing a message never tells its sender it was read. Links only
// report a click (anchorClicked); following one is the owner's decision.
class TMessageBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TMessageBrowser(QWidget *parent = nullptr);

    Q_INVOKABLE QVariant loadResource(int type, const QUrl &name) override;

    // Every resource the document asked for, as refused.
    const QStringList &RefusedResources() const { return Refused; }

private:
    QStringList Refused;
};
