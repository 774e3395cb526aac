#pragma once
// HallRooms: the hall's room entry and room tabs without any widget. It takes
// the clicks on the hall page's room links, asks the hall server which room
// server holds a room (20007/20008), enters it (20010/20011, again with a
// room password when the server asks for one), keeps the list of open rooms
// (at most five; one for users without bit 0 of the hall rights), closes
// rooms one at a time and answers the hall window's close query. The hall
// window (TfrmRoomHall) shows what it reports through the On... events and
// zovbot-like drivers or tests can run it headless.
//
// Timers (injected scheduler, main thread): tmr1 (1000 ms) closes the rooms
// whose windows asked to close, outside the room window's own call chain;
// the entry timer (1000 ms, on while an entry waits for a server) gives up an
// entry that got no 20008 or 20011 within 10 s: it says which server did not
// answer and frees the room's place, so the next click starts afresh.
//
// Safe forms kept here:
//  - an entry in flight is kept per room number, so two entries never
//    initialise each other's panel; 20008/20011 for a room not asked for are
//    dropped;
//  - 20011 counts only from the room server the entry was sent to and only
//    when it has the full record length;
//  - rooms are identified by number everywhere (tabs, switching, closing);
//  - pending closes are a queue of room numbers resolved when tmr1 fires.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "hall/RoomEntryExchange.h"
#include "protocol/HallRecords.h"
#include "transport/RecordQueue.h"

namespace zov {

class HallSession;
class TzovChatCFG;
struct TRoomSelfInfo;

// Texts of the room entry (UTF-8, shown as they stand).
namespace roomentrytext {
inline constexpr const char* kEnterCaption = "进入房间";
inline constexpr const char* kTooFast = "登录房间太快，请等一会再登录！";
inline constexpr const char* kCloseFirst = "您的权限不够，不能进入更多房间, 是否关闭当前开启房间？";
inline constexpr const char* kCaption = "提示";
inline constexpr const char* kAskingServer = "正在获取服务器信息";
inline constexpr const char* kServerAnswered = "得到服务器应答";
inline constexpr const char* kRequestingRoom = "请求得到房间信息";
inline constexpr const char* kEntering = "正在进入房间…";
inline constexpr const char* kHallNoAnswer = "大厅服务器没有应答，请稍后再试！";
inline constexpr const char* kRoomNoAnswer = "房间服务器没有应答，请稍后再试！";
inline constexpr const char* kRoomAnswered = "得到房间信息";
inline constexpr const char* kInitialisingRoom = "正在初始化房间";
inline constexpr const char* kClosingRoom = "正在关闭房间....";
inline constexpr const char* kNoSuchRoom = "房间不存在";
inline constexpr const char* kServerClosed = "房间服务器关闭！";
inline constexpr const char* kNotLoggedIn = "用户未登陆大厅！";
inline constexpr const char* kPopularOnly = "您的号码只能进人气房间！";
inline constexpr const char* kWrongPassword = "房间密码错误";
inline constexpr const char* kLevelTooLow = "您的等级不够进入该房间";
inline constexpr const char* kExitCaption = "退出程序";
inline constexpr const char* kRoomNumberLabel = "  房间号:";
inline constexpr const char* kUserNumberLabel = "  用户号:";
}  // namespace roomentrytext

// A room link of the hall page: "zovroomid:" + room number + "," + second
// number. Nothing for other addresses; a room number of 0 when the text
// after the prefix has no comma or no number.
struct RoomLink {
    std::int32_t roomId = 0;
    std::int32_t linkParam = 0;
};
std::optional<RoomLink> ParseRoomLink(const std::string& address);

// What a 20008 refusal says to the user (UTF-8); empty for results that show
// nothing.
std::string RoomServerRefusalText(std::int32_t result);

// An open room as the tabs show it.
struct OpenRoom {
    std::int32_t roomId = 0;
    std::string roomNameGbk;  // cut to 12 display bytes
    std::int32_t ownUserId = 0;
};

// What a successful entry hands to the room window.
struct RoomEntry {
    std::int32_t roomId = 0;
    TRoomInfo roomInfo;
    TRoomSelfInfo self;  // the entering user's own record for this room
    std::uint32_t serverAddress = 0;
    std::uint16_t serverPort = 0;
};

class HallRooms {
public:
    static constexpr std::int64_t kDoubleClickMs = 500;
    static constexpr std::int64_t kEntrySpacingMs = 3000;
    static constexpr int kCloseTimerMs = 1000;
    static constexpr int kEntryTimerMs = 1000;
    static constexpr std::int64_t kEntryTimeoutMs = 10000;
    static constexpr int kMaxRooms = 5;
    static constexpr std::size_t kTabNameBytes = 12;

    // config: the room ports and the application title; myUser: the signed-in
    // user (number, nickname, digest, hall rights). LastRoomClick starts now.
    HallRooms(IScheduler& scheduler, HallSession& session, const TzovChatCFG& config,
              const TRoomSelfInfo& myUser);
    ~HallRooms();
    HallRooms(const HallRooms&) = delete;
    HallRooms& operator=(const HallRooms&) = delete;

