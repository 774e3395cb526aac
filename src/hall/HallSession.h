#pragma once
// HallSession: the client's connection to a hall server. It searches for a
// hall server that answers (10008/10009), logs in (11000/11001), keeps the
// login alive (10021/10022), obeys the server's restart command (11003) for
// the own number, gives up after 300 seconds without a keep-alive answer and
// logs out (11002) when closed. The hall window (TfrmRoomHall) and zovbot
// drive it and show what it reports through the On... events.
//
// Timers (all through the injected scheduler, main thread):
//   drain      from Start: hands the queued records over one at a time, at
//             least 100 ms apart, and sleeps while none waits (RecordDrain);
//   connect   3000 ms, on from StartSearch: three rounds of 10008 to every
//             hall server (the first at once), then the search time-out
//             ("连接超时！"); RetrySearch starts three more rounds;
//   keep-alive 30000 ms, on from Start: 10021 while connected and the user
//             number is not 0, then the silence check.
//
// Threads: HandlePacket runs on the link's receive thread; it only deciphers,
// checks and queues (RecordQueue). Everything else is main-thread only.
//
// Sender checks: a 10009 counts only from a configured hall server at the
// hall port; once connected, records are taken only from HallIP:HallPort (and
// from an address added with AcceptFrom, e.g. the room server of an entry).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "protocol/HallRecords.h"
#include "transport/ControlLink.h"
#include "transport/RecordDrain.h"

namespace zov {

class TEncrypt;
class TzovChatCFG;
struct TRoomSelfInfo;

// Texts of the status panel and of the messages the hall shows (UTF-8).
namespace halltext {
inline constexpr const char* kPreparing = "准备初始化大厅";
inline constexpr const char* kSearching = "获取服务器信息中";
inline constexpr const char* kAnswered = "得到应答，与服务器建立连接";
inline constexpr const char* kInitialisingPage = "正在初始化大厅页面 ";
inline constexpr const char* kLoggedIn = "登录大厅成功";
inline constexpr const char* kConnectTimeout = "连接超时！";
inline constexpr const char* kSilenceTimeout = "您因为网络连接超时而退出房间";
inline constexpr const char* kCaption = "提示";
}  // namespace halltext

class HallSession {
public:
    static constexpr int kDrainIntervalMs = 100;
    static constexpr int kConnectIntervalMs = 3000;
    static constexpr int kKeepAliveIntervalMs = 30000;
    static constexpr std::int64_t kSilenceLimitMs = 300000;
    static constexpr int kSearchRounds = 3;
    static constexpr std::size_t kNickNameWidth = 30;
    static constexpr std::size_t kErrorTextWidth = 50;

    enum class State {
        Idle,       // not started
        Searching,  // started; no server has answered yet (or the search timed out)
        Connected,  // a server answered 10009; the login is on its way
        LoggedIn,   // 11001 without error text
        Closed,     // refused, silence time-out, restart or Close
    };

    // The session reads the hall servers, ports, HallURLID, RememberPwd and
    // PlainPwd from config, fills the own-user record and the session values
    // of config (MediaTicket, FilterWords, RoomPicURL) from the login answer.
    // A null link means the real one (a TPackUdp on a system-chosen port).
    HallSession(IScheduler& scheduler, TEncrypt& encrypt, TzovChatCFG& config,
                TRoomSelfInfo& myUser, std::unique_ptr<IControlLink> link = nullptr);
    ~HallSession();  // Close()
    HallSession(const HallSession&) = delete;
    HallSession& operator=(const HallSession&) = delete;

    // The window's creation: opens the link (TUDPException when it cannot),
    // starts the drain and keep-alive timers, HallIP := the first hall server.
    void Start();
    // Showing the window: the first round of 10008 leaves at once and the
    // connect timer starts; the search times out 9 s later.
    void StartSearch();
    // After a search time-out: search again (the user's 重试). False when a
    // search is running or a server answered already.
    bool RetrySearch();
    // The window's destruction: 11002 when connected, then the link closes,
    // the timers stop and queued records are dropped. Idempotent.
    void Close();

    // Timer bodies (public so a scheduler or a test can run them).
    void ConnectTimerTimer();
    void KeepAliveTimerTimer();

