/*
 * Implements the command-line administration mode. RunAdmin consumes leading --db and
 * --hash-iterations options, looks the command name up in the Commands table, opens the Store,
 * runs the demo seeding and hands the remaining arguments to the command with a Context. Each
 * command parses its arguments with ToInt, reads or changes records through the Store and writes
 * one result line to out or a message to err. Exit status is 0 on success and 2 on usage or store
 * errors; unblack returns 1 when UnblackText reports it was not done. Single-field user commands
 * share the load, change and save path of SetUserField.
 */
#include "AdminCommands.h"

#include <functional>
#include <iostream>
#include <map>

#include "BlackListCommands.h"
#include "DemoSeed.h"
#include "PasswordHash.h"
#include "Store.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "transport/Coding.h"

namespace zov::server {

namespace {

// Everything a command needs, built once per run by RunAdmin. store refers to the Store that
// RunAdmin opened for the length of the call, and iterations is the hashing cost for new password
// hashes.
struct Context {
    Store& store;
    int iterations;
    std::ostream& out;
    std::ostream& err;
};

using Command = std::function<int(Context&, const QStringList&)>;

// Trims and parses with base 0, so Qt accepts decimal, "0x21" as 33 and a leading 0 as octal.
// Bounds are inclusive, and value is written only on success. The default range is all of int32,
// so results fit the 32-bit casts callers make.
bool ToInt(const QString& text, std::int64_t* value, std::int64_t lo = INT32_MIN,
           std::int64_t hi = INT32_MAX) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 0);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Writes the usage line to err and returns exit status 2, which callers return directly.
int Usage(Context& c, const char* text) {
    c.err << "usage: zovserver admin " << text << "\n";
    return 2;
}

// "-" reads the password from stdin, so it never shows in the process list.
std::string PasswordArgument(const QString& arg) {
    if (arg != "-")
        return arg.trimmed().toStdString();
    std::string line;
    std::getline(std::cin, line);
    return QString::fromStdString(line).trimmed().toStdString();
}

// User numbers must be 1 or more and fit int32. Both a bad number and an unknown user print their
// own message, so callers just return 2 on nothing.
std::optional<UserRecord> LoadUser(Context& c, const QString& numberText) {
    std::int64_t number = 0;
    if (!ToInt(numberText, &number, 1)) {
        c.err << "not a user number: " << numberText.toStdString() << "\n";
        return std::nullopt;
    }
    auto user = c.store.FindUser(static_cast<std::int32_t>(number));
    if (!user)
        c.err << "no user " << number << "\n";
    return user;
}

// Shared path for every single-field user command: exactly two arguments, load the user, let set
// validate and apply the value, then write the whole record back. When set returns false the
// record is never saved, so the stored user stays unchanged.
int SetUserField(Context& c, const QStringList& a, const char* usage,
                 const std::function<bool(UserRecord&, const QString&)>& set) {
    if (a.size() != 2)
        return Usage(c, usage);
    auto user = LoadUser(c, a[0]);
    if (!user)
        return 2;
    if (!set(*user, a[1])) {
        c.err << "bad value: " << a[1].toStdString() << "\n";
        return 2;
    }
    if (!c.store.UpdateUser(*user)) {
        c.err << "update failed: " << c.store.lastError() << "\n";
        return 2;
    }
    c.out << "user " << user->number << " updated\n";
    return 0;
}

int AddUser(Context& c, const QStringList& a) {
    const char* usage = "add-user NUMBER PASSWORD|- [NICKNAME] [USERTYPE] [COINS]";
    if (a.size() < 2 || a.size() > 5)
        return Usage(c, usage);
    // Defaults are user type 2 and 0 coins; type must be 1 to 100 and coins 0 or more. Arguments
    // are positional, so coins can only be given after a nickname and a type.
    std::int64_t number = 0, type = 2, coins = 0;
    if (!ToInt(a[0], &number, 1) || (a.size() > 3 && !ToInt(a[3], &type, 1, 100)) ||
        (a.size() > 4 && !ToInt(a[4], &coins, 0))) {
        return Usage(c, usage);
    }
    if (c.store.UserExists(static_cast<std::int32_t>(number))) {
        c.err << "user " << number << " exists\n";
        return 2;
    }
    // The password is read only after the number is confirmed free, so with "-" a duplicate number
    // fails without consuming stdin.
    const std::string password = PasswordArgument(a[1]);
    if (password.empty()) {
        c.err << "empty password\n";
        return 2;
    }
    UserRecord user;
    user.number = static_cast<std::int32_t>(number);
    // Without a nickname argument, the number is appended to a fixed prefix, e.g. user 1001 gets
    // that prefix followed by "1001".
    user.nickname = a.size() > 2 ? a[2].toStdString() : "用户" + std::to_string(number);
    user.userType = static_cast<std::int16_t>(type);
    user.coins = static_cast<std::int32_t>(coins);
    // The client sends the digest of the trimmed password; store a hash of it.
    user.passwordHash = HashPasswordDigest(MD5Hex(Utf8ToGbk(password)), c.iterations);
    if (!c.store.InsertUser(user)) {
        c.err << "insert failed: " << c.store.lastError() << "\n";
        return 2;
    }
    c.out << "user " << number << " added\n";
    return 0;
}

int ListUsers(Context& c, const QStringList&) {
    c.out << "number\tnickname\ttype\tkind\trights\tcoins\tgift\tflags\n";
    for (const auto& u : c.store.ListUsers()) {
        // Nicknames pass through EscapeControlChars, so a stored tab or newline cannot break the
        // tab-separated, one-line-per-user output.
        std::string flags;
        if (u.frozen)
            flags += "frozen ";
        if (u.popularOnly)
            flags += "popular-only ";
        c.out << u.number << '\t' << EscapeControlChars(u.nickname) << '\t' << u.userType << '\t'
              << u.managerKind << '\t' << u.rights << '\t' << u.coins << '\t' << u.giftValue << '\t'
              << flags << "\n";
    }
    return 0;
}

int ListRooms(Context& c, const QStringList&) {
    c.out << "number\tname\tline\tpassword\tmin-type\tflags\n";
    for (const auto& r : c.store.ListRooms()) {
        std::string flags;
        if (r.closed)
            flags += "closed ";
        if (r.popular)
            flags += "popular ";
        // Room names are stored as GBK and converted to UTF-8 for output.
        c.out << r.info.roomId << '\t' << EscapeControlChars(GbkToUtf8(r.info.roomName)) << '\t'
              << r.info.lineNumber << '\t' << (r.info.needPassword ? "yes" : "no") << '\t'
              << r.info.minUserType << '\t' << flags << "\n";
    }
    return 0;
}

int AddRoom(Context& c, const QStringList& a) {
    const char* usage = "add-room NUMBER NAME LINE";
    std::int64_t number = 0, line = 0;
    // Line must be 1 to 3. The name is stored as GBK, and every other field keeps its RoomRecord
    // default until set-room changes it. An existing number is refused before SaveRoom, which
    // set-room also uses to write its changes.
    if (a.size() != 3 || !ToInt(a[0], &number, 1) || !ToInt(a[2], &line, 1, 3)) {
        return Usage(c, usage);
    }
    if (c.store.FindRoom(static_cast<std::int32_t>(number))) {
        c.err << "room " << number << " exists\n";
        return 2;
    }
    RoomRecord room;
    room.info.roomId = static_cast<std::int32_t>(number);
    room.info.roomName = Utf8ToGbk(a[1].toStdString());
    room.info.lineNumber = static_cast<std::int16_t>(line);
    if (!c.store.SaveRoom(room)) {
        c.err << "insert failed: " << c.store.lastError() << "\n";
        return 2;
    }
    c.out << "room " << number << " added\n";
    return 0;
}

// Room fields an operator may set, with their checks.
bool SetRoomField(RoomRecord& r, const QString& field, const QString& value) {
    // Text values are converted to GBK once, up front. Numeric fields check their range before the
    // cast, so each int16 field stays at or below 32767.
    std::int64_t n = 0;
    auto& i = r.info;
    const std::string gbk = Utf8ToGbk(value.toStdString());
    // A name must not be empty, while description and welcome texts may be.
    if (field == "name") {
        if (value.isEmpty())
            return false;
        i.roomName = gbk;
    } else if (field == "description")
        i.description = gbk;
    else if (field == "password") {
        // Setting an empty password also clears needPassword, so the room stops asking for one.
        i.password = gbk;
        i.needPassword = !gbk.empty();
    } else if (field == "line") {
        if (!ToInt(value, &n, 1, 3))
            return false;
        i.lineNumber = static_cast<std::int16_t>(n);
    } else if (field == "type") {
        // Only room types 0, 1, 8 and 9 are accepted.
        if (!ToInt(value, &n) || (n != 0 && n != 1 && n != 8 && n != 9))
            return false;
        i.roomType = static_cast<std::int16_t>(n);
    } else if (field == "owner") {
        if (!ToInt(value, &n, 0))
            return false;
        i.ownerId = static_cast<std::int32_t>(n);
    } else if (field.startsWith("deputy") && field.size() == 7 && field[6] >= '1' &&
               field[6] <= '3') {
        if (!ToInt(value, &n, 0))
            return false;
        i.deputyIds[field[6].unicode() - '1'] = static_cast<std::int32_t>(n);
    } else if (field == "min-user-type") {
        if (!ToInt(value, &n, 0, 2))
            return false;
        i.minUserType = static_cast<std::int16_t>(n);
    } else if (field == "min-money") {
        if (!ToInt(value, &n, 0, 32767))
            return false;
        i.minMoney = static_cast<std::int16_t>(n);
    } else if (field == "max-users") {
        if (!ToInt(value, &n, 1, 32767))
            return false;
        i.maxUsers = static_cast<std::int16_t>(n);
    } else if (field == "mic-panels") {
        if (!ToInt(value, &n, 1, 3))
            return false;
        i.micPanelCount = static_cast<std::int16_t>(n);
    } else if (field.startsWith("welcome") && field.size() == 8 && field[7] >= '1' &&
               field[7] <= '3') {
        i.welcomeTexts[field[7].unicode() - '1'] = gbk;
    } else if (field == "closed") {
        if (!ToInt(value, &n, 0, 1))
            return false;
        r.closed = n == 1;
    } else if (field == "popular") {
        if (!ToInt(value, &n, 0, 1))
            return false;
        r.popular = n == 1;
    } else
        return false;
    return true;
}

// Loads the room, changes exactly one field and saves the whole record. Unknown field names fail
// like bad values, so both get one message and leave the stored room untouched.
int SetRoom(Context& c, const QStringList& a) {
    const char* usage =
        "set-room NUMBER FIELD VALUE   (name description password line type owner deputy1..3 "
        "min-user-type min-money max-users mic-panels welcome1..3 closed popular)";
    std::int64_t number = 0;
    if (a.size() != 3 || !ToInt(a[0], &number, 1))
        return Usage(c, usage);
    auto room = c.store.FindRoom(static_cast<std::int32_t>(number));
    if (!room) {
        c.err << "no room " << number << "\n";
        return 2;
    }
    if (!SetRoomField(*room, a[1], a[2])) {
        c.err << "bad field or value: " << a[1].toStdString() << "\n";
        return 2;
    }
    if (!c.store.SaveRoom(*room)) {
        c.err << "update failed: " << c.store.lastError() << "\n";
        return 2;
    }
    c.out << "room " << number << " updated\n";
    return 0;
}

int SetManager(Context& c, const QStringList& a) {
    // KIND defaults to 1 and must be 0 to 100; 0 removes the user as manager of the room instead
    // of setting a kind.
    std::int64_t room = 0, user = 0, kind = 1;
    if (a.size() < 2 || a.size() > 3 || !ToInt(a[0], &room, 1) || !ToInt(a[1], &user, 1) ||
        (a.size() == 3 && !ToInt(a[2], &kind, 0, 100))) {
        return Usage(c, "set-manager ROOM USER [KIND]   (KIND 0 removes)");
    }
    const bool ok = kind == 0 ? c.store.RemoveRoomManager(static_cast<std::int32_t>(room),
                                                          static_cast<std::int32_t>(user))
                              : c.store.SetRoomManager(static_cast<std::int32_t>(room),
                                                       static_cast<std::int32_t>(user),
                                                       static_cast<std::int16_t>(kind));
    if (!ok) {
        c.err << "failed: " << c.store.lastError() << "\n";
        return 2;
    }
    c.out << "room " << room << " manager " << user << " kind " << kind << "\n";
    return 0;
}

int ListBlack(Context& c, const QStringList& a) {
    std::int64_t room = 0;
    if (a.size() != 1 || !ToInt(a[0], &room, 1))
        return Usage(c, "list-black ROOM");
    c.out << ListBlackText(c.store, static_cast<std::int32_t>(room));
    return 0;
}

int Unblack(Context& c, const QStringList& a) {
    std::int64_t room = 0;
    if (a.size() != 2 || !ToInt(a[0], &room, 1))
        return Usage(c, "unblack ROOM USER|ADDRESS");
    // UnblackText reports through done whether it succeeded. Its line goes to out with status 0,
    // or to err with status 1.
    bool done = false;
    const std::string line =
        UnblackText(c.store, static_cast<std::int32_t>(room), a[1].trimmed().toStdString(), &done);
    (done ? c.out : c.err) << line;
    return done ? 0 : 1;
}

// Key and value are stored exactly as given; only the echo escapes control characters.
int SetSetting(Context& c, const QStringList& a) {
    if (a.size() != 2)
        return Usage(c, "set KEY VALUE");
    c.store.PutSetting(a[0].toStdString(), a[1].toStdString());
    c.out << EscapeControlChars(a[0].toStdString()) << " = "
          << EscapeControlChars(a[1].toStdString()) << "\n";
    return 0;
}

// Built once on first use. Each entry pairs a handler with the argument text shown by help, and
// std::map orders the names, so help lists them alphabetically.
const std::map<QString, std::pair<Command, const char*>>& Commands() {
    static const std::map<QString, std::pair<Command, const char*>> commands = {
        {"add-user", {AddUser, "NUMBER PASSWORD|- [NICKNAME] [USERTYPE] [COINS]"}},
        {"list-users", {ListUsers, ""}},
        {"set-coins",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "set-coins NUMBER COINS",
                                  [](UserRecord& u, const QString& v) {
                                      std::int64_t n = 0;
                                      if (!ToInt(v, &n, 0))
                                          return false;
                                      u.coins = static_cast<std::int32_t>(n);
                                      return true;
                                  });
          },
          "NUMBER COINS"}},
        {"set-type",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "set-type NUMBER USERTYPE",
                                  [](UserRecord& u, const QString& v) {
                                      std::int64_t n = 0;
                                      if (!ToInt(v, &n, 1, 100))
                                          return false;
                                      u.userType = static_cast<std::int16_t>(n);
                                      return true;
                                  });
          },
          "NUMBER USERTYPE"}},
        {"set-rights",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "set-rights NUMBER RIGHTS",
                                  [](UserRecord& u, const QString& v) {
                                      std::int64_t n = 0;
                                      if (!ToInt(v, &n))
                                          return false;
                                      u.rights = static_cast<std::int32_t>(n);
                                      return true;
                                  });
          },
          "NUMBER RIGHTS (bit 0 five rooms, bit 5 hidden; 0x21)"}},
        {"set-kind",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "set-kind NUMBER KIND",
                                  [](UserRecord& u, const QString& v) {
                                      std::int64_t n = 0;
                                      if (!ToInt(v, &n, 0, 100))
                                          return false;
                                      u.managerKind = static_cast<std::int16_t>(n);
                                      return true;
                                  });
          },
          "NUMBER KIND (20 = operator)"}},
        {"freeze",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "freeze NUMBER 0|1", [](UserRecord& u, const QString& v) {
                  if (v != "0" && v != "1")
                      return false;
                  u.frozen = v == "1";
                  return true;
              });
          },
          "NUMBER 0|1"}},
        {"set-popular-only",
         {[](Context& c, const QStringList& a) {
              return SetUserField(c, a, "set-popular-only NUMBER 0|1",
                                  [](UserRecord& u, const QString& v) {
                                      if (v != "0" && v != "1")
                                          return false;
                                      u.popularOnly = v == "1";
                                      return true;
                                  });
          },
          "NUMBER 0|1"}},
        {"set-password",
         {[](Context& c, const QStringList& a) {
              // The iteration count is copied into the setter, which receives only the user and
              // the value. The password is read, possibly from stdin, only after the user has
              // loaded.
              const int iterations = c.iterations;
              return SetUserField(c, a, "set-password NUMBER PASSWORD|-",
                                  [iterations](UserRecord& u, const QString& v) {
                                      const std::string password = PasswordArgument(v);
                                      if (password.empty())
                                          return false;
                                      u.passwordHash = HashPasswordDigest(
                                          MD5Hex(Utf8ToGbk(password)), iterations);
                                      return true;
                                  });
          },
          "NUMBER PASSWORD|-"}},
        {"add-room", {AddRoom, "NUMBER NAME LINE"}},
        {"list-rooms", {ListRooms, ""}},
        {"set-room", {SetRoom, "NUMBER FIELD VALUE"}},
        {"set-manager", {SetManager, "ROOM USER [KIND]"}},
        {"set", {SetSetting, "KEY VALUE"}},
        {"list-black", {ListBlack, "ROOM"}},
        {"unblack", {Unblack, "ROOM USER|ADDRESS"}},
    };
    return commands;
}

}  // namespace