    // A navigation of the hall page: true when it is a room link (the page
    // must not navigate), which then counts as a click (a second click
    // within 500 ms of the last accepted one counts once).
    bool BeforeNavigate(const std::string& address);
    // Starts a room entry with every rule (spacing, already open, the
    // number of rooms). Also used by the loudspeaker strip's room links.
    void EnterRoom(std::int32_t roomId);
    void SetRoomLinkParam(std::int32_t param) { roomLinkParam_ = param; }
    // The room-password box: "确定" with the typed password, or "取消".
    void SubmitRoomPassword(std::int32_t roomId, const std::string& passwordGbk);
    void CancelRoomPassword(std::int32_t roomId);

    // Hall records the session does not handle itself (20008, 20011).
    void HandleHallRecord(const QueuedRecord& record);

    // A room window asks to close (its OnRoomClose); done on the next tmr1 tick.
    void RoomClosed(std::int32_t roomId);
    void CloseRoomTimerTimer();
    // Gives up the entries whose servers did not answer in time.
    void EntryTimerTimer();
    // Closes the room at this index of the open rooms now.
    void CloseRoom(std::size_t index);

    // A room tab was clicked / the room window's hall button (WMSHOWHALL).
    void ShowRoomTab(std::int32_t roomId);
    void ShowHall();

    // The hall window's close query: true when the window may close.
    bool CloseQuery();

    // State.
    const std::vector<OpenRoom>& OpenRooms() const { return openRooms_; }
    int OpenRoomCount() const { return static_cast<int>(openRooms_.size()); }
    bool IsOpen(std::int32_t roomId) const;
    bool IsPending(std::int32_t roomId) const { return entries_.IsPending(roomId); }
    std::int32_t ShownRoom() const { return shownRoom_; }  // 0: the hall page
    // Empty until the first room click.
    std::optional<std::int64_t> LastRoomClick() const { return lastRoomClick_; }
    std::int64_t LastRoomClose() const { return lastRoomClose_; }
    std::int32_t RoomLinkParam() const { return roomLinkParam_; }
    bool HasVideoDevice = false;
    bool CloseAsks = true;
    bool ForceClose = false;
    std::string PendingMessage;  // UTF-8; set by a room window, shown after a close
    bool CloseTimerActive() const { return closeTimer_->IsActive(); }
    std::size_t PendingCloseCount() const { return pendingCloses_.size(); }

    // Events (main thread). Texts are UTF-8.
    std::function<void(const std::string& caption, const std::string& text)> OnMessage;
    // An OK/Cancel question; true for OK.
    std::function<bool(const std::string& caption, const std::string& text)> OnAsk;
    // The status panel: a text shown, or hidden.
    std::function<void(const std::string& text)> OnStatus;
    std::function<void()> OnHideStatus;
    // A hidden panel for an entry in flight; dropped when the entry fails.
    std::function<void(std::int32_t roomId)> OnCreatePanel;
    std::function<void(std::int32_t roomId)> OnDropPanel;
    // The room server let us in: create and initialise the room window.
    // False when the window could not open (it has told the user why); the
    // room's place is then freed as if the entry had failed.
    std::function<bool(const RoomEntry& entry)> OnOpenRoom;
    // Show this room's panel in front and hide the others.
    std::function<void(std::int32_t roomId)> OnShowRoom;
    // Hide every room panel and bring the hall page to the front.
    std::function<void()> OnShowHall;
    // The list of open rooms changed (tabs, every room window's tab bar).
    std::function<void(const std::vector<OpenRoom>& rooms)> OnOpenRoomsChanged;
    // Dispose of the room's panel and window.
    std::function<void(std::int32_t roomId)> OnReleaseRoom;
    // The room asks for its password; wrongPassword when the entry carried
    // one already (the box then says "房间密码错误").
    std::function<void(std::int32_t roomId, bool wrongPassword)> OnAskPassword;
    std::function<void(std::int32_t roomId)> OnLevelBox;
    std::function<void(const std::string& title)> OnTitle;

    std::string HallTitle() const;
    std::string RoomTitle(std::int32_t roomId, std::int32_t userId) const;

private:
    void HandleRoomEnterAnswer(RoomEnterAnswer answer, const RoomEntryExchange::Entry& pending);
    void OpenEnteredRoom(const RoomEnterAnswer& answer, const RoomEntryExchange::Entry& pending);
    void DropPending(std::int32_t roomId);
    void AwaitAnswer(std::int32_t roomId);
    void Status(const char* text);
    void HideStatus();
    void Message(const std::string& caption, const std::string& text);
    bool Ask(const std::string& caption, const std::string& text);
    void Show(std::int32_t roomId);
    void RoomsChanged();
    std::optional<std::size_t> IndexOf(std::int32_t roomId) const;

    IScheduler& scheduler_;
    HallSession& session_;
    const TzovChatCFG& config_;
    const TRoomSelfInfo& myUser_;
    std::unique_ptr<ITimer> closeTimer_;
    std::unique_ptr<ITimer> entryTimer_;
    std::map<std::int32_t, std::int64_t> answerDeadlines_;  // entries waiting for a server

    std::vector<OpenRoom> openRooms_;
    RoomEntryExchange entries_;  // the entries in flight
    std::vector<std::int32_t> pendingCloses_;
    std::int32_t shownRoom_ = 0;
    std::optional<std::int64_t> lastRoomClick_;
    std::int64_t lastRoomClose_ = 0;
    std::int32_t roomLinkParam_ = 0;
};

}  // namespace zov