    // Receive path (link's receive thread).
    void HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length);

    // Enciphers a copy of the record and sends it (every hall sender uses it).
    bool SendToHall(std::uint32_t address, std::uint16_t port, const Bytes& record);
    // Also take records from this sender once connected (room server of an
    // entry: its 20011 answers).
    void AcceptFrom(std::uint32_t address, std::uint16_t port);

    State state() const { return state_; }
    bool Connected() const { return connected_; }
    std::uint32_t HallIP() const { return hallIp_; }
    std::uint16_t HallPort() const { return hallPort_; }
    std::int32_t LoginKey() const { return loginKey_; }
    std::int64_t LastKeepAlive() const { return lastKeepAlive_; }
    // The hall page address of the last successful login (GBK bytes of the
    // answer, trimmed), empty before.
    const std::string& HallPageBase() const { return hallPageBase_; }
    std::size_t QueuedCount() const { return drain_.Size(); }
    // The local port of the link while open (0 for a scripted link).
    std::uint16_t LocalPort() const;

    // Events (main thread).
    std::function<void(const std::string& statusUtf8)> OnStatus;
    std::function<void(std::uint32_t address, std::uint16_t port)> OnConnected;
    // The login answer as adopted (MyUser and config are filled already).
    std::function<void(const HallLoginAnswer& answer)> OnLoggedIn;
    // The server's error text, cleaned and trimmed (GBK). The session is
    // closed; the window shows the text and closes.
    std::function<void(const std::string& errorGbk)> OnLoginRefused;
    // Three rounds without an answer; the session stays open, unconnected
    // (RetrySearch searches again).
    std::function<void()> OnSearchTimeout;
    std::function<void()> OnKeepAliveSent;
    std::function<void(std::uint32_t peerIp, std::uint16_t peerPort)> OnKeepAliveAnswer;
    // More than 300 s without a keep-alive answer; the session is closed.
    std::function<void()> OnSilenceTimeout;
    // 11003 for the own number; the session is closed (without logout).
    std::function<void()> OnRestart;
    // After a login with a number other than 0: remember the number and the
    // password (PlainPwd when RememberPwd is set, else empty = forget).
    std::function<void(std::int32_t userId, const std::string& passwordGbk)> OnRememberLogin;
    // Hall records this class does not handle itself (19022, 20008, 20011),
    // from an accepted sender.
    std::function<void(const QueuedRecord& record)> OnOtherRecord;

private:
    void Dispatch(const QueuedRecord& queued);
    bool FromAcceptedSender(const QueuedRecord& queued) const;
    void OnServerInfoAnswer(const QueuedRecord& queued);
    void OnLoginAnswer(const QueuedRecord& queued);
    void OnKeepAliveRecord(const QueuedRecord& queued);
    void OnRestartRecord(const QueuedRecord& queued);
    void SendLogin();
    void SetStatus(const char* textUtf8);
    void Shutdown(bool logout);

    IScheduler& scheduler_;
    TEncrypt& encrypt_;
    TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    std::unique_ptr<IControlLink> link_;
    RecordDrain drain_;

    std::unique_ptr<ITimer> connectTimer_;
    std::unique_ptr<ITimer> keepAliveTimer_;
    int connectAttempts_ = 0;

    State state_ = State::Idle;
    bool connected_ = false;
    bool linkOpen_ = false;
    std::uint32_t hallIp_ = 0;
    std::uint16_t hallPort_ = 0;
    std::int32_t loginKey_ = 0;
    std::int32_t loginUserId_ = 0;  // the number the login was sent with
    std::int64_t lastKeepAlive_ = 0;
    std::string hallPageBase_;
    std::set<std::pair<std::uint32_t, std::uint16_t>> extraSenders_;
};

// The hall page address: the trimmed base address followed by "?UserID=",
// the number, "&password=", the digest, "&IsHide=" and 1 when bit 5 of the
// rights is set, else 0. Empty when the base is not an http or https address
// (the digest must never go to a local file or another scheme).
std::string BuildHallPageAddress(const std::string& baseGbk, std::int32_t userId,
                                 const std::string& passwordDigest, std::int32_t rights);

}  // namespace zov
