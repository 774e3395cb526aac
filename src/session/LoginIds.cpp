/*
 * Keeps the remembered-numbers list in an INI file through IniFile. Each public function opens the
 * file anew, reads keys "0" to "9" of [LoginID] into a list, edits the list in memory and, for
 * changes, rewrites every key through WriteList and saves.
 */
#include "session/LoginIds.h"

#include "common/AppPaths.h"
#include "common/IniFile.h"

namespace zov {
namespace {

const QString kSection = QStringLiteral("LoginID");

QString PathOrDefault(const QString& path) {
    return path.isEmpty() ? AppPaths::File(QStringLiteral("LoginInfo.dat")) : path;
}

QStringList ReadFrom(const IniFile& ini) {
    QStringList list;
    // Missing and blank keys are skipped. For example, values only at keys 0 and 3 give a two-item
    // list, and the next write renumbers them as keys 0 and 1.
    for (int i = 0; i < kMaxLoginIds; ++i) {
        const QString value = ini.ReadString(kSection, QString::number(i)).trimmed();
        if (!value.isEmpty()) {
            list.push_back(value);
        }
    }
    return list;
}

// Rewrites keys "0".."9" from the list (stale keys are removed, so a number
// never stays twice); other keys and comments of the file are kept.
bool WriteList(IniFile& ini, const QStringList& list) {
    for (int i = 0; i < kMaxLoginIds; ++i) {
        ini.DeleteKey(kSection, QString::number(i));
    }
    // Items past the tenth are dropped. For example, adding a new number to a full list of ten
    // loses the oldest one.
    for (int i = 0; i < list.size() && i < kMaxLoginIds; ++i) {
        ini.WriteString(kSection, QString::number(i), list[i]);
    }
    return ini.Save();
}

}  // namespace

void ReadLoginIDs(QStringList& list, const QString& path) {
    list.append(ReadFrom(IniFile(PathOrDefault(path))));
}

bool AddLoginID(const QString& number, const QString& path) {
    const QString wanted = number.trimmed();
    if (wanted.isEmpty()) {
        return true;
    }
    IniFile ini(PathOrDefault(path));
    QStringList list{wanted};
    // Duplicates collapse to their first position. For example, adding "7" to the old list 5, 7, 5
    // gives 7, 5.
    for (const QString& old : ReadFrom(ini)) {
        if (!list.contains(old)) {
            list.push_back(old);
        }
    }
    return WriteList(ini, list);
}

bool RemoveLoginID(const QString& number, const QString& path) {
    const QString wanted = number.trimmed();
    IniFile ini(PathOrDefault(path));
    QStringList list = ReadFrom(ini);
    // When the number is not in the list, the file is still rewritten with the same list.
    list.removeAll(wanted);
    return WriteList(ini, list);
}

}  // namespace zov
