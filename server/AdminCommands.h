#pragma once
// `zovserver admin ...`: operator commands on the database (the server may
// be running; SQLite serialises the writes).

#include <QStringList>
#include <ostream>
#include <string>

namespace zov::server {

// args: everything after "admin". Returns the exit status (0 ok, 2 usage or
// failure). appDir locates the default database.
int RunAdmin(const QStringList& args, const std::string& appDir, std::ostream& out,
             std::ostream& err);

}  // namespace zov::server
