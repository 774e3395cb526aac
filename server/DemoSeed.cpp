/*
 * Seeds a fresh store with the demo hall. SeedReferenceTables writes the six user levels and five
 * manager kinds. SeedDemoHallIfEmpty calls it inside one store transaction, then writes the hall
 * settings, inserts every account from DemoAccounts with a hashed password, saves six rooms and
 * adds two room managers. The "seeded" setting is both the guard checked first and the last thing
 * written, so once it is set, later calls write nothing.
 */
#include "DemoSeed.h"

#include "PasswordHash.h"
#include "common/Gbk.h"
#include "transport/Coding.h"
#include "transport/EnvelopeKeys.h"

namespace zov::server {

namespace {

// Builds a rights word by OR-ing one bit per listed index, e.g. Bits({10, 11, 12}) = 1024 | 2048 |
// 4096 = 7168. A repeated index sets its bit once, and an empty list gives 0.
std::int32_t Bits(std::initializer_list<int> bits) {
    std::int32_t word = 0;
    for (int b : bits)
        word |= 1 << b;
    return word;
}

// One demo room as written in the table below. SeedDemoHallIfEmpty copies it field by field into a
// RoomRecord and converts the UTF-8 texts to GBK.
struct DemoRoom {
    std::int32_t number;
    const char* name;
    std::int16_t line;
    const char* description;
    const char* password;  // non-empty: the room asks for it
    std::int16_t minUserType;
    std::int32_t owner;
    std::int32_t deputy;
    bool popular;
    bool closed;
    const char* welcome;
};

}  // namespace

// The table is built once, on the first call, and the same vector is returned afterwards. Field
// order follows DemoAccount: number, nickname, typed password, user type, manager kind, rights,
// coins, frozen, popular-only, face index.
const std::vector<DemoAccount>& DemoAccounts() {
    static const std::vector<DemoAccount> accounts = {
        {10001, "站长", "admin123", 6, 20, 0x01, 1000000, false, false, 3},
        {10002, "房主小明", "owner123", 5, 0, 0x01, 50000, false, false, 7},
        {10003, "管理员小红", "manager123", 4, 0, 0x01, 20000, false, false, 12},
        {10004, "会员阿强", "member123", 3, 0, 0x00, 5000, false, false, 18},
        {10005, "注册小李", "user123", 2, 0, 0x00, 100, false, false, 22},
        {10006, "冻结用户", "frozen123", 2, 0, 0x00, 0, true, false, 27},
        {10007, "人气用户", "popular123", 2, 0, 0x00, 0, false, true, 31},
        {10008, "隐身巡查", "hidden123", 6, 20, 0x21, 0, false, false, 36},
    };
    return accounts;
}

void SeedReferenceTables(Store& store) {
    // Level names are the keys of UserLevel.ini [UserInRoom] and the names of
    // the pictures in Picture/Rate. The trees sort by ascending key, so the
    // higher levels get the lower keys and head the users tree.
    const struct {
        std::int16_t type;
        const char* name;
        std::int32_t colour;
        std::int32_t sort;
        std::int32_t mic;
        std::int32_t minutes;
    } levels[] = {
        {1, "游客", 0x808080, 6, 0x00, 0},      {2, "注册用户", 0x000000, 5, 0x21, 5},
        {3, "会员", 0x0000C0, 4, 0x3B, 10},     {4, "白银会员", 0xC06000, 3, 0x3B, 15},
        {5, "黄金会员", 0x0080FF, 2, 0x3B, 20}, {6, "管理员", 0x0000FF, 1, 0x3F, 60},
    };
    // The title repeats the level name, so both show the same text.
    for (const auto& l : levels) {
        UserLevel level;
        level.userType = l.type;
        level.levelName = l.name;
        level.title = l.name;
        level.userColour = l.colour;
        level.sortKey = l.sort;
        level.micRights = l.mic;
        level.micMinutes = l.minutes;
        store.PutLevel(level);
    }
    const struct {
        std::int16_t kind;
        std::int32_t rights;
        const char* picture;
        std::int32_t rank;
    } kinds[] = {
        {20, Bits({1, 2, 3, 4, 8, 9, 10, 11, 12, 15, 16, 17}), "mgr20", 50},
        {6, Bits({1, 2, 3, 4, 8, 9, 10, 11, 12, 15, 16}), "mgr6", 40},
        {2, Bits({1, 2, 3, 4, 8, 10, 11, 12, 15, 16}), "mgr2", 30},
        {1, Bits({2, 3, 8, 10, 11, 12, 16}), "mgr1", 20},
        {3, Bits({10, 11, 12}), "mgr3", 10},
    };
    // Every kind gets the same colour, and its rank doubles as its sort key, so both order the
    // kinds the same way.
    for (const auto& k : kinds) {
        ManagerKindInfo info;
        info.kind = k.kind;
        info.rights = k.rights;
        info.picture = k.picture;
        info.colour = 0x0000FF;
        info.sortKey = k.rank;
        info.rank = k.rank;
        store.PutManagerKind(info);
    }
}

bool SeedDemoHallIfEmpty(Store& store, int hashIterations) {
    // Checked outside the transaction: once "seeded" exists, nothing is written and the caller
    // hears false.
    if (store.Setting("seeded")) {
        return false;
    }
    return store.Transaction([&] {
        SeedReferenceTables(store);
        // Guest numbers 900000-999999 and the first registered number 20000 keep the demo accounts
        // 10001-10008 out of both ranges. NewAccountNumber starts from register_next.
        store.PutSetting("guest_first", "900000");
        store.PutSetting("guest_last", "999999");
        store.PutSetting("register_next", "20000");
        store.PutSetting("guests_popular_only", "0");
        store.PutSetting("filter_words", "傻瓜|笨蛋");
        // The relay reads media tickets with the client's ticket key; empty
        // relay address = the advertised address.
        store.PutSetting("ticket_key", StrToHexText(kDefaultTicketKey));
        store.PutSetting("relay_address", "");
        for (const auto& a : DemoAccounts()) {
            UserRecord user;
            user.number = a.number;
            user.nickname = a.nickname;
            // The stored hash is made from the MD5 hex digest of the typed password, because
            // logins hand the password worker a digest rather than the password.
            user.passwordHash = HashPasswordDigest(MD5Hex(a.password), hashIterations);
            user.userType = a.userType;
            user.managerKind = a.managerKind;
            user.rights = a.rights;
            user.coins = a.coins;
            user.frozen = a.frozen;
            user.popularOnly = a.popularOnly;
            user.faceIndex = a.faceIndex;
            // A failed insert ends the lambda with false before "seeded" is written.
            if (!store.InsertUser(user))
                return false;
        }
        const DemoRoom rooms[] = {
            {1001, "欢乐大厅", 1, "欢迎来到欢乐大厅，畅所欲言", "", 0, 10002, 10003, true, false,
             "欢迎光临欢乐大厅！"},
            {1002, "音乐之声", 1, "好歌大家听", "", 0, 10002, 0, false, false, "点歌请排麦"},
            {1003, "夜话电台", 2, "凭密码进入的私密电台", "8888", 0, 10003, 0, false, false,
             "夜深了，轻声细语"},
            {1004, "VIP俱乐部", 2, "会员专属房间", "", 2, 10002, 0, false, false,
             "尊贵的会员，欢迎您"},
            {1005, "新人广场", 3, "新朋友的第一站", "", 0, 10001, 0, true, false, "新人请先看公告"},
            {1006, "维修车间", 3, "维护中，暂不开放", "", 0, 10001, 0, false, true, ""},
        };
        for (const auto& r : rooms) {
            RoomRecord room;
            room.info.roomId = r.number;
            room.info.roomName = Utf8ToGbk(r.name);
            room.info.lineNumber = r.line;
            room.info.description = Utf8ToGbk(r.description);
            // A room asks for a password exactly when its password text is non-empty, so 1003 is
            // the only password room. The password is kept as typed, without GBK conversion.
            room.info.needPassword = r.password[0] != '\0';
            room.info.password = r.password;
            room.info.minUserType = r.minUserType;
            room.info.ownerId = r.owner;
            // Only the first deputy slot and the first welcome slot are filled. Rooms with deputy
            // 0 store 0 there.
            room.info.deputyIds[0] = r.deputy;
            room.info.welcomeTexts[0] = Utf8ToGbk(r.welcome);
            room.popular = r.popular;
            room.closed = r.closed;
            if (!store.SaveRoom(room))
                return false;
        }
        // Adds 10003 as a room manager of 1002 and 1004 as well. The table above already makes it
        // deputy of 1001 and owner of 1003.
        store.SetRoomManager(1002, 10003, 1);
        store.SetRoomManager(1004, 10003, 1);
        // Written last, so the flag appears only after every insert and save above succeeded. Its
        // result becomes the lambda's result.
        return store.PutSetting("seeded", "1");
    });
}

}  // namespace zov::server
