// zovserver: the reference server (hall, room entry, web pages) in one
// process with one main loop; `zovserver admin ...` runs operator commands.

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "AdminCommands.h"
#include "Console.h"
#include "ServerApp.h"
#include "ServerConfig.h"

namespace {

// The ends of a socket pair: the signal handler writes to [1] and the event loop watches [0]. Both
// stay -1 until socketpair succeeds.
int gSignalPipe[2] = {-1, -1};

// The handler only calls write, which may be called from a signal handler; the quit itself happens
// later, inside the Qt event loop.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString();
    QStringList args = QCoreApplication::arguments().mid(1);

    // Admin commands run and return before any option parsing, signal setup or server start.
    if (!args.isEmpty() && args[0] == "admin") {
        return zov::server::RunAdmin(args.mid(1), appDir, std::cout, std::cerr);
    }

    std::string error;
    bool help = false;
    const auto config = zov::server::ParseServerOptions(args, appDir, &error, &help);
    if (help) {
        std::cout << zov::server::ServerUsage();
        return 0;
    }
    if (!config) {
        std::cerr << "zovserver: " << error << "\n" << zov::server::ServerUsage();
        // Exit status 2 means bad options; start-up failures below return 1.
        return 2;
    }

    // SIGINT / SIGTERM end the loop through a self-pipe.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) {
        std::perror("socketpair");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // With SIGPIPE ignored, writing to a closed peer returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    zov::QtScheduler scheduler;
    zov::server::EventLog log;
    if (config->quiet) {
        // Quiet mode replaces the log sink with one that drops every line.
        log = zov::server::EventLog([](const std::string&) {});
    }
    zov::server::ServerApp server(*config, scheduler, log);
    if (!server.Start(&error)) {
        std::cerr << "zovserver: " << error << "\n";
        return 1;
    }
    std::cout << server.Describe() << std::endl;

    zov::server::Console console([&server](const std::string& line) {
        std::string reply = server.RunConsoleCommand(line);
        // A console command can ask the server to stop; the loop is then quit and the shutdown
        // path below runs.
        if (server.stopRequested()) {
            QCoreApplication::quit();
        }
        return reply;
    });
    // The stdin console is only started when stdin is a terminal, so redirected input is never
    // read as commands.
    if (::isatty(STDIN_FILENO)) {
        console.ListenOnStdin();
    }
    if (!config->consoleSocket.empty() && !console.ListenOnSocket(config->consoleSocket, &error)) {
        std::cerr << "zovserver: " << error << "\n";
        return 1;
    }

    const int status = QCoreApplication::exec();
    // Runs however the loop ended, whether by a signal or by a console stop command.
    server.Stop();
    std::cout << "zovserver stopped" << std::endl;
    return status;
}
