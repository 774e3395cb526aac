/*
 * Resolves the installation folder and maps relative, possibly backslash-separated names under it.
 * A process-wide override, set by SetAppPath and guarded by a mutex, takes precedence over the
 * executable's folder. File and UserFolder build on AppPath, so the override applies to them as
 * well.
 */
#include "common/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace zov {
namespace {

std::mutex gPathMutex;
QString gOverride;  // guarded by gPathMutex

QString WithSlash(QString path) {
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    return path;
}

// Uses the application object when it exists; otherwise the /proc/self/exe link, and the current
// folder when that link is absent.
QString ExecutableFolder() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    // Before the application object exists (or in tools without one).
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QDir::currentPath();
}

}  // namespace

QString AppPaths::AppPath() {
    {
        const std::lock_guard<std::mutex> lock(gPathMutex);
        if (!gOverride.isEmpty()) {
            return gOverride;
        }
    }
    return WithSlash(ExecutableFolder());
}

void AppPaths::SetAppPath(const QString& path) {
    const std::lock_guard<std::mutex> lock(gPathMutex);
    // A relative path is made absolute against the current folder at the time of the call.
    gOverride = path.isEmpty() ? QString() : WithSlash(QDir(path).absolutePath());
}

QString AppPaths::File(const QString& relativeName) {
    QString name = relativeName;
    name.replace(u'\\', u'/');
    // Rejects a NUL, a leading separator or a drive letter such as "C:" before cleaning.
    if (name.contains(QChar(0)) || name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':')) {
        return {};
    }
    const QString cleaned = QDir::cleanPath(name);
    // Example: "Picture\..\..\x" cleans to "../x" and is rejected; "Picture\..\x" cleans to "x"
    // and is accepted.
    if (cleaned == u".." || cleaned.startsWith(QStringLiteral("../"))) {
        return {};
    }
    if (cleaned == u"." || cleaned.isEmpty()) {
        return AppPath();
    }
    QString path = AppPath() + cleaned;
    // Keep a trailing separator of folder names ("Picture\\Face\\").
    if (name.endsWith(u'/')) {
        path += u'/';
    }
    return path;
}

bool AppPaths::IsSafeComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

QString AppPaths::UserFolder(std::int64_t userId) {
    if (userId <= 0) {
        return {};
    }
    return AppPath() + QString::number(userId) + u'/';
}

}  // namespace zov
