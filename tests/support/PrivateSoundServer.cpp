/*
 * Runs a pulseaudio daemon in a temporary folder and works it from two sides. PrivateSoundServer
 * starts the daemon with a null sink, a FIFO-fed pipe source and a unix socket, and a feeder
 * thread writes 16 kHz samples into that FIFO on a schedule. MonitorRecorder spawns parec on a
 * source, and a reader thread appends its raw output under a lock while dating sample 0. Pactl and
 * PactlVolume reach the same daemon through PULSE_SERVER, which Start sets.
 */
#include "PrivateSoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <regex>

extern char** environ;

namespace zov::testing {

std::string Pactl(const std::string& args) {
    std::string out;
    if (FILE* pipe = popen(("pactl " + args + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

long PactlVolume(const std::string& what, const std::string& name) {
    const std::string out = Pactl("get-" + what + "-volume " + name);
    std::smatch match;
    // Takes the first number between a colon and a slash, so ": 32768 /" gives 32768.
    if (std::regex_search(out, match, std::regex(R"(:\s*(\d+)\s*/)")))
        return std::stol(match[1]);
    return -1;
}

double MonotonicMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PrivateSoundServer::~PrivateSoundServer() {
    StopFeed();
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(3000))
            server_.kill();
        server_.waitForFinished(3000);
    }
}

bool PrivateSoundServer::Start() {
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || !dir_.isValid())
        return false;
    const QString dir = dir_.path();
    fifo_ = dir + "/mic.fifo";
    socket_ = dir + "/pa.sock";
    auto env = QProcessEnvironment::systemEnvironment();
    // Pointing the runtime and home directories at the temporary folder keeps the daemon's files
    // inside it.
    env.insert("XDG_RUNTIME_DIR", dir);
    env.insert("HOME", dir);
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(
        "pulseaudio",
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
         "module-null-sink sink_name=nul", "-L",
         "module-pipe-source source_name=mic file=" + fifo_ + " format=s16le rate=16000 channels=1",
         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
    if (!server_.waitForStarted(5000))
        return false;
    // Polls up to 100 times 50 ms, about 5 s, because the process is running before its module has
    // created the socket.
    for (int i = 0; i < 100 && !QFile::exists(socket_); ++i)
        QThread::msleep(50);
    if (!QFile::exists(socket_))
        return false;
    // From here on, every PulseAudio client of this process, pactl and parec included, reaches the
    // private server.
    qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
    QProcess pactl;
    pactl.start("pactl", {"set-default-source", "mic"});
    pactl.waitForFinished(5000);
    return true;
}

std::int64_t PrivateSoundServer::Feed(Fill fill, int aheadMs) {
    StopFeed();
    stopFeed_ = false;
    const auto start = std::chrono::steady_clock::now();
    feeder_ = std::thread([this, fill = std::move(fill), aheadMs, start] {
        // The FIFO is opened non-blocking. A write-only open of a FIFO with no reader then fails
        // instead of waiting, and the thread ends without writing.
        const int fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        std::vector<std::int16_t> piece(160);
        // n is the index of the piece's first sample. At 16 samples per ms, piece n ends at (n +
        // 160) / 16 ms, so the first ends at 10 ms and the second at 20 ms. With aheadMs 100, the
        // first ten pieces go out at once.
        for (std::int64_t n = 0; !stopFeed_; n += 160) {
            // Written once its last sample is due.
            std::this_thread::sleep_until(start + std::chrono::microseconds((n + 160) * 1000 / 16) -
                                          std::chrono::milliseconds(aheadMs));
            fill(piece.data(), piece.size(), n);
            (void)!::write(fd, piece.data(), piece.size() * 2);
        }
        ::close(fd);
    });
    return std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
}

void PrivateSoundServer::FeedTone() {
    Feed(
        [](std::int16_t* out, std::size_t count, std::int64_t first) {
            // The phase comes from the absolute sample index first + i, so pieces join without a
            // jump. 1 kHz at 16 kHz is 16 samples a period.
            for (std::size_t i = 0; i < count; ++i)
                out[i] = static_cast<std::int16_t>(
                    16000 * std::sin(2 * std::numbers::pi * 1000 * double(first + std::int64_t(i)) /
                                     16000));
        },
        100);
}

void PrivateSoundServer::StopFeed() {
    stopFeed_ = true;
    if (feeder_.joinable())
        feeder_.join();
}

MonitorRecorder::~MonitorRecorder() {
    Stop();
}

bool MonitorRecorder::Start(const char* source) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child closes its copy of the read end and the parent closes the write end below, so the
    // reader sees end of file once parec exits.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char* argv[] = {const_cast<char*>("parec"),
                    const_cast<char*>("-d"),
                    const_cast<char*>(source),
                    const_cast<char*>("--raw"),
                    const_cast<char*>("--format=s16le"),
                    const_cast<char*>("--rate=16000"),
                    const_cast<char*>("--channels=1"),
                    const_cast<char*>("--latency-msec=10"),
                    nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "parec", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    pid_ = pid;
    fd_ = pipeFds[0];
    reader_ = std::thread([this, fd = fd_] { Read(fd); });
    return true;
}

void MonitorRecorder::Read(int fd) {
    // 322 bytes leave room for one carried byte ahead of a 320-byte read.
    unsigned char buffer[322];
    std::size_t carry = 0;  // a byte of a sample split between two reads
    std::size_t total = 0;  // samples read
    for (;;) {
        const ssize_t got = ::read(fd, buffer + carry, 320);
        if (got <= 0)
            return;
        const double now = MonotonicMs();
        const std::size_t bytes = carry + static_cast<std::size_t>(got);
        const std::size_t count = bytes / 2;
        std::lock_guard guard(lock_);
        for (std::size_t i = 0; i < count; ++i)
            samples_.push_back(static_cast<std::int16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8));
        // For example, with carry 0 and 301 bytes read, 150 samples are kept. Byte 300 moves to
        // buffer[0], and the next read lands at offset 1.
        carry = bytes % 2;
        if (carry)
            buffer[0] = buffer[bytes - 1];
        total += count;
        // At 16 samples per ms, sample 0 lies total / 16 ms before this read, so 1600 samples read
        // by 5000 ms gives 4900. The smallest estimate so far wins, because a late read only makes
        // the estimate larger.
        const double start = now - double(total) / 16.0;
        if (!dated_ || start < startMs_)
            startMs_ = start;
        dated_ = true;
    }
}

void MonitorRecorder::Stop() {
    // parec must end before the join, because the reader blocks in read until the pipe reaches end
    // of file.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<std::int16_t> MonitorRecorder::Recording(std::int64_t* startMs) const {
    std::lock_guard guard(lock_);
    if (startMs)
        *startMs = static_cast<std::int64_t>(std::llround(startMs_));
    return samples_;
}

}  // namespace zov::testing
