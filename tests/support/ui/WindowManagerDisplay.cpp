/*
 * Gives UI tests a private X server managed by openbox. The constructor starts Xvfb, reads the
 * display number Xvfb reports, and points DISPLAY and Qt's platform at it. It then starts openbox
 * and waits for a file that openbox's start-up command creates. Any failure stops the chain and
 * leaves a message that ok() and error() read. The destructor stops openbox before Xvfb.
 */
#include "WindowManagerDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zov::uitest {
namespace {

// Fifteen seconds. It is the poll wait for each byte of the display number, and the whole deadline
// for openbox.
constexpr int kStartMs = 15000;

// Starts `args` with `keepFd` (if any) as descriptor 3 and nothing else open
// beyond the standard ones; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, int keepFd) {
    // The parent gets the child's pid here, or -1 when fork fails. Only the child runs the rest.
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (keepFd >= 0) {
        dup2(keepFd, 3);
    }
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // Closes every other inherited descriptor in the child, such as the pipe's read end, so the
    // child keeps only what it was given.
    for (int fd = keepFd >= 0 ? 4 : 3; fd < 1024; ++fd) {
        close(fd);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void Stop(pid_t& pid) {
    // Blocks until the child is reaped, then resets pid so a second call does nothing.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

}  // namespace

WindowManagerDisplay::WindowManagerDisplay(QSize screen) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (StartServer(screen)) {
        StartWindowManager();
    }
}

WindowManagerDisplay::~WindowManagerDisplay() {
    Stop(manager_);
    Stop(server_);
}

bool WindowManagerDisplay::StartServer(QSize screen) {
    int ready[2];
    if (pipe(ready) != 0) {
        error_ = QStringLiteral("no pipe");
        return false;
    }
    const std::string size =
        std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    server_ =
        Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"}, ready[1]);
    // Closing the parent's write end lets read return 0 once Xvfb exits without writing, for
    // example when exec fails.
    close(ready[1]);
    // Xvfb writes its display number to descriptor 3 once it takes clients.
    std::string number;
    pollfd waitFor{ready[0], POLLIN, 0};
    char c = 0;
    // The bytes before the newline form the number: "1\n" gives DISPLAY ":1". A timeout or end of
    // file ends the loop early and may leave the number empty.
    while (poll(&waitFor, 1, kStartMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (server_ < 0 || number.empty()) {
        error_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
}

bool WindowManagerDisplay::StartWindowManager() {
    // openbox runs its start-up command once it manages the screen.
    const QString flag = dir_.filePath(QStringLiteral("managing"));
    setenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit().constData(), 1);
    manager_ =
        Spawn({"openbox", "--sm-disable", "--startup", "touch '" + flag.toStdString() + "'"}, -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    // Checks every 20 ms. A failed fork, the passed deadline or openbox exiting before the file
    // appears all end the wait as a failure.
    while (!QFile::exists(flag)) {
        if (manager_ < 0 || std::chrono::steady_clock::now() > deadline ||
            waitpid(manager_, nullptr, WNOHANG) == manager_) {
            manager_ = -1;
            error_ = QStringLiteral("openbox did not start (scripts/deps installs it)");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace zov::uitest
