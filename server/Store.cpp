/*
 * Keeps the server's persistent state in an SQLite database: users, user levels, manager kinds,
 * rooms with their managers, black lists and silences, friends, IP locations and settings. Open
 * creates or opens the file and, unless it is read-only, brings the schema up to kSchemaVersion by
 * running the missing kMigrations steps. A read-only store accepts only a current schema. Every
 * query goes through Stmt, which prepares one statement, binds its parameters in order, steps it
 * and writes any failure into lastError_. The row readers and BindUserFields tie struct fields to
 * column positions, so a column list and its reader must change together.
 */
#include "Store.h"

#include <sqlite3.h>

#include <ctime>
#include <iterator>

#include "common/Gbk.h"

namespace zov::server {

namespace {

// Schema steps: migration i brings a database from version i to i + 1. A new
// version appends a step; steps already shipped never change.
const char* const kMigrations[] = {
    // 0 -> 1: the first schema.
    R"sql(
CREATE TABLE users (
  number INTEGER PRIMARY KEY,
  password_hash TEXT NOT NULL,
  nickname TEXT NOT NULL,
  face INTEGER NOT NULL DEFAULT 0,
  sex INTEGER NOT NULL DEFAULT 0,
  age INTEGER NOT NULL DEFAULT 0,
  country TEXT NOT NULL DEFAULT '',
  province TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  qq TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  mac TEXT NOT NULL DEFAULT '',
  user_type INTEGER NOT NULL DEFAULT 2,
  manager_kind INTEGER NOT NULL DEFAULT 0,
  rights INTEGER NOT NULL DEFAULT 0,
  coins INTEGER NOT NULL DEFAULT 0,
  gift_value INTEGER NOT NULL DEFAULT 0,
  frozen INTEGER NOT NULL DEFAULT 0,
  details_private INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE user_levels (
  user_type INTEGER PRIMARY KEY,
  level_name TEXT NOT NULL,
  title TEXT NOT NULL,
  user_colour INTEGER NOT NULL DEFAULT 0,
  sort_key INTEGER NOT NULL DEFAULT 0,
  idle_mic_picture INTEGER NOT NULL DEFAULT 0,
  mic_rights INTEGER NOT NULL DEFAULT 0,
  mic_minutes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE manager_kinds (
  kind INTEGER PRIMARY KEY,
  rights INTEGER NOT NULL,
  picture TEXT NOT NULL DEFAULT '',
  colour INTEGER NOT NULL DEFAULT 0,
  sort_key INTEGER NOT NULL DEFAULT 0,
  rank INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE rooms (
  number INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  line INTEGER NOT NULL,
  password TEXT NOT NULL DEFAULT '',
  closed INTEGER NOT NULL DEFAULT 0,
  info BLOB NOT NULL
);
CREATE TABLE room_managers (
  room INTEGER NOT NULL,
  user INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  PRIMARY KEY (room, user)
);
CREATE TABLE room_black_users (
  room INTEGER NOT NULL,
  user INTEGER NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (room, user)
);
CREATE TABLE room_black_ips (
  room INTEGER NOT NULL,
  address TEXT NOT NULL,
  PRIMARY KEY (room, address)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql",
    // 1 -> 2: popular rooms and popular-only accounts (20008 result 4).
    R"sql(
ALTER TABLE users ADD COLUMN popular_only INTEGER NOT NULL DEFAULT 0;
ALTER TABLE rooms ADD COLUMN popular INTEGER NOT NULL DEFAULT 0;
)sql",
    // 2 -> 3: friends (who may connect to a friends-only private microphone).
    R"sql(
CREATE TABLE friends (
  user INTEGER NOT NULL,
  friend INTEGER NOT NULL,
  PRIMARY KEY (user, friend)
);
)sql",
    // 3 -> 4: silences that outlive a session, and the IP-location table.
    R"sql(
CREATE TABLE room_silences (
  room INTEGER NOT NULL,
  user INTEGER NOT NULL,
  until_ms INTEGER NOT NULL,
  PRIMARY KEY (room, user)
);
CREATE TABLE ip_locations (
  first INTEGER NOT NULL,
  last INTEGER NOT NULL,
  location TEXT NOT NULL,
  PRIMARY KEY (first, last)
);
)sql",
};
// Ties the step count to the version. With four steps, kSchemaVersion must be 4, and adding a step
// without raising it stops the build.
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

// A prepared statement bound and stepped in place.
class Stmt {
public:
    // On a failed prepare the message is stored and stmt_ stays null. Every later Bind is then a
    // no-op and Row and Run return false, so callers need only check the final result.
    Stmt(sqlite3* db, const char* sql, std::string& error) : error_(error) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db);
            stmt_ = nullptr;
        }
    }
    // Finalising a null statement does nothing, so a failed prepare needs no special case.
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Each Bind takes the next parameter, numbered from 1 as in SQLite, so the order of calls must
    // match the placeholders. Narrower integers, and bools turned into 1 or 0, arrive through this
    // overload.
    Stmt& Bind(std::int64_t v) {
        if (stmt_)
            sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be a temporary.
    Stmt& Bind(const std::string& v) {
        if (stmt_)
            sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& BindBlob(const Bytes& v) {
        if (stmt_)
            sqlite3_bind_blob(stmt_, ++index_, v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is available.
    bool Row() {
        if (!stmt_)
            return false;
        // SQLITE_DONE ends the rows without error. Any other code also ends them, but records the
        // database's message.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
        return false;
    }
    // Runs a statement that returns no rows.
    bool Run() {
        if (!stmt_)
            return false;
        const int rc = sqlite3_step(stmt_);
        // A statement that yields a row still counts as success here.
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
            return false;
        }
        return true;
    }
    // The column readers are meant for use after Row has returned true.
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const {
        const auto* p = sqlite3_column_text(stmt_, col);
        // The length is taken from column_bytes after column_text, so zero bytes inside the text
        // are kept. A NULL column gives an empty string.
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    Bytes Blob(int col) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        // A zero-length blob comes back as a null pointer and yields empty Bytes.
        return p ? Bytes(p, p + n) : Bytes();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
    std::string& error_;
};

// This column order is shared by ReadUser, BindUserFields and the INSERT in InsertUser: number
// comes first and created comes last.
constexpr const char* kUserColumns =
    "number, password_hash, nickname, face, sex, age, country, province, phone, mobile, email, "
    "qq, note, mac, user_type, manager_kind, rights, coins, gift_value, frozen, popular_only, "
    "details_private, created";

UserRecord ReadUser(const Stmt& s) {
    UserRecord u;
    int c = 0;
    // c advances by one column per field, so the fields must be read in kUserColumns order.
    u.number = static_cast<std::int32_t>(s.Int(c++));
    u.passwordHash = s.Text(c++);
    u.nickname = s.Text(c++);
    u.faceIndex = static_cast<std::int16_t>(s.Int(c++));
    u.sex = static_cast<std::int16_t>(s.Int(c++));
    u.age = static_cast<std::int16_t>(s.Int(c++));
    u.country = s.Text(c++);
    u.province = s.Text(c++);
    u.phone = s.Text(c++);
    u.mobile = s.Text(c++);
    u.email = s.Text(c++);
    u.qq = s.Text(c++);
    u.note = s.Text(c++);
    u.mac = s.Text(c++);
    u.userType = static_cast<std::int16_t>(s.Int(c++));
    u.managerKind = static_cast<std::int16_t>(s.Int(c++));
    u.rights = static_cast<std::int32_t>(s.Int(c++));
    u.coins = static_cast<std::int32_t>(s.Int(c++));
    u.giftValue = static_cast<std::int32_t>(s.Int(c++));
    u.frozen = s.Int(c++) != 0;
    u.popularOnly = s.Int(c++) != 0;
    u.detailsPrivate = s.Int(c++) != 0;
    u.created = s.Int(c++);
    return u;
}

// Binds every user column after number in kUserColumns order.
void BindUserFields(Stmt& s, const UserRecord& u) {
    // created is left out: InsertUser binds it itself, and UpdateUser never changes it.
    s.Bind(u.passwordHash).Bind(u.nickname).Bind(u.faceIndex).Bind(u.sex).Bind(u.age);
    s.Bind(u.country).Bind(u.province).Bind(u.phone).Bind(u.mobile).Bind(u.email).Bind(u.qq);
    s.Bind(u.note).Bind(u.mac).Bind(u.userType).Bind(u.managerKind).Bind(u.rights);
    s.Bind(u.coins).Bind(u.giftValue).Bind(u.frozen ? 1 : 0).Bind(u.popularOnly ? 1 : 0);
    s.Bind(u.detailsPrivate ? 1 : 0);
}

std::optional<RoomRecord> ReadRoom(const Stmt& s) {
    RoomRecord room;
    // An info blob that does not parse makes the whole row unreadable.
    if (!room.info.Read(s.Blob(0))) {
        return std::nullopt;
    }
    room.info.password = s.Text(1);  // the column is the authority for the password
    room.closed = s.Int(2) != 0;
    room.popular = s.Int(3) != 0;
    return room;
}

}  // namespace

Store::Store(sqlite3* db) : db_(db) {}

Store::~Store() {
    // Every Stmt finalises itself before its method returns, so no statement is left open when the
    // connection closes.
    sqlite3_close(db_);
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string* error, bool readOnly) {
    sqlite3* db = nullptr;
    // A read-only open never creates a missing file.
    const int flags =
        readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX means SQLite does not serialise use of this connection, so only one thread at a time
    // may use the store.
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // open_v2 may still return a handle when it fails. In that case its message is used and
        // the handle is closed; getting no handle at all means allocation failed.
        if (error)
            *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 2000);
    std::unique_ptr<Store> store(new Store(db));
    // Only a writable store upgrades. A read-only store cannot migrate, so it refuses any schema
    // other than the current one.
    if (!readOnly) {
        // WAL lets readers proceed while a writer is active.
        store->Exec("PRAGMA journal_mode=WAL");
        store->Exec("PRAGMA foreign_keys=ON");
        if (!store->Upgrade(error)) {
            return nullptr;
        }
    } else if (store->SchemaVersion() != kSchemaVersion) {
        if (error)
            *error = "database schema is not current";
        return nullptr;
    }
    return store;
}

// sqlite3_exec runs each statement in sql in turn, which lets Upgrade send a whole step as one
// string. The message buffer belongs to SQLite and is freed here.
bool Store::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        lastError_ = message ? message : "sqlite error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

int Store::SchemaVersion() const {
    Stmt s(db_, "PRAGMA user_version", lastError_);
    // -1 tells Upgrade that the version could not be read. A new, empty file reports 0 and so gets
    // every step.
    return s.Row() ? static_cast<int>(s.Int(0)) : -1;
}

bool Store::Upgrade(std::string* error) {
    const int version = SchemaVersion();
    if (version < 0 || version > kSchemaVersion) {
        if (error)
            *error = "database schema version " + std::to_string(version) + " is not known";
        return false;
    }
    // Each step runs in its own transaction with the version bump inside it. For example, a
    // database at version 2 runs steps 2 and 3 and ends at 4; if step 3 fails, it is left at 3.
    for (int v = version; v < kSchemaVersion; ++v) {
        const std::string sql = std::string("BEGIN;") + kMigrations[v] +
                                "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;";
        if (!Exec(sql.c_str())) {
            // Undoes the failed step's statements, so the database stays at version v.
            Exec("ROLLBACK");
            if (error)
                *error =
                    "schema upgrade to version " + std::to_string(v + 1) + " failed: " + lastError_;
            return false;
        }
    }
    return true;
}

bool Store::Transaction(const std::function<bool()>& fn) {
    // IMMEDIATE takes the write lock at once, so the busy timeout applies here rather than at fn's
    // first write.
    if (!Exec("BEGIN IMMEDIATE")) {
        return false;
    }
    // If fn returns false, everything it wrote is rolled back. A failed COMMIT is also returned as
    // false.
    if (!fn()) {
        Exec("ROLLBACK");
        return false;
    }
    return Exec("COMMIT");
}

std::optional<UserRecord> Store::FindUser(std::int32_t number) const {
    const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users WHERE number=?";
    Stmt s(db_, sql.c_str(), lastError_);
    s.Bind(number);
    if (!s.Row()) {
        return std::nullopt;
    }
    return ReadUser(s);
}

bool Store::UserExists(std::int32_t number) const {
    Stmt s(db_, "SELECT 1 FROM users WHERE number=?", lastError_);
    s.Bind(number);
    return s.Row();
}

// Returns 0 both for an empty table and for a failed query.
std::int64_t Store::UserCount() const {
    Stmt s(db_, "SELECT COUNT(*) FROM users", lastError_);
    return s.Row() ? s.Int(0) : 0;
}

bool Store::InsertUser(const UserRecord& user) {
    const std::string sql = std::string("INSERT INTO users (") + kUserColumns +
                            ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    Stmt s(db_, sql.c_str(), lastError_);
    s.Bind(user.number);
    BindUserFields(s, user);
    // A created value of 0 is replaced with the current time in seconds since the epoch.
    s.Bind(user.created ? user.created : static_cast<std::int64_t>(std::time(nullptr)));
    return s.Run();
}

bool Store::UpdateUser(const UserRecord& user) {
    Stmt s(db_,
           "UPDATE users SET password_hash=?, nickname=?, face=?, sex=?, age=?, country=?, "
           "province=?, phone=?, mobile=?, email=?, qq=?, note=?, mac=?, user_type=?, "
           "manager_kind=?, rights=?, coins=?, gift_value=?, frozen=?, popular_only=?, "
           "details_private=? WHERE number=?",
           lastError_);
    BindUserFields(s, user);
    s.Bind(user.number);
    // Only an update of exactly one row counts as success, so an unknown number returns false.
    return s.Run() && sqlite3_changes(db_) == 1;
}

std::vector<UserRecord> Store::ListUsers() const {
    // Users come back sorted by number.
    const std::string sql = std::string("SELECT ") + kUserColumns + " FROM users ORDER BY number";
    Stmt s(db_, sql.c_str(), lastError_);
    std::vector<UserRecord> users;
    while (s.Row()) {
        users.push_back(ReadUser(s));
    }
    return users;
}

namespace {
UserLevel ReadLevel(const Stmt& s) {
    UserLevel l;
    l.userType = static_cast<std::int16_t>(s.Int(0));
    l.levelName = s.Text(1);
    l.title = s.Text(2);
    l.userColour = static_cast<std::int32_t>(s.Int(3));
    l.sortKey = static_cast<std::int32_t>(s.Int(4));
    l.idleMicPicture = static_cast<std::int32_t>(s.Int(5));
    l.micRights = static_cast<std::int32_t>(s.Int(6));
    l.micMinutes = static_cast<std::int32_t>(s.Int(7));
    return l;
}
ManagerKindInfo ReadKind(const Stmt& s) {
    ManagerKindInfo k;
    k.kind = static_cast<std::int16_t>(s.Int(0));
    k.rights = static_cast<std::int32_t>(s.Int(1));
    k.picture = s.Text(2);
    k.colour = static_cast<std::int32_t>(s.Int(3));
    k.sortKey = static_cast<std::int32_t>(s.Int(4));
    k.rank = static_cast<std::int32_t>(s.Int(5));
    return k;
}
constexpr const char* kLevelSelect =
    "SELECT user_type, level_name, title, user_colour, sort_key, idle_mic_picture, mic_rights, "
    "mic_minutes FROM user_levels";
constexpr const char* kKindSelect =
    "SELECT kind, rights, picture, colour, sort_key, rank FROM manager_kinds";
}  // namespace

std::optional<UserLevel> Store::FindLevel(std::int16_t userType) const {
    // The temporary SQL string only has to last through the prepare, which happens in the
    // constructor.
    Stmt s(db_, (std::string(kLevelSelect) + " WHERE user_type=?").c_str(), lastError_);
    s.Bind(userType);
    if (!s.Row())
        return std::nullopt;
    return ReadLevel(s);
}

std::vector<UserLevel> Store::Levels() const {
    Stmt s(db_, (std::string(kLevelSelect) + " ORDER BY user_type").c_str(), lastError_);
    std::vector<UserLevel> out;
    while (s.Row())
        out.push_back(ReadLevel(s));
    return out;
}

bool Store::PutLevel(const UserLevel& l) {
    // INSERT OR REPLACE makes this both add a level and overwrite the level of an existing user
    // type.
    Stmt s(db_,
           "INSERT OR REPLACE INTO user_levels (user_type, level_name, title, user_colour, "
           "sort_key, idle_mic_picture, mic_rights, mic_minutes) VALUES (?,?,?,?,?,?,?,?)",
           lastError_);
    s.Bind(l.userType).Bind(l.levelName).Bind(l.title).Bind(l.userColour).Bind(l.sortKey);
    s.Bind(l.idleMicPicture).Bind(l.micRights).Bind(l.micMinutes);
    return s.Run();
}

std::optional<ManagerKindInfo> Store::FindManagerKind(std::int16_t kind) const {
    Stmt s(db_, (std::string(kKindSelect) + " WHERE kind=?").c_str(), lastError_);
    s.Bind(kind);
    if (!s.Row())
        return std::nullopt;
    return ReadKind(s);
}

std::vector<ManagerKindInfo> Store::ManagerKinds() const {
    // Ordered by rank with the highest first, unlike Levels, which sorts by its key.
    Stmt s(db_, (std::string(kKindSelect) + " ORDER BY rank DESC").c_str(), lastError_);
    std::vector<ManagerKindInfo> out;
    while (s.Row())
        out.push_back(ReadKind(s));
    return out;
}

bool Store::PutManagerKind(const ManagerKindInfo& k) {
    Stmt s(db_,
           "INSERT OR REPLACE INTO manager_kinds (kind, rights, picture, colour, sort_key, rank) "
           "VALUES (?,?,?,?,?,?)",
           lastError_);
    s.Bind(k.kind).Bind(k.rights).Bind(k.picture).Bind(k.colour).Bind(k.sortKey).Bind(k.rank);
    return s.Run();
}

std::optional<RoomRecord> Store::FindRoom(std::int32_t number) const {
    // The info blob comes first, matching the column positions 0 to 3 that ReadRoom reads.
    Stmt s(db_, "SELECT info, password, closed, popular FROM rooms WHERE number=?", lastError_);
    s.Bind(number);
    if (!s.Row())
        return std::nullopt;
    return ReadRoom(s);
}

std::vector<RoomRecord> Store::ListRooms() const {
    Stmt s(db_, "SELECT info, password, closed, popular FROM rooms ORDER BY number", lastError_);
    std::vector<RoomRecord> out;
    while (s.Row()) {
        // Rows whose info blob does not parse are skipped instead of failing the whole list.
        if (auto room = ReadRoom(s))
            out.push_back(std::move(*room));
    }
    return out;
}

bool Store::SaveRoom(const RoomRecord& room) {
    Stmt s(db_,
           "INSERT OR REPLACE INTO rooms (number, name, line, password, closed, popular, info) "
           "VALUES (?,?,?,?,?,?,?)",
           lastError_);
    // The blob is saved without the password. The password lives only in its own column, and
    // ReadRoom restores it on read.
    TRoomInfo blob = room.info;
    blob.password.clear();  // kept in its own column
    // The name column holds UTF-8 converted from the GBK room name. Name and line are written
    // alongside the blob, but reading takes them from the blob.
    s.Bind(room.info.roomId).Bind(GbkToUtf8(room.info.roomName)).Bind(room.info.lineNumber);
    s.Bind(room.info.password).Bind(room.closed ? 1 : 0).Bind(room.popular ? 1 : 0);
    s.BindBlob(blob.ToBytes());
    return s.Run();
}

bool Store::DeleteRoom(std::int32_t number) {
    Stmt s(db_, "DELETE FROM rooms WHERE number=?", lastError_);
    s.Bind(number);
    // Returns false when no room has that number.
    return s.Run() && sqlite3_changes(db_) == 1;
}

// Returns nullopt when the user holds no manager role in that room.
std::optional<std::int16_t> Store::RoomManagerKind(std::int32_t room, std::int32_t user) const {
    Stmt s(db_, "SELECT kind FROM room_managers WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    if (!s.Row())
        return std::nullopt;
    return static_cast<std::int16_t>(s.Int(0));
}

std::vector<RoomManager> Store::RoomManagers(std::int32_t room) const {
    Stmt s(db_, "SELECT user, kind FROM room_managers WHERE room=? ORDER BY user", lastError_);
    s.Bind(room);
    std::vector<RoomManager> out;
    while (s.Row()) {
        // Each row becomes a RoomManager, user first and then kind.
        out.push_back({static_cast<std::int32_t>(s.Int(0)), static_cast<std::int16_t>(s.Int(1))});
    }
    return out;
}

bool Store::SetRoomManager(std::int32_t room, std::int32_t user, std::int16_t kind) {
    Stmt s(db_, "INSERT OR REPLACE INTO room_managers (room, user, kind) VALUES (?,?,?)",
           lastError_);
    s.Bind(room).Bind(user).Bind(kind);
    // Replaces any kind the user already had in that room, since (room, user) is the key.
    return s.Run();
}

bool Store::RemoveRoomManager(std::int32_t room, std::int32_t user) {
    Stmt s(db_, "DELETE FROM room_managers WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    // Returns true even when the user was not a manager of that room.
    return s.Run();
}

// Friendship is stored as one row per direction, so this checks only that other is in user's list.
bool Store::AreFriends(std::int32_t user, std::int32_t other) const {
    Stmt s(db_, "SELECT 1 FROM friends WHERE user=? AND friend=?", lastError_);
    s.Bind(user).Bind(other);
    return s.Row();
}

bool Store::AddFriend(std::int32_t user, std::int32_t other) {
    // Adding a pair that already exists is ignored and still reports success.
    Stmt s(db_, "INSERT OR IGNORE INTO friends (user, friend) VALUES (?, ?)", lastError_);
    s.Bind(user).Bind(other);
    return s.Run();
}

bool Store::IsUserBlackListed(std::int32_t room, std::int32_t user) const {
    Stmt s(db_, "SELECT 1 FROM room_black_users WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    return s.Row();
}

bool Store::IsAddressBlackListed(std::int32_t room, const std::string& dotted) const {
    // Addresses are matched as stored text, so the caller's dotted form must match exactly.
    Stmt s(db_, "SELECT 1 FROM room_black_ips WHERE room=? AND address=?", lastError_);
    s.Bind(room).Bind(dotted);
    return s.Row();
}

bool Store::AddBlackUser(std::int32_t room, std::int32_t user, const std::string& nickname) {
    // Replacing refreshes the stored nickname of a user who is already listed.
    Stmt s(db_, "INSERT OR REPLACE INTO room_black_users (room, user, nickname) VALUES (?,?,?)",
           lastError_);
    s.Bind(room).Bind(user).Bind(nickname);
    return s.Run();
}

bool Store::AddBlackAddress(std::int32_t room, const std::string& dotted) {
    Stmt s(db_, "INSERT OR IGNORE INTO room_black_ips (room, address) VALUES (?,?)", lastError_);
    s.Bind(room).Bind(dotted);
    return s.Run();
}

std::vector<std::pair<std::int32_t, std::string>> Store::BlackUsers(std::int32_t room) const {
    Stmt s(db_, "SELECT user, nickname FROM room_black_users WHERE room=? ORDER BY user",
           lastError_);
    s.Bind(room);
    std::vector<std::pair<std::int32_t, std::string>> out;
    while (s.Row()) {
        out.emplace_back(static_cast<std::int32_t>(s.Int(0)), s.Text(1));
    }
    return out;
}

std::vector<std::string> Store::BlackAddresses(std::int32_t room) const {
    Stmt s(db_, "SELECT address FROM room_black_ips WHERE room=? ORDER BY address", lastError_);
    s.Bind(room);
    std::vector<std::string> out;
    while (s.Row()) {
        out.push_back(s.Text(0));
    }
    return out;
}

bool Store::RemoveBlackUser(std::int32_t room, std::int32_t user) {
    Stmt s(db_, "DELETE FROM room_black_users WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    // Returns false when the user was not on the list.
    return s.Run() && sqlite3_changes(db_) == 1;
}

bool Store::RemoveBlackAddress(std::int32_t room, const std::string& dotted) {
    Stmt s(db_, "DELETE FROM room_black_ips WHERE room=? AND address=?", lastError_);
    s.Bind(room).Bind(dotted);
    return s.Run() && sqlite3_changes(db_) == 1;
}

bool Store::PutSilence(std::int32_t room, std::int32_t user, std::int64_t untilMs) {
    // Replacing sets a new end time for a silence already on record.
    Stmt s(db_, "INSERT OR REPLACE INTO room_silences (room, user, until_ms) VALUES (?,?,?)",
           lastError_);
    s.Bind(room).Bind(user).Bind(untilMs);
    return s.Run();
}

bool Store::RemoveSilence(std::int32_t room, std::int32_t user) {
    Stmt s(db_, "DELETE FROM room_silences WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    // Succeeds whether or not a silence existed.
    return s.Run();
}

std::optional<std::int64_t> Store::SilenceUntil(std::int32_t room, std::int32_t user) const {
    Stmt s(db_, "SELECT until_ms FROM room_silences WHERE room=? AND user=?", lastError_);
    s.Bind(room).Bind(user);
    if (!s.Row())
        return std::nullopt;
    // The stored time is returned even when it has already passed; SilencesEndingBy finds those.
    return s.Int(0);
}

// Returns the silences already due by nowMs, earliest first.
std::vector<RoomSilence> Store::SilencesEndingBy(std::int64_t nowMs) const {
    Stmt s(db_,
           "SELECT room, user, until_ms FROM room_silences WHERE until_ms<=? ORDER BY until_ms",
           lastError_);
    s.Bind(nowMs);
    std::vector<RoomSilence> out;
    while (s.Row()) {
        out.push_back(
            {static_cast<std::int32_t>(s.Int(0)), static_cast<std::int32_t>(s.Int(1)), s.Int(2)});
    }
    return out;
}

std::optional<std::string> Store::IpLocation(std::uint32_t hostOrderAddress) const {
    // When ranges overlap, the narrowest one containing the address wins. For example, for address
    // 155 with ranges 100–199 and 150–159, the second is chosen.
    Stmt s(db_,
           "SELECT location FROM ip_locations WHERE first<=? AND last>=? "
           "ORDER BY last-first LIMIT 1",
           lastError_);
    s.Bind(static_cast<std::int64_t>(hostOrderAddress))
        .Bind(static_cast<std::int64_t>(hostOrderAddress));
    if (!s.Row())
        return std::nullopt;
    return s.Text(0);
}

bool Store::PutIpLocation(std::uint32_t first, std::uint32_t last, const std::string& location) {
    Stmt s(db_, "INSERT OR REPLACE INTO ip_locations (first, last, location) VALUES (?,?,?)",
           lastError_);
    // Replaces only a row with the same first and last; overlapping ranges are kept side by side.
    s.Bind(static_cast<std::int64_t>(first)).Bind(static_cast<std::int64_t>(last)).Bind(location);
    return s.Run();
}

std::optional<std::string> Store::Setting(const std::string& key) const {
    Stmt s(db_, "SELECT value FROM settings WHERE key=?", lastError_);
    s.Bind(key);
    if (!s.Row())
        return std::nullopt;
    return s.Text(0);
}

std::string Store::Setting(const std::string& key, const std::string& fallback) const {
    // The fallback is used only when the key has no row.
    return Setting(key).value_or(fallback);
}

std::int64_t Store::SettingInt(const std::string& key, std::int64_t fallback) const {
    const auto text = Setting(key);
    if (!text)
        return fallback;
    try {
        std::size_t used = 0;
        // stoll skips leading spaces, so " 42" gives 42. "42x" or "42 " leave characters unused
        // and give the fallback. Text with no number, or a value out of range for long long,
        // throws and also gives the fallback.
        const long long v = std::stoll(*text, &used);
        return used == text->size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

bool Store::PutSetting(const std::string& key, const std::string& value) {
    // Overwrites any earlier value of the key.
    Stmt s(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?,?)", lastError_);
    s.Bind(key).Bind(value);
    return s.Run();
}

}  // namespace zov::server
