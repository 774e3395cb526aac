#pragma once
// The installation folder (AppPath) and the mapping of the program's
// Windows-style relative names ("Picture\\Resource\\HallLogin.bmp",
// "Skin\\Skin.ini") to real paths under it. File names keep exactly the case
// given: the installation ships them with that case.

#include <QString>
#include <cstdint>

namespace zov {

class AppPaths {
public:
    // The folder of the executable with a trailing '/', unless overridden.
    static QString AppPath();
    // Overrides AppPath (tests, zovbot --app-dir); an empty path restores the
    // executable's folder. A trailing '/' is added when missing.
    static void SetAppPath(const QString& path);

    // AppPath + the relative name with '\' turned into '/' and doubled
    // separators folded. Empty when the name is absolute, contains a NUL or
    // would leave AppPath through "..": names can come from files and
    // servers, and such a name must never reach outside the installation.
    static QString File(const QString& relativeName);

    // True when the text is usable as one path component: not empty, no
    // separator, not "." or "..", no NUL. For names taken from records (level
    // names, picture names) before they are put into a path.
    static bool IsSafeComponent(const QString& name);

    // The per-user folder AppPath + decimal user number + '/'. Empty for a
    // number that is not positive.
    static QString UserFolder(std::int64_t userId);
};

}  // namespace zov
