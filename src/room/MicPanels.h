#pragma once
// TRoomMicUi: the room window's side of the microphones. It makes the
// audio/video panels (TzovVideoRecv: the three public ones PubPanel0..2 and
// the floating panels of private microphones) for the room's media glue
// (RoomMedia, which it owns and hands every IMicrophoneMedia call to),
// adds what only the window shows (the sending mark on the own panel),
// places the panels (public ones in the left column with their home
// rectangles, floating ones over the chat), owns the control bar
// (TzovControl), the one-to-one dialogs (TfrmReqVideo) and "私麦管理"
// (TfrmPriMicMng), and wires all of them to the room's RoomMicrophones.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/Event.h"
#include "room/MicDialogs.h"
#include "room/MicPanelView.h"
#include "room/MicrophoneMedia.h"
#include "room/RoomMicrophones.h"
#include "room/UserTreeMenu.h"
#include "room/ZovVideoRecv.h"

class QVBoxLayout;
class QWidget;

namespace zov {

class IScheduler;
class RoomMedia;
class RoomSession;
class TzovControl;

namespace av {
class TMediaService;
}

class TRoomMicUi final : public QObject, public IMicrophoneMedia, public IMicPanelFactory {
    Q_OBJECT
public:
    // appPath: the installation folder (ends with '/'). host: the room
    // window, which the panels live on (they move and size inside it).
    // service: the process-wide media service (devices, play-out); without
    // one the panels show who holds a place, without picture or sound.
    // mediaTicket: the hall login's ticket, read when a link starts.
    TRoomMicUi(RoomSession& session, IScheduler& scheduler, const QString& appPath, QWidget* host,
               av::TMediaService* service, std::function<std::int32_t()> mediaTicket);
    ~TRoomMicUi() override;

    // Puts the control bar at the foot of the window's media column.
    void AddTo(QVBoxLayout* column, QWidget* parent);
    // After the room is known: the control bar's user, rights and room type.
    void InitRoom();
    // Places the public panels in the media column (host coordinates) at
    // their size and remembers those rectangles as their homes.
    void LayoutPublicPanels(const QRect& column);
    QRect HomeOf(int position) const;
    // Where the first floating panel goes, in the host's coordinates.
    std::function<QPoint()> FloatingOrigin;
    // Items of the panels' user menu the window carries out (selectUse,
    // dispInfo, ForbidChatMenu, smeDropUser ...), by OnMenuAction.
    void SetActionAvailable(SubMenuEnum item, bool available);
    std::function<void(std::int32_t userId, SubMenuEnum item)> OnMenuAction;
    // The microphones want attention: highlight the tab, flash when true.
    std::function<void(bool flash)> OnAttention;

    TzovVideoRecv* Panel(int position) const;
    TzovVideoRecv* FloatingPanel(std::int32_t userId) const;
    std::vector<TzovVideoRecv*> FloatingPanels() const;
    TzovControl* ControlBar() const { return bar_; }
    TfrmReqVideo* ReqVideoDialog(std::int32_t requesterId) const;
    TfrmPriMicMng* PriMicDialog() const { return priMicMng_.data(); }
    bool Sending() const { return sending_; }
    // The room's media glue (null without a media service).
    RoomMedia* Media() const { return media_.get(); }

    // IMicPanelFactory.
    IMicPanelView& PublicPanel(int position) override;
    IMicPanelView* CreateFloating(const MicPanelUser& owner, std::uint8_t micType, int n) override;
    void DestroyFloating(IMicPanelView* view) override;

    // IMicrophoneMedia.
    void ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) override;
    void ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) override;
    void StopPanel(int panel) override;
    void ApplySwitches(int panel, bool picture, bool sound) override;
    void SetMicCanUser(int panel, std::int64_t remainingMs) override;
    void StartSending(const MicSendSettings& settings) override;
    void StopSending() override;
    void SetSendAudio(bool on) override;
    void OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                      const MicPanelRights& rights) override;
    void CloseFloating(std::int32_t userId) override;

private:
    void WirePanel(TzovVideoRecv* panel);
    void AskOneToOne(std::int32_t requesterId, const QString& nickName);
    void ShowPrivateMicManager(const QStringList& lines);
    QStringList ViewerLines() const;
    void MarkSendingPanel();

    RoomSession& session_;
    RoomMicrophones& mic_;
    IScheduler& scheduler_;
    QString appPath_;
    QWidget* host_;
    std::unique_ptr<RoomMedia> media_;  // goes before the panels it drives
    std::array<TzovVideoRecv*, 3> public_{};
    std::array<QRect, 3> homes_{};
    std::map<std::int32_t, QPointer<TzovVideoRecv>> floating_;
    TzovControl* bar_ = nullptr;
    std::map<std::int32_t, QPointer<TfrmReqVideo>> asking_;
    QPointer<TfrmPriMicMng> priMicMng_;
    std::set<SubMenuEnum> available_{SubMenuEnum::selectUse, SubMenuEnum::AddCancelMic,
                                     SubMenuEnum::AddMicTime};
    bool sending_ = false;
    std::vector<ScopedConnection> connections_;
};

}  // namespace zov
