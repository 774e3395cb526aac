#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <map>

namespace zov::bench {

namespace {

// The fields of /proc/PID/stat after the command name: [0] is the state,
// [1] the parent, [11] utime and [12] stime in clock ticks.
QStringList StatFields(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromLatin1(stat.readAll());
    return text.mid(text.lastIndexOf(u')') + 2).split(u' ');
}

long ProcField(const QString& path, const char* field) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const auto match =
        QRegularExpression(QString::fromLatin1(field) + QStringLiteral(":\\s+(\\d+)"))
            .match(QString::fromLatin1(file.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : 0;
}

}  // namespace

std::vector<int> ProcessTree(int root) {
    std::multimap<int, int> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) {
            continue;
        }
        const QStringList fields = StatFields(pid);
        if (fields.size() > 1) {
            children.emplace(fields[1].toInt(), pid);
        }
    }
    std::vector<int> tree;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        tree.push_back(pid);
        const auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it) {
            todo.push_back(it->second);
        }
    }
    return tree;
}

TreeMemory MemoryOf(int root) {
    TreeMemory total;
    for (const int pid : ProcessTree(root)) {
        total.rssKb += ProcField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS");
        total.pssKb += ProcField(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss");
        ++total.processes;
    }
    return total;
}

double CpuSecondsOf(int root) {
    // Each thread's schedstat holds its time on a CPU in nanoseconds; the
    // utime and stime of /proc/PID/stat come in 10 ms ticks, too coarse for
    // a window that hardly runs. A thread that ends inside a measurement
    // takes its time with it; the QtWebEngine threads live as long as their
    // process.
    double seconds = 0;
    for (const int pid : ProcessTree(root)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile schedstat(tasks + u'/' + tid + QStringLiteral("/schedstat"));
            if (schedstat.open(QIODevice::ReadOnly)) {
                seconds +=
                    QString::fromLatin1(schedstat.readAll()).section(u' ', 0, 0).toDouble() / 1e9;
            }
        }
    }
    return seconds;
}

long MainThreadSleeps(int pid) {
    return ProcField(QStringLiteral("/proc/%1/task/%1/status").arg(pid), "voluntary_ctxt_switches");
}

}  // namespace zov::bench
