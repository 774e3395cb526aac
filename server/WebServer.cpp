#include "WebServer.h"

#include <httplib.h>

#include <chrono>

#include "HallPage.h"
#include "RoomPicture.h"
#include "Store.h"
#include "common/Gbk.h"

namespace zov::server {

WebServer::WebServer(std::string databasePath, const LiveDirectory& directory, WebLimits limits)
    : databasePath_(std::move(databasePath)), directory_(directory), limits_(limits) {}

WebServer::~WebServer() {
    Stop();
}

Store* WebServer::OpenStore() {
    if (!store_) {
        std::string error;
        store_ = Store::Open(databasePath_, &error, /*readOnly=*/true);
    }
    return store_.get();
}

std::string WebServer::HallPageFor(const std::string& userIdText, const std::string& digest) {
    std::optional<std::int32_t> userId;
    try {
        std::size_t used = 0;
        const long value = std::stol(userIdText, &used);
        if (used == userIdText.size() && value > 0 && value <= 2147483647) {
            userId = static_cast<std::int32_t>(value);
        }
    } catch (...) {
    }
    std::vector<HallPageRoom> rooms;
    std::optional<HallPageViewer> viewer;
    const auto counts = directory_.RoomCounts();
    {
        std::lock_guard guard(storeLock_);
        Store* store = OpenStore();
        if (store) {
            for (const auto& room : store->ListRooms()) {
                HallPageRoom r;
                r.number = room.info.roomId;
                r.name = GbkToUtf8(room.info.roomName);
                r.description = GbkToUtf8(room.info.description);
                r.line = room.info.lineNumber;
                const auto count = counts.find(r.number);
                r.usersPresent = count == counts.end() ? 0 : count->second;
                r.needsPassword = room.info.needPassword;
                r.membersOnly = room.info.minUserType >= 2;
                r.popular = room.popular;
                r.closed = room.closed;
                rooms.push_back(std::move(r));
            }
            if (userId && directory_.CheckUser(*userId, digest)) {
                viewer = HallPageViewer{*userId, "", digest.empty()};
                if (const auto user = store->FindUser(*userId)) {
                    viewer->nickname = user->nickname;
                } else {
                    viewer->nickname = "游客" + std::to_string(*userId);
                }
            }
        }
    }
    return BuildHallPage(rooms, viewer);
}

std::string WebServer::RoomPictureFor(std::int32_t roomId) {
    {
        std::lock_guard guard(storeLock_);
        Store* store = OpenStore();
        if (!store || !store->FindRoom(roomId)) {
            return {};
        }
    }
    std::lock_guard guard(pictureLock_);
    auto& picture = pictures_[roomId];
    if (picture.empty()) {
        picture = MakeRoomPicture(roomId);
    }
    return picture;
}

bool WebServer::Start(const std::string& address, std::uint16_t port, std::string* error) {
    http_ = std::make_unique<GatedHttpServer>(limits_);
    // No request logger: the hall page's query carries the password digest.
    http_->Get("/",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hall"); });
    http_->Get("/hall", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string page =
            HallPageFor(req.get_param_value("UserID"), req.get_param_value("password"));
        res.set_header("Cache-Control", "no-store");
        res.set_content(page, "text/html; charset=utf-8");
    });
    http_->Get(R"(/roompic/(\d{1,10})\.jpg)",
               [this](const httplib::Request& req, httplib::Response& res) {
                   std::int64_t number = 0;
                   try {
                       number = std::stoll(req.matches[1].str());
                   } catch (...) {
                   }
                   const std::string jpeg = number > 0 && number <= 2147483647
                                                ? RoomPictureFor(static_cast<std::int32_t>(number))
                                                : std::string();
                   if (jpeg.empty()) {
                       res.status = 404;
                       res.set_content("no such room", "text/plain; charset=utf-8");
                       return;
                   }
                   res.set_content(jpeg, "image/jpeg");
               });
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
    listenEnded_ = false;
    thread_ = std::thread([this] {
        http_->listen_after_bind();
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
