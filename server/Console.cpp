/*
 * Runs operator command lines from stdin and from a local socket through one Runner, writing each
 * returned text back to the source of the line. Each source has its own ConsoleLines splitter, so
 * partial lines from different sources never mix. The stdin splitter is owned by the Console; each
 * connection's splitter is a QObject child of that connection and is freed with it.
 */
#include "Console.h"

#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cstdio>

#include "ConsoleLines.h"

namespace zov::server {

namespace {

// A connection's line splitter, freed with the connection.
struct ConsoleLinesObject : QObject {
    ConsoleLinesObject(std::function<void(const std::string&)> onLine,
                       std::function<void()> onTooLong, QObject* parent)
        : QObject(parent), lines(std::move(onLine), std::move(onTooLong)) {}
    ConsoleLines lines;
};

}  // namespace

Console::Console(Runner runner) : runner_(std::move(runner)) {}

Console::~Console() = default;

void Console::ListenOnStdin() {
    // Flushed after every reply so that a reader on a pipe sees it at once.
    auto reply = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    stdinLines_ = std::make_unique<ConsoleLines>(
        [this, reply](const std::string& line) { reply(runner_(line)); },
        [reply] { reply(ConsoleLines::kTooLong); });
    stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(stdinNotifier_.get(), &QSocketNotifier::activated, this,
                     [this] { ReadStdin(); });
}

void Console::ReadStdin() {
    char buffer[1024];
    // Reads at most 1024 bytes per notification; the splitter joins the pieces into lines.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // A read error is treated like end of input.
        stdinNotifier_->setEnabled(false);  // end of input: the console closes, the server runs on
        return;
    }
    stdinLines_->Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
}

bool Console::ListenOnSocket(const std::string& path, std::string* error) {
    // Only an old socket nobody serves is replaced: a mistyped path must not
    // delete the operator's file.
    if (std::string why = PrepareConsoleSocketPath(path); !why.empty()) {
        *error = why;
        return false;
    }
    socketServer_ = std::make_unique<QLocalServer>();
    // Only the server's own user may connect.
    socketServer_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!socketServer_->listen(QString::fromStdString(path))) {
        *error = "console socket " + path + ": " + socketServer_->errorString().toStdString();
        return false;
    }
    QObject::connect(socketServer_.get(), &QLocalServer::newConnection, this, [this] {
        // Accepts every queued connection in one signal, since nextPendingConnection returns them
        // one at a time until null.
        while (QLocalSocket* client = socketServer_->nextPendingConnection()) {
            // deleteLater on disconnect frees the socket and, with it, its splitter child.
            QObject::connect(client, &QLocalSocket::disconnected, client,
                             &QLocalSocket::deleteLater);
            // The splitter lives as long as the connection (a child of it).
            auto* lines = new ConsoleLinesObject(
                [this, client](const std::string& line) {
                    client->write(QByteArray::fromStdString(runner_(line)));
                },
                [client] { client->write(ConsoleLines::kTooLong); }, client);
            // The splitter is the context object, so this connection is dropped when the splitter
            // is destroyed.
            QObject::connect(client, &QLocalSocket::readyRead, lines, [client, lines] {
                const QByteArray bytes = client->readAll();
                lines->lines.Feed(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            });
        }
    });
    return true;
}

}  // namespace zov::server
