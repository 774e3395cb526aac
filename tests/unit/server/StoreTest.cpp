// The store: schema upgrade from an older database, the records it keeps,
// password hashes, demo seeding and the admin commands.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <set>
#include <sstream>

#include "AdminCommands.h"
#include "DemoSeed.h"
#include "PasswordHash.h"
#include "Store.h"
#include "common/Gbk.h"
#include "transport/Coding.h"

namespace zov::server {
namespace {

// Low PBKDF2 cost so hashing in these tests stays quick; it appears in the stored text as the
// "1000" field after the scheme name, and the admin runs pass the same count as
// "--hash-iterations".
constexpr int kFastIterations = 1000;

// Each test gets its own QTemporaryDir, so test.db starts absent; Path() always names the same
// file, which lets raw sqlite3 calls prepare a database before Store::Open reads it.
class StoreTest : public ::testing::Test {
protected:
    std::string Path() const { return dir_.filePath("test.db").toStdString(); }
    std::unique_ptr<Store> OpenStore() {
        std::string error;
        auto store = Store::Open(Path(), &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    QTemporaryDir dir_;
};

// The stored form starts "pbkdf2-sha256$<iterations>$", never contains the digest, and differs on
// each call for the same digest while still verifying; StoredIterations reads the count back out
// of that prefix.
TEST(PasswordHash, HashesVerifyAndKeepTheirCost) {
    const std::string digest = MD5Hex("secret");
    const std::string stored = HashPasswordDigest(digest, kFastIterations);
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(stored.find(digest), std::string::npos);  // never the digest itself
    EXPECT_TRUE(VerifyPasswordDigest(digest, stored));
    EXPECT_FALSE(VerifyPasswordDigest(MD5Hex("Secret"), stored));
    EXPECT_NE(HashPasswordDigest(digest, kFastIterations), stored);  // fresh salt
    EXPECT_EQ(StoredIterations(stored), 1000);
    // Each malformed stored value must fail to verify: empty, too few fields, another scheme name,
    // a zero count, a non-numeric count.
    for (const char* bad : {"", "pbkdf2-sha256$1000$00", "md5$1$00$00", "pbkdf2-sha256$0$00$",
                            "pbkdf2-sha256$x$0011$0011"}) {
        EXPECT_FALSE(VerifyPasswordDigest(digest, bad)) << bad;
    }
    // A well-formed digest looks like MD5Hex output: 32 upper-case letters and a 31-character
    // prefix are both refused.
    EXPECT_TRUE(IsWellFormedDigest(digest));
    EXPECT_FALSE(IsWellFormedDigest(std::string(32, 'A')));
    EXPECT_FALSE(IsWellFormedDigest(digest.substr(1)));
}

TEST_F(StoreTest, FreshDatabaseHasTheCurrentSchema) {
    auto store = OpenStore();
    EXPECT_EQ(store->SchemaVersion(), Store::kSchemaVersion);
}

TEST_F(StoreTest, UpgradesAVersionOneDatabaseKeepingItsData) {
    // A database as the first released schema left it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    const char* v1 = R"sql(
CREATE TABLE users (number INTEGER PRIMARY KEY, password_hash TEXT NOT NULL, nickname TEXT NOT NULL,
  face INTEGER NOT NULL DEFAULT 0, sex INTEGER NOT NULL DEFAULT 0, age INTEGER NOT NULL DEFAULT 0,
  country TEXT NOT NULL DEFAULT '', province TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', qq TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '', mac TEXT NOT NULL DEFAULT '', user_type INTEGER NOT NULL DEFAULT 2,
  manager_kind INTEGER NOT NULL DEFAULT 0, rights INTEGER NOT NULL DEFAULT 0,
  coins INTEGER NOT NULL DEFAULT 0, gift_value INTEGER NOT NULL DEFAULT 0,
  frozen INTEGER NOT NULL DEFAULT 0, details_private INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE user_levels (user_type INTEGER PRIMARY KEY, level_name TEXT NOT NULL, title TEXT NOT NULL,
  user_colour INTEGER NOT NULL DEFAULT 0, sort_key INTEGER NOT NULL DEFAULT 0,
  idle_mic_picture INTEGER NOT NULL DEFAULT 0, mic_rights INTEGER NOT NULL DEFAULT 0,
  mic_minutes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE manager_kinds (kind INTEGER PRIMARY KEY, rights INTEGER NOT NULL, picture TEXT NOT NULL DEFAULT '',
  colour INTEGER NOT NULL DEFAULT 0, sort_key INTEGER NOT NULL DEFAULT 0, rank INTEGER NOT NULL DEFAULT 0);
CREATE TABLE rooms (number INTEGER PRIMARY KEY, name TEXT NOT NULL, line INTEGER NOT NULL,
  password TEXT NOT NULL DEFAULT '', closed INTEGER NOT NULL DEFAULT 0, info BLOB NOT NULL);
CREATE TABLE room_managers (room INTEGER NOT NULL, user INTEGER NOT NULL, kind INTEGER NOT NULL, PRIMARY KEY (room, user));
CREATE TABLE room_black_users (room INTEGER NOT NULL, user INTEGER NOT NULL, nickname TEXT NOT NULL DEFAULT '', PRIMARY KEY (room, user));
CREATE TABLE room_black_ips (room INTEGER NOT NULL, address TEXT NOT NULL, PRIMARY KEY (room, address));
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO users (number, password_hash, nickname, coins) VALUES (4242, 'h', 'old user', 77);
INSERT INTO settings VALUES ('seeded', '1');
PRAGMA user_version = 1;
)sql";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    // The room's info blob is serialized with no password in it, so the "pw" read back after the
    // upgrade can only come from the rooms.password column.
    TRoomInfo info;
    info.roomId = 5;
    info.roomName = "r";
    info.lineNumber = 2;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(
            db,
            "INSERT INTO rooms (number, name, line, password, info) VALUES (5, 'r', 2, 'pw', ?)",
            -1, &stmt, nullptr),
        SQLITE_OK);
    const Bytes blob = info.ToBytes();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so the blob only has to live
    // until the call returns.
    sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    // The raw handle is finalized and closed before Store opens the same file, so the upgrade sees
    // the finished version-one database.
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    auto store = OpenStore();
    EXPECT_EQ(store->SchemaVersion(), Store::kSchemaVersion);
    const auto user = store->FindUser(4242);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->nickname, "old user");
    EXPECT_EQ(user->coins, 77);
    EXPECT_FALSE(user->popularOnly);  // the new column's default
    const auto room = store->FindRoom(5);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->info.password, "pw");
    EXPECT_EQ(room->info.lineNumber, 2);
    // Old room rows also read back as not popular.
    EXPECT_FALSE(room->popular);
}

// Only user_version is set on an otherwise empty file; Open must refuse a version newer than it
// knows and name that number in the error text.
TEST_F(StoreTest, RefusesADatabaseFromTheFuture) {
    {
        sqlite3* db = nullptr;
        sqlite3_open(Path().c_str(), &db);
        sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::string error;
    EXPECT_FALSE(Store::Open(Path(), &error));
    EXPECT_NE(error.find("99"), std::string::npos);
}

TEST_F(StoreTest, KeepsUsersRoomsManagersBlackListsAndSettings) {
    auto store = OpenStore();
    UserRecord u;
    u.number = 30001;
    u.passwordHash = "h";
    // Non-ASCII text with quote and comment characters must come back byte-for-byte, and the users
    // table must still be there afterwards.
    u.nickname = "名字'); DROP TABLE users; --";
    u.coins = 5;
    ASSERT_TRUE(store->InsertUser(u));
    EXPECT_FALSE(store->InsertUser(u));  // duplicate number
    auto back = store->FindUser(30001);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nickname, u.nickname);
    back->frozen = true;
    back->coins = 9;
    // UpdateUser rewrites the stored row from the record, so both the frozen flag and the new coin
    // count show on a fresh lookup.
    ASSERT_TRUE(store->UpdateUser(*back));
    EXPECT_TRUE(store->FindUser(30001)->frozen);
    EXPECT_EQ(store->FindUser(30001)->coins, 9);

    RoomRecord room;
    room.info.roomId = 7;
    room.info.roomName = Utf8ToGbk("测试");
    room.info.password = "secret";
    room.info.needPassword = true;
    room.popular = true;
    ASSERT_TRUE(store->SaveRoom(room));
    const auto loaded = store->FindRoom(7);
    ASSERT_TRUE(loaded);
    // Comparing the serialized forms checks every field of the room info at once, including the
    // GBK-encoded name and the password.
    EXPECT_EQ(loaded->info.ToBytes(), room.info.ToBytes());
    EXPECT_TRUE(loaded->popular);

    ASSERT_TRUE(store->SetRoomManager(7, 30001, 1));
    EXPECT_EQ(store->RoomManagerKind(7, 30001), 1);
    ASSERT_TRUE(store->RemoveRoomManager(7, 30001));
    EXPECT_FALSE(store->RoomManagerKind(7, 30001));

    store->AddBlackUser(7, 30001, "x");
    store->AddBlackAddress(7, "10.0.0.9");
    EXPECT_TRUE(store->IsUserBlackListed(7, 30001));
    // Black lists are kept per room: the same user is not listed in room 8.
    EXPECT_FALSE(store->IsUserBlackListed(8, 30001));
    EXPECT_TRUE(store->IsAddressBlackListed(7, "10.0.0.9"));
    EXPECT_FALSE(store->IsAddressBlackListed(7, "10.0.0.1"));

    store->PutSetting("k", "12");
    EXPECT_EQ(store->SettingInt("k", 0), 12);
    // SettingInt takes the whole value as a number: "12x" is not read as 12 but falls back to the
    // given default, 3.
    store->PutSetting("k", "12x");
    EXPECT_EQ(store->SettingInt("k", 3), 3);
    EXPECT_EQ(store->Setting("missing", "d"), "d");
}

// Seeding runs only on an empty store, so the second call reports false.
TEST_F(StoreTest, SeedsTheDemoHallOnce) {
    auto store = OpenStore();
    EXPECT_TRUE(SeedDemoHallIfEmpty(*store, kFastIterations));
    EXPECT_FALSE(SeedDemoHallIfEmpty(*store, kFastIterations));
    const auto rooms = store->ListRooms();
    ASSERT_GE(rooms.size(), 5u);
    std::set<int> lines;
    bool password = false, level = false;
    for (const auto& r : rooms) {
        lines.insert(r.info.lineNumber);
        password |= r.info.needPassword;
        level |= r.info.minUserType > 0;
    }
    EXPECT_EQ(lines, (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(password);
    EXPECT_TRUE(level);
    for (const auto& account : DemoAccounts()) {
        const auto user = store->FindUser(account.number);
        ASSERT_TRUE(user);
        // Demo passwords are stored as a hash of the MD5 digest of the plain password.
        EXPECT_TRUE(VerifyPasswordDigest(MD5Hex(account.password), user->passwordHash));
    }
    const auto level2 = store->FindLevel(2);
    ASSERT_TRUE(level2);
    EXPECT_EQ(level2->levelName, "注册用户");
    EXPECT_TRUE(store->FindManagerKind(20));
    EXPECT_EQ(store->Setting("ticket_key", "").size(), 26u);  // 13 bytes in hex
}

// Each step runs RunAdmin against the same database in order, so later steps act on what earlier
// ones added; status 0 marks success and 2 a refused command.
TEST_F(StoreTest, AdminCommands) {
    struct Step {
        QStringList args;
        int status;
        const char* outContains;
    };
    const std::vector<Step> steps = {
        {{"add-user", "31000", "pass word", "新人", "3", "500"}, 0, "added"},
        {{"add-user", "31000", "x"}, 2, ""},
        {{"add-user", "abc", "x"}, 2, ""},
        {{"set-coins", "31000", "900"}, 0, "updated"},
        {{"set-coins", "31000", "-1"}, 2, ""},
        {{"set-type", "31000", "5"}, 0, "updated"},
        {{"set-rights", "31000", "0x21"}, 0, "updated"},
        {{"freeze", "31000", "1"}, 0, "updated"},
        {{"set-coins", "99999", "1"}, 2, ""},
        {{"list-users"}, 0, "31000\t新人\t5\t0\t33\t900"},
        {{"add-room", "2001", "新房间", "2"}, 0, "added"},
        {{"add-room", "2002", "x", "4"}, 2, ""},
        {{"set-room", "2001", "password", "abc"}, 0, "updated"},
        {{"set-room", "2001", "min-user-type", "2"}, 0, "updated"},
        {{"set-room", "2001", "popular", "1"}, 0, "updated"},
        {{"set-room", "2001", "line", "9"}, 2, ""},
        {{"set-room", "2001", "colour", "1"}, 2, ""},
        {{"list-rooms"}, 0, "2001\t新房间\t2\tyes\t2\tpopular"},
        {{"set-manager", "2001", "31000", "1"}, 0, "kind 1"},
        {{"nonsense"}, 2, ""},
    };
    for (const auto& step : steps) {
        std::ostringstream out, err;
        // Every step gets the test database and the cheap hash cost before its own arguments.
        QStringList args{"--db", QString::fromStdString(Path()), "--hash-iterations", "1000"};
        args += step.args;
        EXPECT_EQ(RunAdmin(args, "/nonexistent", out, err), step.status)
            << step.args.join(' ').toStdString() << ": " << err.str();
        // An empty outContains is always found, so refused steps are checked by status alone.
        EXPECT_NE(out.str().find(step.outContains), std::string::npos)
            << step.args.join(' ').toStdString() << " printed " << out.str();
    }
    auto store = OpenStore();
    const auto user = store->FindUser(31000);
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->frozen);
    EXPECT_EQ(user->rights, 0x21);
    // The password is kept as a hash of the digest of the trimmed password.
    EXPECT_TRUE(VerifyPasswordDigest(MD5Hex("pass word"), user->passwordHash));
    const auto room = store->FindRoom(2001);
    ASSERT_TRUE(room);
    // Setting a room password through set-room also turns needPassword on.
    EXPECT_TRUE(room->info.needPassword);
    EXPECT_EQ(room->info.password, "abc");
    EXPECT_EQ(store->RoomManagerKind(2001, 31000), 1);
}

// Stored names holding terminal escape sequences and a tab must be listed with each control byte
// written as \xNN, so nothing reaches the terminal raw and an embedded tab cannot pass for a
// column separator.
TEST_F(StoreTest, AdminListsPrintStoredTextsEscaped) {
    {
        auto store = OpenStore();
        UserRecord user;
        user.number = 32000;
        user.nickname = "evil\x1b]0;owned\x07\x1b[2J";
        ASSERT_TRUE(store->InsertUser(user));
        RoomRecord room;
        room.info.roomId = 3001;
        room.info.lineNumber = 1;
        room.info.roomName = "bad\tname\x1b";
        ASSERT_TRUE(store->SaveRoom(room));
    }
    for (const auto& [command, expected] : std::vector<std::pair<QString, std::string>>{
             {"list-users", "32000\tevil\\x1b]0;owned\\x07\\x1b[2J\t"},
             {"list-rooms", "3001\tbad\\x09name\\x1b\t"}}) {
        std::ostringstream out, err;
        const QStringList args{"--db", QString::fromStdString(Path()), command};
        EXPECT_EQ(RunAdmin(args, "/nonexistent", out, err), 0) << err.str();
        EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
        // No raw ESC byte may appear anywhere in the output.
        EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace zov::server
