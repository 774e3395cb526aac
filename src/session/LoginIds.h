#pragma once
// Remembered user numbers of the login box: LoginInfo.dat (an INI file) in
// the installation folder, section [LoginID], keys "0" to "9", most recent
// first. An empty path means AppPath's LoginInfo.dat.

#include <QString>
#include <QStringList>

namespace zov {

inline constexpr int kMaxLoginIds = 10;

// Appends to the list the value of every key "0" to "9" whose trimmed value is
// not empty, in key order. A missing file appends nothing.
void ReadLoginIDs(QStringList& list, const QString& path = QString());

// Puts the number first: key "0" = the number, then the other remembered
// numbers that differ from it in their old order, at most ten in all. A blank
// number changes nothing. Returns false when the file could not be written.
bool AddLoginID(const QString& number, const QString& path = QString());

// Forgets a number ("删除用户"); the others keep their order.
bool RemoveLoginID(const QString& number, const QString& path = QString());

}  // namespace zov
