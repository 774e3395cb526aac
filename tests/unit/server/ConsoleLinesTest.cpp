/*
 * Tests ConsoleLines, which cuts bytes fed in arbitrary chunks into lines, passes each complete
 * line to one callback and reports each overlong line to another. Tests also the helpers that
 * decide whether a console socket path may be reused. Feed runs a fresh splitter per case and
 * checks after every chunk that no more than kMaxLineBytes stay buffered. The socket test sets up
 * a file, a symlink, a directory, a stale socket and a listening socket in a temporary directory.
 * It checks for each path what InspectSocketPath reports, whether PrepareConsoleSocketPath allows
 * it, and whether the path still exists afterwards.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "ConsoleLines.h"

namespace zov::server {
namespace {

struct Split {
    std::vector<std::string> lines;
    int tooLong = 0;
};

Split Feed(const std::vector<std::string>& chunks) {
    Split out;
    ConsoleLines lines([&out](const std::string& line) { out.lines.push_back(line); },
                       [&out] { ++out.tooLong; });
    for (const auto& chunk : chunks) {
        lines.Feed(chunk);
        // The buffer must never grow past one line's limit, whatever the chunk sizes.
        EXPECT_LE(lines.Buffered(), ConsoleLines::kMaxLineBytes);
    }
    return out;
}

TEST(ConsoleLines, CutsLinesAndDropsOverlongOnesWhole) {
    const std::string max(ConsoleLines::kMaxLineBytes, 'a');
    const std::string over(ConsoleLines::kMaxLineBytes + 1, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        int tooLong;
    };
    // The cases show that "\r\n" ends a line like "\n", that a line of exactly kMaxLineBytes is
    // kept, and that an overlong line counts once and is discarded up to its newline, even when it
    // only goes over the limit several reads later (max then "x").
    const Case cases[] = {
        {"two lines in one read", {"rooms\nsessions\n"}, {"rooms", "sessions"}, 0},
        {"a line over three reads", {"ro", "om", "s\r\n"}, {"rooms"}, 0},
        {"no newline yet", {"stop"}, {}, 0},
        {"exactly the limit", {max + "\n"}, {max}, 0},
        // The tail of an overlong line must not run as a command of its own.
        {"over the limit, then a command", {over + "stop\n", "rooms\n"}, {"rooms"}, 1},
        {"over the limit across reads", {max, "x", "stop", "\nrooms\n"}, {"rooms"}, 1},
        {"empty lines kept", {"\n\n"}, {"", ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Split got = Feed(c.chunks);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.tooLong, c.tooLong);
    }
}

// A listening (or formerly listening) unix socket at path.
int BindSocket(const std::string& path, bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path plus its terminating zero is copied, so both must fit in sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listen) {
        EXPECT_EQ(::listen(fd, 1), 0);
    }
    return fd;
}

TEST(ConsoleSocketPath, ReplacesOnlyAnOldSocket) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/";

    const std::string file = base + "notes.txt";
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const std::string link = base + "link";
    // The link points at the regular file; it must be judged NotASocket, and neither it nor its
    // target may be removed.
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string folder = base + "folder";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string stale = base + "stale.sock";
    ::close(BindSocket(stale, false));  // bound, never served: connect is refused
    const std::string live = base + "live.sock";
    const int liveFd = BindSocket(live, true);

    struct Case {
        std::string path;
        SocketPathState state;
        bool allowed;
        bool stillThere;
    };
    // Only a free path and a stale socket are allowed. The stale one is removed, and the free one
    // is not created by the check.
    const Case cases[] = {
        {base + "new.sock", SocketPathState::Free, true, false},
        {file, SocketPathState::NotASocket, false, true},
        {link, SocketPathState::NotASocket, false, true},
        {folder, SocketPathState::NotASocket, false, true},
        {stale, SocketPathState::StaleSocket, true, false},
        {live, SocketPathState::LiveSocket, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InspectSocketPath(c.path), c.state);
        // An empty result from PrepareConsoleSocketPath means the path may be used.
        EXPECT_EQ(PrepareConsoleSocketPath(c.path).empty(), c.allowed);
        EXPECT_EQ(::access(c.path.c_str(), F_OK) == 0, c.stillThere);
    }
    // The file behind the link must still hold its text after every case.
    QFile kept(QString::fromStdString(file));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    ::close(liveFd);
}

}  // namespace
}  // namespace zov::server
