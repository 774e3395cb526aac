/*
 * Serves the operator's web pages over cpp-httplib on one background thread started by Start. Each
 * route hands its query to one of the public *For methods, which read rooms, levels and users from
 * a lazily opened read-only Store under storeLock_. Live room counts and session checks come from
 * the LiveDirectory and are never taken under that lock. Room pictures are built once per room and
 * kept in a map under a separate pictureLock_. Stop, also run by the destructor, stops the accept
 * loop, joins the thread and drops the server object, so Start can run again afterwards.
 */
#include "WebServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "AccountPages.h"
#include "AdminService.h"
#include "HallPage.h"
#include "RoomPicture.h"
#include "Store.h"
#include "common/Gbk.h"

namespace zov::server {

// The directory is held by reference, so it must outlive this object and every request the thread
// is still serving.
WebServer::WebServer(std::string databasePath, const LiveDirectory& directory, WebLimits limits)
    : databasePath_(std::move(databasePath)), directory_(directory), limits_(limits) {}

WebServer::~WebServer() {
    Stop();
}

// Opens the database on first use. The error text is discarded, and a failed open leaves store_
// null, so the next call tries again. Callers must already hold storeLock_.
Store* WebServer::OpenStore() {
    if (!store_) {
        std::string error;
        store_ = Store::Open(databasePath_, &error, /*readOnly=*/true);
    }
    return store_.get();
}

std::string WebServer::HallPageFor(const std::string& userIdText, const std::string& digest) {
    std::optional<std::int32_t> userId = QueryNumber(userIdText);
    // Zero is treated like unparsable text: the page is then built without a viewer.
    if (userId == 0)
        userId.reset();
    std::vector<HallPageRoom> rooms;
    std::optional<HallPageViewer> viewer;
    int refreshMs = 0;
    // Taken before storeLock_, so the directory is never queried while the store lock is held.
    const auto counts = directory_.RoomCounts();
    {
        std::lock_guard guard(storeLock_);
        Store* store = OpenStore();
        if (store) {
            // The refresh setting is kept between 0 and one day. For example, 90000000 becomes
            // 86400000 and -5 becomes 0; 30000 is used when the setting is absent.
            refreshMs = static_cast<int>(std::clamp<std::int64_t>(
                store->SettingInt("hall_page_refresh_ms", 30000), 0, 24 * 3600 * 1000));
            for (const auto& room : store->ListRooms()) {
                HallPageRoom r;
                r.number = room.info.roomId;
                r.name = GbkToUtf8(room.info.roomName);
                r.description = GbkToUtf8(room.info.description);
                r.line = room.info.lineNumber;
                const auto count = counts.find(r.number);
                // A room with nobody in it has no entry in counts and shows 0.
                r.usersPresent = count == counts.end() ? 0 : count->second;
                r.needsPassword = room.info.needPassword;
                // A minimum user type of 2 or more marks the room as members only.
                r.membersOnly = room.info.minUserType >= 2;
                r.popular = room.popular;
                r.closed = room.closed;
                rooms.push_back(std::move(r));
            }
            // A viewer is shown only when the number and digest match a live hall session. An
            // empty digest marks the viewer as a guest.
            if (userId && directory_.CheckUser(*userId, digest)) {
                viewer = HallPageViewer{*userId, "", digest.empty()};
                if (const auto user = store->FindUser(*userId)) {
                    viewer->nickname = user->nickname;
                } else {
                    // A number with no user record gets a guest nickname built from the number
                    // itself.
                    viewer->nickname = "游客" + std::to_string(*userId);
                }
            }
        }
    }
    // The HTML is built after the lock is released, from the copies gathered above.
    return BuildHallPage(rooms, viewer, refreshMs);
}

std::string WebServer::HallCounts() {
    const auto live = directory_.RoomCounts();
    std::map<std::int32_t, int> counts;
    std::lock_guard guard(storeLock_);
    if (Store* store = OpenStore()) {
        for (const auto& room : store->ListRooms()) {
            const auto found = live.find(room.info.roomId);
            // Every listed room gets an entry, including zeros, so the page can reset a room whose
            // users have all left.
            counts[room.info.roomId] = found == live.end() ? 0 : found->second;
        }
    }
    return HallCountsJson(counts);
}

// Takes no lock of its own: PayPageFor and RechargePageFor call it while they hold storeLock_.
std::vector<AccountPageLevel> WebServer::PageLevels() {
    std::vector<AccountPageLevel> levels;
    if (Store* store = OpenStore()) {
        for (const auto& l : store->Levels())
            levels.push_back({l.userType, l.levelName, l.micMinutes});
    }
    return levels;
}

std::string WebServer::IpLocationFor(const std::string& dotted) {
    std::lock_guard guard(storeLock_);
    Store* store = OpenStore();
    // Without a store the text is empty, which the /getip route answers with status 400.
    return store ? IpLocationText(*store, dotted) : std::string();
}

std::string WebServer::PayPageFor(const std::string& roomIdText) {
    std::optional<std::int32_t> roomId = QueryNumber(roomIdText);
    if (roomId == 0)
        roomId.reset();
    std::lock_guard guard(storeLock_);
    std::string roomName;
    std::string roomLevel;
    Store* store = OpenStore();
    if (store && roomId) {
        if (const auto room = store->FindRoom(*roomId)) {
            roomName = GbkToUtf8(room->info.roomName);
            // The room lets in user types from minUserType + 1 (its 0 means
            // guests, whose user type is 1); the level box opens this page
            // when the member's type is below that.
            const auto lowest = static_cast<std::int16_t>(room->info.minUserType + 1);
            if (const auto level = store->FindLevel(lowest))
                roomLevel = level->levelName;
        }
    }
    // PageLevels runs while storeLock_ is still held by this method.
    return BuildPayPage(PageLevels(), roomId, roomName, roomLevel);
}

std::string WebServer::RechargePageFor(const std::string& pay, bool* checked) {
    std::optional<AccountPageMember> member;
    const auto query = ParseRechargeQuery(pay);
    std::lock_guard guard(storeLock_);
    // A query that does not parse, or one that fails the live session check, leaves member empty,
    // so *checked becomes false.
    if (query && directory_.CheckUser(query->userId, query->digest)) {
        member = AccountPageMember{query->userId, "", "", 0, query->digest.empty()};
        // Guests (empty digest) skip the store, so their nickname and level stay blank and their
        // coins stay 0.
        if (Store* store = OpenStore(); store && !member->guest) {
            if (const auto user = store->FindUser(query->userId)) {
                member->nickname = user->nickname;
                member->coins = user->coins;
                if (const auto level = store->FindLevel(user->userType))
                    member->levelName = level->levelName;
            }
        }
    }
    *checked = member.has_value();
    return BuildRechargePage(PageLevels(), member);
}

std::string WebServer::RoomPictureFor(std::int32_t roomId) {
    {
        std::lock_guard guard(storeLock_);
        Store* store = OpenStore();
        // The existence check holds only storeLock_, which is released before pictureLock_ is
        // taken, so the two locks are never held together.
        if (!store || !store->FindRoom(roomId)) {
            return {};
        }
    }
    std::lock_guard guard(pictureLock_);
    // operator[] inserts an empty entry for a new room. If MakeRoomPicture returns empty, the
    // entry stays empty and the next request tries again.
    auto& picture = pictures_[roomId];
    if (picture.empty()) {
        picture = MakeRoomPicture(roomId);
    }
    return picture;
}

bool WebServer::Start(const std::string& address, std::uint16_t port, std::string* error) {
    // Each Start builds a new gated server with the configured limits, replacing any previous one.
    http_ = std::make_unique<GatedHttpServer>(limits_);
    // No request logger: the hall page's query carries the password digest.
    http_->Get("/",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hall"); });
    http_->Get("/hall", [this](const httplib::Request& req, httplib::Response& res) {
        // Absent parameters arrive as empty strings, which yield no viewer.
        const std::string page =
            HallPageFor(req.get_param_value("UserID"), req.get_param_value("password"));
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    http_->Get(kHallCountsPath, [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(HallCounts(), "application/json");
    });
    // The level box adds "?RooomID=N" (three o's) to the configured address.
    http_->Get("/pay", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(PayPageFor(req.get_param_value("RooomID")), "text/html; charset=utf-8");
    });
    http_->Get("/recharge", [this](const httplib::Request& req, httplib::Response& res) {
        bool checked = false;
        const std::string page = RechargePageFor(req.get_param_value("pay"), &checked);
        // A failed check still sends the page, with status 403.
        res.status = checked ? 200 : 403;
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    // The IP-location service of the address look-up: a plain UTF-8 text.
    http_->Get("/getip", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string text = IpLocationFor(req.get_param_value("ip"));
        // An empty location gives status 400 with a fixed fallback text as the body.
        res.status = text.empty() ? 400 : 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(text.empty() ? std::string("未知") : text, "text/plain; charset=utf-8");
    });
    http_->Get(R"(/roompic/(\d{1,10})\.jpg)", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
        const std::optional<std::int32_t> number = QueryNumber(req.matches[1].str());
        // A zero or negative number, or text that QueryNumber cannot turn into a number, gives an
        // empty picture and so a 404.
        const std::string jpeg = number && *number > 0 ? RoomPictureFor(*number) : std::string();
        if (jpeg.empty()) {
            res.status = 404;
            res.set_content("no such room", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(jpeg, "image/jpeg");
    });
    // Port 0 lets the system pick a free port; BoundPort then reports the one actually bound.
    if (port == 0) {
        const int bound = http_->bind_to_any_port(address);
        if (bound <= 0) {
            *error = "cannot bind the web port on " + address;
            return false;
        }
        boundPort_ = static_cast<std::uint16_t>(bound);
    } else {
        if (!http_->bind_to_port(address, port)) {
            *error = "cannot bind the web port " + address + ":" + std::to_string(port);
            return false;
        }
        boundPort_ = port;
    }
    http_->WidenListenBacklog();
    // Reset before the thread starts, so the wait below cannot see the end flag left by an earlier
    // run.
    listenEnded_ = false;
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        // Set whenever listen returns, including when it fails at once, so the wait loop below
        // always ends.
        listenEnded_ = true;
    });
    // httplib's stop() does nothing until the accept loop runs, so a Stop()
    // right after Start() (a later start-up step failing) would wait forever
    // on the thread: return only once the loop is up.
    while (!http_->is_running() && !listenEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A second call finds http_ null and the thread not joinable, so it does nothing. The destructor
// relies on this after an explicit Stop.
void WebServer::Stop() {
    if (http_) {
        http_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    http_.reset();
}

}  // namespace zov::server
