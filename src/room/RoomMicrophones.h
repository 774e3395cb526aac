#pragma once
// RoomMicrophones: the microphones of one room. It asks for microphones
// (30001, 30021) after the window's own checks, pulls users on and off
// (30031, 30011), adds microphone time (30033), reorders the queue (30035),
// connects to private microphones one to one (20091, 20092, 21098, 21099),
// and mirrors what the room server decides (11107, 8033, 9014, 8000, 20122,
// 8011, 8035, 8034, 8098 and the answers) in the user model, the room's
// microphone places, system lines and the media seam (IMicrophoneMedia).
// Timer1 counts down the public holders' microphone time on the injected
// clock; it runs while a public panel shows a user. The paid private
// microphone (kind 5's fee records) belongs to the gifts code; asking for
// kind 5 needs its fee condition (AskFeeCondition).
// Main thread only.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Event.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicrophoneMedia.h"
#include "room/RoomContext.h"

namespace zov {

class RoomDispatcher;

// A viewer of the own private microphone.
struct MicViewer {
    std::int32_t userId = 0;
    std::string nickName;  // GBK, cleaned
};

// The answer to a panel's menu query (OnPopupMenu of a panel).
struct MicPanelMenuState {
    bool silenced = false;
    bool inMic = false;  // the user's microphone time counts (or a plain public holder)
};

class RoomMicrophones {
public:
    static constexpr int kTimerIntervalMs = 150;  // Timer1
    static constexpr int kTimerActMs = 200;       // it acts at most this often

    // mediaTicket gives the ticket the hall login returned (the sending
    // component logs in to the relay with it).
    RoomMicrophones(RoomContext& context, RoomDispatcher& dispatcher, IScheduler& scheduler,
                    std::function<std::int32_t()> mediaTicket);
    ~RoomMicrophones();

    // The seam; null means nothing is shown or sent (headless sessions).
    void SetMedia(IMicrophoneMedia* media) { media_ = media; }
    // Kind 5: the fee gift and quantity; false (or unset) sends nothing.
    std::function<bool(std::int16_t& gift, std::int16_t& quantity)> AskFeeCondition;

    // The room opened: Timer1 runs whenever a public panel shows a user.
    // Close: stops sending, closes floating panels, stops the timers.
    void Start();
    void Close();

    // Entry points of the room window.
    void zovControlReqMic(std::uint8_t state);  // the control bar's OnReqMic
    void LeaveMic();
    void zovControlMyVideoMng();  // "我的私麦"
    void OnAddCancelMic(std::int32_t userId);
    void OnAddMicTime(std::int32_t userId);
    void OnReqVideo(std::int32_t userId);
    // The queue tree's menu opened on (user, row); the caption of the chosen
    // item gives the direction.
    void RememberOrderTarget(std::int32_t userId, int row) {
        orderTarget_ = userId;
        orderRow_ = row;
    }
    void OnpopMicOrderEnvent(const QString& caption);
    // The user menu's "麦序调整" entry chosen for a user in any tree: the
    // target is that user at his current row of the queue tab (nothing is
    // sent when he is not queued), so a stale row from an earlier menu is
    // never used.
    void ReorderUser(std::int32_t userId, const QString& caption);
    void SendCmdSetMicOrder(std::uint8_t direction);
    // TfrmReqVideo's answer.
    void AnswerOneToOne(std::int32_t requesterId, const QString& nickName, bool accepted);
    // TfrmPriMicMng's "删除": the line's text up to its first space.
    void ForbidViewer(const QString& numberText);
    // A floating panel's close button; message 1480 follows asynchronously.
    void OnCloseVideo(std::int32_t userId);
    // Message 1480: frees the floating panel of userId.
    void ClosePanelMessage(std::int32_t userId);
    // A position's picture and sound switches.
    void SetPanelSwitches(int panel, bool picture, bool sound);
    // The room's send-audio switch.
    void SetSendAudio(bool on);
    MicPanelMenuState PanelMenuQuery(std::int32_t userId) const;

    // From presence: a holder listed on entry is shown; a panel's user left;
    // a user left the room for good.
    void ShowHolder(int panel, const TUserInfoUserMng& user);
    void StopShowing(int panel);
    void ForgetUser(std::int32_t userId);

