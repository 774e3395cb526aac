/*
 * Runs room entry and the room tabs of the hall window, with no widgets of its own. A room link
 * click, or a direct EnterRoom call, checks the spacing, already-open and room-count rules and
 * then starts the entry through entries_. The callbacks wired in the constructor feed the server
 * answers back here. A per-room deadline map, polled by the entry timer, gives up entries that get
 * no answer in time. A successful answer adds an OpenRoom and asks OnOpenRoom to build the window,
 * while close requests from room windows are queued and done on the close timer's tick. Every
 * visible effect goes out through On... callbacks, each skipped when unset.
 */
#include "hall/HallRooms.h"

#include <algorithm>

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "hall/HallSession.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"

namespace zov {
namespace {

// Matched case-sensitively and only at the very start of the address.
constexpr std::string_view kRoomLinkPrefix = "zovroomid:";

// The number at the start of a text as the page gives it; 0 when it is not one.
std::int32_t NumberOr0(const std::string& text) {
    bool ok = false;
    const int value = QString::fromStdString(TrimText(text)).toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

// Any code not listed, including success codes, yields an empty text, so the caller clears the
// entry without showing a message.
std::string RoomServerRefusalText(std::int32_t result) {
    switch (static_cast<RoomServerResult>(result)) {
        case RoomServerResult::NoSuchRoom:
            return roomentrytext::kNoSuchRoom;
        case RoomServerResult::ServerClosed:
            return roomentrytext::kServerClosed;
        case RoomServerResult::NotLoggedIn:
            return roomentrytext::kNotLoggedIn;
        case RoomServerResult::PopularOnly:
            return roomentrytext::kPopularOnly;
        default:
            return {};
    }
}

// Traces: "zovroomid:123,4" gives room 123 and param 4; "zovroomid:123" gives a link with both
// fields 0; "zovroomid:x,4" gives room 0 and param 4. Each of these is still a room link, so the
// page navigation is swallowed.
std::optional<RoomLink> ParseRoomLink(const std::string& address) {
    if (address.compare(0, kRoomLinkPrefix.size(), kRoomLinkPrefix) != 0) {
        return std::nullopt;
    }
    const std::string rest = address.substr(kRoomLinkPrefix.size());
    RoomLink link;
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) {
        return link;  // no comma: no room
    }
    link.roomId = NumberOr0(rest.substr(0, comma));
    link.linkParam = NumberOr0(rest.substr(comma + 1));
    return link;
}

// Both timers call back into this object, so the destructor stops them before the members go away.
HallRooms::HallRooms(IScheduler& scheduler, HallSession& session, const TzovChatCFG& config,
                     const TRoomSelfInfo& myUser)
    : scheduler_(scheduler),
      session_(session),
      config_(config),
      myUser_(myUser),
      closeTimer_(scheduler.CreateTimer([this] { CloseRoomTimerTimer(); })),
      entryTimer_(scheduler.CreateTimer([this] { EntryTimerTimer(); })),
      entries_(session, config, myUser) {
    entries_.OnServerAnswered = [this](std::int32_t) { Status(roomentrytext::kServerAnswered); };
    // The entry is dropped and the status hidden even when the refusal text is empty; only the
    // message box is skipped.
    entries_.OnServerRefused = [this](std::int32_t roomId, std::int32_t result) {
        const std::string text = RoomServerRefusalText(result);
        DropPending(roomId);
        HideStatus();
        if (!text.empty()) {
            Message(roomentrytext::kCaption, text);
        }
    };
    // AwaitAnswer overwrites the hall-stage deadline, so the room server gets a fresh 10 s from
    // this point.
    entries_.OnSendingEnter = [this](std::int32_t roomId) {
        // The panel says so until the room server answers or the entry gives up.
        Status(roomentrytext::kEntering);
        AwaitAnswer(roomId);
    };
    entries_.OnEnterAnswer = [this](const RoomEnterAnswer& answer,
                                    const RoomEntryExchange::Entry& entry) {
        HandleRoomEnterAnswer(answer, entry);
    };
}

HallRooms::~HallRooms() {
    closeTimer_->Stop();
    entryTimer_->Stop();
}

// Assigning overwrites any earlier deadline for the room. For example, at NowMs 50000 the deadline
// becomes 60000. The check runs on 1000 ms ticks, so the give-up lands between 10 and about 11 s.
void HallRooms::AwaitAnswer(std::int32_t roomId) {
    answerDeadlines_[roomId] = scheduler_.NowMs() + kEntryTimeoutMs;
    if (!entryTimer_->IsActive()) {
        entryTimer_->Start(kEntryTimerMs);
    }
}

void HallRooms::EntryTimerTimer() {
    const std::int64_t now = scheduler_.NowMs();
    // Room numbers are gathered first because DropPending erases from answerDeadlines_, which must
    // not happen while the map is being iterated.
    std::vector<std::int32_t> expired;
    for (const auto& [roomId, deadline] : answerDeadlines_) {
        if (now >= deadline) {
            expired.push_back(roomId);
        }
    }
    for (const std::int32_t roomId : expired) {
        const RoomEntryExchange::Entry* entry = entries_.Find(roomId);
        // A nonzero serverPort means the hall already named a room server, so the message blames
        // the room server rather than the hall.
        const bool roomServerAsked = entry != nullptr && entry->serverPort != 0;
        DropPending(roomId);
        HideStatus();
        Message(roomentrytext::kEnterCaption,
                roomServerAsked ? roomentrytext::kRoomNoAnswer : roomentrytext::kHallNoAnswer);
    }
    // The timer stops only once no entry is waiting, so other entries keep being watched.
    if (answerDeadlines_.empty()) {
        entryTimer_->Stop();
    }
}

// Any room link returns true, even one that has room 0, and its param is stored even when no entry
// starts.
bool HallRooms::BeforeNavigate(const std::string& address) {
    const std::optional<RoomLink> link = ParseRoomLink(address);
    if (!link) {
        return false;
    }
    roomLinkParam_ = link->linkParam;
    if (link->roomId > 0) {
        const std::int64_t now = scheduler_.NowMs();
        // A click within kDoubleClickMs of the stamp only moves the stamp. Example: an entry at
        // 1000 and a click at 1300 is ignored, leaving the stamp at 1300. This also avoids the
        // too-fast message that EnterRoom would show for it.
        if (lastRoomClick_ && now - *lastRoomClick_ <= kDoubleClickMs) {
            lastRoomClick_ = now;  // the second click of a double click
        } else {
            EnterRoom(link->roomId);
        }
    }
    return true;
}

void HallRooms::EnterRoom(std::int32_t roomId) {
    // Example: a last entry at 1000 and now at 3500 gives 2500, which is under 3000, so the entry
    // is refused and the stamp is unchanged. Now at 4000 would pass.
    const std::int64_t now = scheduler_.NowMs();
    // The spacing counts from the last entry asked for; the first one after
    // login goes at once, however soon the hall page showed its rooms.
    if (lastRoomClick_ && now - *lastRoomClick_ < kEntrySpacingMs) {
        Message(roomentrytext::kEnterCaption, roomentrytext::kTooFast);
        return;
    }
    // The stamp is set before the open check, so re-showing an already open room also restarts the
    // spacing.
    lastRoomClick_ = now;

    if (IsOpen(roomId)) {
        Show(roomId);
        return;
    }
    // Without the FiveRooms right, any open room triggers the question; with it, only the fifth
    // does. Declining keeps everything as it is. CloseRoom(0) closes the first, oldest room in the
    // list, and only that one.
    const bool fiveRooms = HasRight(myUser_.Rights, HallRight::FiveRooms);
    if (!openRooms_.empty() && (!fiveRooms || OpenRoomCount() >= kMaxRooms)) {
        if (!Ask(roomentrytext::kEnterCaption, roomentrytext::kCloseFirst)) {
            return;
        }
        CloseRoom(0);
    }

    if (IsPending(roomId)) {
        DropPending(roomId);  // a new attempt replaces the one in flight
    }
    if (OnCreatePanel) {
        OnCreatePanel(roomId);
    }
    // The video flag and the link param are pushed into the exchange just before every Start, so
    // the latest values go with the entry.
    entries_.SetHasVideoDevice(HasVideoDevice);
    entries_.SetRoomLinkParam(roomLinkParam_);
    entries_.Start(roomId);
    // This deadline covers the wait for the hall's room-server answer.
    AwaitAnswer(roomId);
    Status(roomentrytext::kAskingServer);
}

void HallRooms::HandleHallRecord(const QueuedRecord& record) {
    entries_.HandleHallRecord(record);
}

void HallRooms::SubmitRoomPassword(std::int32_t roomId, const std::string& passwordGbk) {
    entries_.Resend(roomId, passwordGbk);
}

// Cancelling a password box for a room that is already open, or no longer in flight, does nothing.
void HallRooms::CancelRoomPassword(std::int32_t roomId) {
    if (IsPending(roomId) && !IsOpen(roomId)) {
        DropPending(roomId);
    }
}

// The answer arrives by value, so trimming welcomeStyle changes only this copy, which is the one
// handed on to the room window.
void HallRooms::HandleRoomEnterAnswer(RoomEnterAnswer answer,
                                      const RoomEntryExchange::Entry& pending) {
    answerDeadlines_.erase(answer.roomId);  // answered: a password box waits for the user
    Status(roomentrytext::kRoomAnswered);
    answer.roomInfo.welcomeStyle = TrimText(answer.roomInfo.welcomeStyle);
    // The refusal arrives in GBK and is converted before it is compared with the UTF-8 constants.
    const std::string refusal = GbkToUtf8(TrimText(answer.refusal));
    if (!refusal.empty()) {
        HideStatus();
        // The deadline was already erased above, so an entry waiting on the password box never
        // times out. wrongPassword is true when the entry had already sent a password.
        if (refusal == roomentrytext::kWrongPassword) {
            if (OnAskPassword) {
                // The entry stays in flight for the password.
                OnAskPassword(answer.roomId, !pending.roomPasswordGbk.empty());
            }
            return;
        }
        DropPending(answer.roomId);
        if (refusal == roomentrytext::kLevelTooLow) {
            if (OnLevelBox) {
                OnLevelBox(answer.roomId);
            }
        } else {
            Message(roomentrytext::kCaption, refusal);
        }
        return;
    }
    // On success the exchange forgets the entry; its deadline is gone already.
    entries_.Drop(answer.roomId);
    if (IsOpen(answer.roomId)) {
        HideStatus();  // a repeated answer
        return;
    }
    OpenEnteredRoom(answer, pending);
}

void HallRooms::OpenEnteredRoom(const RoomEnterAnswer& answer,
                                const RoomEntryExchange::Entry& pending) {
    Status(roomentrytext::kInitialisingRoom);
    RoomEntry entry;
    entry.roomId = answer.roomId;
    entry.roomInfo = answer.roomInfo;
    entry.self = answer.self;
    entry.serverAddress = pending.serverAddress;
    entry.serverPort = pending.serverPort;

    OpenRoom room;
    room.roomId = answer.roomId;
    // The tab name is cut to kTabNameBytes (12).
    room.roomNameGbk = TruncateText(answer.roomInfo.roomName, kTabNameBytes);
    room.ownUserId = answer.self.UserID;
    openRooms_.push_back(room);

    // When the window could not open, the room is popped before RoomsChanged ever runs, so the
    // tabs never list it, and its panel is released.
    if (OnOpenRoom && !OnOpenRoom(entry)) {
        openRooms_.pop_back();
        if (OnReleaseRoom) {
            OnReleaseRoom(room.roomId);
        }
        HideStatus();
        return;
    }
    RoomsChanged();
    shownRoom_ = room.roomId;
    if (OnShowRoom) {
        OnShowRoom(room.roomId);
    }
    if (OnTitle) {
        OnTitle(RoomTitle(room.roomId, room.ownUserId));
    }
    HideStatus();
}

// Duplicate requests for one room are kept once. The close waits for the next tick, so the window
// is not released through OnReleaseRoom inside its own call.
void HallRooms::RoomClosed(std::int32_t roomId) {
    if (std::find(pendingCloses_.begin(), pendingCloses_.end(), roomId) == pendingCloses_.end()) {
        pendingCloses_.push_back(roomId);
    }
    if (!closeTimer_->IsActive()) {
        closeTimer_->Start(kCloseTimerMs);
    }
}

// The queue is taken whole before any close. Rooms already gone are skipped by IndexOf. A request
// made during these closes lands in the fresh queue and restarts the timer.
void HallRooms::CloseRoomTimerTimer() {
    std::vector<std::int32_t> closes;
    closes.swap(pendingCloses_);
    closeTimer_->Stop();
    for (const std::int32_t roomId : closes) {
        if (const auto index = IndexOf(roomId)) {
            CloseRoom(*index);
        }
    }
}

void HallRooms::CloseRoom(std::size_t index) {
    // The timer is stopped only when no close is queued, so a direct close does not cancel closes
    // still waiting.
    if (pendingCloses_.empty()) {
        closeTimer_->Stop();
    }
    if (index >= openRooms_.size()) {
        return;
    }
    const std::int32_t roomId = openRooms_[index].roomId;
    openRooms_.erase(openRooms_.begin() + static_cast<std::ptrdiff_t>(index));
    // A close asked for by the room's own window is done now.
    pendingCloses_.erase(std::remove(pendingCloses_.begin(), pendingCloses_.end(), roomId),
                         pendingCloses_.end());
    RoomsChanged();
    Status(roomentrytext::kClosingRoom);
    if (OnReleaseRoom) {
        OnReleaseRoom(roomId);
    }
    lastRoomClose_ = scheduler_.NowMs();
    if (shownRoom_ == roomId) {
        shownRoom_ = 0;
    }
    // After any close, the last room left in the list is shown, whichever room was in front
    // before; with none left, shownRoom_ is 0 only if the closed room was the shown one.
    if (!openRooms_.empty()) {
        const std::int32_t last = openRooms_.back().roomId;
        shownRoom_ = last;
        if (OnShowRoom) {
            OnShowRoom(last);
        }
    }
    HideStatus();
    // A PendingMessage is kept when the user answers Cancel, so it is asked again after the next
    // close.
    CloseAsks = true;
    if (!PendingMessage.empty()) {
        if (Ask(roomentrytext::kCaption, PendingMessage)) {
            PendingMessage.clear();
        }
    }
}

void HallRooms::ShowRoomTab(std::int32_t roomId) {
    const auto index = IndexOf(roomId);
    if (!index) {
        return;  // no open room for this tab
    }
    shownRoom_ = roomId;
    if (OnShowRoom) {
        OnShowRoom(roomId);
    }
    if (OnTitle) {
        OnTitle(RoomTitle(roomId, openRooms_[*index].ownUserId));
    }
}

void HallRooms::ShowHall() {
    shownRoom_ = 0;
    if (OnShowHall) {
        OnShowHall();
    }
    if (OnTitle) {
        OnTitle(HallTitle());
    }
}

// ForceClose wins over everything, and CloseAsks false refuses silently. If a room is in front,
// that room is closed instead of the window and false is returned; only with the hall page in
// front is the quit question asked.
bool HallRooms::CloseQuery() {
    if (ForceClose) {
        return true;
    }
    if (!CloseAsks) {
        return false;
    }
    if (shownRoom_ != 0) {
        if (const auto index = IndexOf(shownRoom_)) {
            CloseAsks = false;
            CloseRoom(*index);  // shows the last room left, if any
            if (OnTitle) {
                OnTitle(HallTitle());
            }
            return false;
        }
    }
    const std::string question = "您确定退出" + config_.ApplicationTitle.toStdString() + "吗？";
    return Ask(roomentrytext::kExitCaption, question);
}

bool HallRooms::IsOpen(std::int32_t roomId) const {
    return IndexOf(roomId).has_value();
}

std::optional<std::size_t> HallRooms::IndexOf(std::int32_t roomId) const {
    for (std::size_t i = 0; i < openRooms_.size(); ++i) {
        if (openRooms_[i].roomId == roomId) {
            return i;
        }
    }
    return std::nullopt;
}

// User number 0 is a guest and shows the guest label instead of a number.
std::string HallRooms::HallTitle() const {
    const std::string who =
        myUser_.UserID == 0 ? std::string("游客登录") : std::to_string(myUser_.UserID);
    return "房间大厅(" + who + ")";
}

// Example: title "T", room 12 and user 34 give "T  房间号:12  用户号:34".
std::string HallRooms::RoomTitle(std::int32_t roomId, std::int32_t userId) const {
    return config_.ApplicationTitle.toStdString() + roomentrytext::kRoomNumberLabel +
           std::to_string(roomId) + roomentrytext::kUserNumberLabel + std::to_string(userId);
}

void HallRooms::Show(std::int32_t roomId) {
    shownRoom_ = roomId;
    if (OnShowRoom) {
        OnShowRoom(roomId);
    }
}

void HallRooms::RoomsChanged() {
    if (OnOpenRoomsChanged) {
        OnOpenRoomsChanged(openRooms_);
    }
}

// Clears the three places where an entry lives: its deadline, the exchange entry and the hidden
// panel.
void HallRooms::DropPending(std::int32_t roomId) {
    answerDeadlines_.erase(roomId);
    entries_.Drop(roomId);
    if (OnDropPanel) {
        OnDropPanel(roomId);
    }
}

void HallRooms::Status(const char* text) {
    if (OnStatus) {
        OnStatus(text);
    }
}

void HallRooms::HideStatus() {
    if (OnHideStatus) {
        OnHideStatus();
    }
}

void HallRooms::Message(const std::string& caption, const std::string& text) {
    if (OnMessage) {
        OnMessage(caption, text);
    }
}

// With no handler the answer is Cancel, so EnterRoom closes no room and CloseQuery does not let
// the window close.
bool HallRooms::Ask(const std::string& caption, const std::string& text) {
    return OnAsk ? OnAsk(caption, text) : false;
}

}  // namespace zov
