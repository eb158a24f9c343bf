#include "viewer/ui/single_instance.h"

#include <QLocalSocket>

#include "platform/os/suite_folder.h"

namespace vtl::viewer {

namespace {
// A line longer than this is no command of ours.
constexpr qint64 kMaxLine = 64;
}  // namespace

std::filesystem::path viewerSocketPath() {
    return os::runtimeFolder() / kViewerSocketName;
}

bool raiseRunningViewer(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(viewerSocketPath().string()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write("raise\n");
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

RaiseListener::RaiseListener(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(kMaxLine).trimmed();
                    if (line == "raise") emit raiseRequested();
                }
                if (socket->bytesAvailable() > kMaxLine) socket->abort();
            });
        }
    });
}

bool RaiseListener::listen() {
    const QString path = QString::fromStdString(viewerSocketPath().string());
    QLocalServer::removeServer(path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(path);
}

}  // namespace vtl::viewer