    // Timer1 (public so tests can run it).
    void Timer1Timer();
    // Starts Timer1 when it sleeps (a public panel got a user).
    void WakeCountdown();

    // State.
    bool Sending() const { return sending_; }
    bool HasFloating(std::int32_t userId) const { return floating_.count(userId) != 0; }
    std::vector<std::int32_t> FloatingPanels() const;
    const std::vector<MicViewer>& Viewers() const { return viewers_; }
    bool IsViewer(std::int32_t userId) const;
    std::pair<bool, bool> PanelSwitches(int panel) const;
    bool SendAudio() const { return sendAudio_; }

    // Highlight this room's tab; true also flashes the main window.
    Event<bool> Attention;
    // A one-to-one request wants the owner's confirmation (TfrmReqVideo):
    // (requester, nickname). Once per requester until answered.
    Event<std::int32_t, const QString&> OneToOneAsked;
    // Show (or bring to the front) "私麦管理" with these lines.
    Event<const QStringList&> PrivateMicManager;
    Event<> ViewersChanged;
    // Microphone places, states or times changed (captions, the bar).
    Event<> MicsChanged;
    // What the records said, once handled (headless clients report them).
    Event<std::int32_t> RequestAnswered;          // 30002's result
    Event<const MicStateChange&> StateChanged;    // 8033 of a user in the room
    Event<const ForcedOffMic&> ForcedOff;         // 9014 of a user in the room
    Event<std::int32_t, std::int32_t> TimeAdded;  // 8034: (user, manager)
    Event<> QueueChanged;                         // the queue tab's rows changed

private:
    void HandleRequestAnswer(const Bytes& record);
    void HandleGranted(const Bytes& record);
    void HandleStateChange(const Bytes& record);
    void HandleForcedOff(const Bytes& record);
    void HandleHolderList(const Bytes& record);
    void HandleQueueList(const Bytes& record);
    void HandleOrderAdjusted(const Bytes& record);
    void HandleTimeAdded(const Bytes& record);
    void HandleResultAnswer(const Bytes& record);
    void HandleVideoClosed(const Bytes& record);
    void HandleOneToOneFailed(const Bytes& record);
    void HandleOneToOneArrived(const Bytes& record);
    void HandleOneToOneAnswered(const Bytes& record);
    void HandleOneToOneResult(const Bytes& record);
    void HandleViewerAdded(const Bytes& record);
    void HandleViewerRemoved(const Bytes& record);
    void HandleWatchForbidden(const Bytes& record);

    void Say(int number, int pane, const QString& text, const char* prefix = nullptr);
    QString NameOf(std::int32_t userId, const std::string& nickGbk) const;
    MicPanelRights PanelRights() const;
    MicPanelRights FloatingRights() const;
    MicPanelUser PanelUserOf(std::int32_t userId, const std::string& nickGbk, std::uint32_t relayIp,
                             std::uint16_t relayPort) const;
    void StopPanel(int panel);
    void StopSending();
    void OpenFloating(const MicPanelUser& owner, std::uint8_t type, bool local);
    // The synchronous close: stops the own sending first when the panel shows
    // the own user.
    void CloseFloatingNow(std::int32_t userId);
    void PostClose(std::int32_t userId);
    void AddViewer(std::int32_t userId, const std::string& nickGbk);
    bool RemoveViewer(std::int32_t userId);
    void RepaintTrees();

    RoomContext& context_;
    std::function<std::int32_t()> mediaTicket_;
    IMicrophoneMedia* media_ = nullptr;
    std::unique_ptr<ITimer> timer1_;
    std::unique_ptr<ITimer> postTimer_;
    std::vector<std::int32_t> posted_;               // message 1480 queue
    std::map<std::int32_t, std::uint8_t> floating_;  // user -> microphone type
    std::vector<MicViewer> viewers_;
    std::vector<std::int32_t> asking_;  // requesters whose confirmation is open
    std::array<std::pair<bool, bool>, RoomMicSeats::kPublicPanels> switches_{
        {{true, true}, {true, true}, {true, true}}};
    std::int32_t orderTarget_ = 0;
    int orderRow_ = -1;
    bool sending_ = false;
    bool sendAudio_ = false;  // off until the user allows it
    std::int64_t lastTimerAction_ = 0;
    bool started_ = false;
};

}  // namespace zov
