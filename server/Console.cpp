#include "Console.h"

#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cstdio>

namespace zov::server {

Console::Console(Runner runner) : runner_(std::move(runner)) {}

Console::~Console() = default;

void Console::ListenOnStdin() {
    stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(stdinNotifier_.get(), &QSocketNotifier::activated, this,
                     [this] { ReadStdin(); });
}

void Console::ReadStdin() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        stdinNotifier_->setEnabled(false);  // end of input: the console closes, the server runs on
        return;
    }
    stdinBuffer_.append(buffer, static_cast<std::size_t>(n));
    std::size_t cut;
    while ((cut = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, cut);
        stdinBuffer_.erase(0, cut + 1);
        const std::string reply = runner_(line);
        std::fputs(reply.c_str(), stdout);
        std::fflush(stdout);
    }
    if (stdinBuffer_.size() > 4096) {
        stdinBuffer_.clear();
    }
}

bool Console::ListenOnSocket(const std::string& path, std::string* error) {
    socketServer_ = std::make_unique<QLocalServer>();
    // Only the server's own user may connect.
    socketServer_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(QString::fromStdString(path));
    if (!socketServer_->listen(QString::fromStdString(path))) {
        *error = "console socket " + path + ": " + socketServer_->errorString().toStdString();
        return false;
    }
    QObject::connect(socketServer_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = socketServer_->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                while (client->canReadLine()) {
                    const std::string line = client->readLine(4096).trimmed().toStdString();
                    client->write(QByteArray::fromStdString(runner_(line)));
                }
            });
        }
    });
    return true;
}

}  // namespace zov::server