int RunAdmin(const QStringList& argsIn, const std::string& appDir, std::ostream& out,
             std::ostream& err) {
    QStringList args = argsIn;
    std::string database = appDir + "/zovserver.db";
    int iterations = kDefaultHashIterations;
    // Option pairs may come in any order, and a repeated option overrides the earlier one. The
    // loop ends at the first argument not starting with "--", at an unknown option or at a lone
    // option without a value; that argument is then looked up as a command.
    while (args.size() >= 2 && args[0].startsWith("--")) {
        if (args[0] == "--db") {
            database = args[1].toStdString();
        } else if (args[0] == "--hash-iterations") {
            std::int64_t n = 0;
            // The hashing cost must be 1000 to 10000000.
            if (!ToInt(args[1], &n, 1000, 10000000)) {
                err << "bad --hash-iterations\n";
                return 2;
            }
            iterations = static_cast<int>(n);
        } else {
            break;
        }
        args.removeFirst();
        args.removeFirst();
    }
    // Help goes to out only when the first argument is help, and the status is 0 only when help is
    // the sole argument. A missing or unknown command prints the same list to err with status 2,
    // and the database is never opened on this path.
    if (args.isEmpty() || args[0] == "help" || !Commands().contains(args[0])) {
        if (!args.isEmpty() && args[0] != "help") {
            err << "unknown admin command: " << args[0].toStdString() << "\n";
        }
        (args.isEmpty() || args[0] != "help" ? err : out)
            << "usage: zovserver admin [--db FILE] [--hash-iterations N] COMMAND ...\n";
        for (const auto& [name, command] : Commands()) {
            (args.isEmpty() || args[0] != "help" ? err : out)
                << "  " << name.toStdString() << " " << command.second << "\n";
        }
        return args.size() == 1 && args[0] == "help" ? 0 : 2;
    }
    std::string error;
    auto store = Store::Open(database, &error);
    if (!store) {
        err << "cannot open " << database << ": " << error << "\n";
        return 2;
    }
    // SeedDemoHallIfEmpty runs before every command, with the same iteration count that new
    // passwords use.
    SeedDemoHallIfEmpty(*store, iterations);
    Context context{*store, iterations, out, err};
    // at cannot throw here because the name was checked against the table above; the command sees
    // only the arguments after its name.
    const auto& command = Commands().at(args[0]);
    return command.first(context, args.mid(1));
}

}  // namespace zov::server
