#include "SessionRig.h"

TSessionRig::TSessionRig(ISocketLayer &sockets, IWaitTimer &timer) : Session(View, sockets, timer)
{
    Session.SetAttemptTimer(&AttemptTimer);
    QObject::connect(&View, &TSessionView::uncaughtError, [this](const std::string &m) { Uncaught.push_back(m); });
    Session.SetViewerFactory([this] {
        Viewers.push_back(std::make_unique<TRecordingViewer>());
        return static_cast<IMessageViewer *>(Viewers.back().get());
    });
    View.SetFieldText(afUser, "alice");
    View.SetFieldText(afPass, "s3cret");
    View.SetFieldText(afServer, "127.0.0.1");
}
