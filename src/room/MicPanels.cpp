/*
 * Implements TRoomMicUi, which sits between RoomMicrophones and the room window. It creates the
 * three public TzovVideoRecv panels and the control bar up front, plus a RoomMedia when a media
 * service exists; each IMicrophoneMedia call goes to RoomMedia, or straight to the panels as plain
 * views without one. RoomMedia calls back into the IMicPanelFactory half, so floating panels are
 * created and destroyed here and kept in floating_ by owner ID. Signals from RoomMicrophones open
 * the one-to-one dialogs and the viewer manager, and sending_ drives the sending mark on the own
 * panels.
 */
#include "room/MicPanels.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/av/PanelRules.h"
#include "media/devices/AVSetIni.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicControlRules.h"
#include "room/MicDialogs.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomLog.h"
#include "room/RoomMedia.h"
#include "room/RoomSession.h"
#include "room/ZovControl.h"

namespace zov {

// --- TRoomMicUi ----------------------------------------------------------------

TRoomMicUi::TRoomMicUi(RoomSession& session, IScheduler& scheduler, const QString& appPath,
                       QWidget* host, av::TMediaService* service,
                       std::function<std::int32_t()> mediaTicket)
    : session_(session),
      mic_(session.Microphones()),
      scheduler_(scheduler),
      appPath_(appPath),
      host_(host) {
    const QString pictures = appPath_ + QStringLiteral("Picture/");
    // Public panels get positions 0..2, type mt_PubMic and the host as parent; floating panels are
    // made later with position -1.
    for (int p = 0; p < 3; ++p) {
        auto* panel = new TzovVideoRecv(scheduler_, p, mt_PubMic, pictures, host_);
        WirePanel(panel);
        public_[static_cast<std::size_t>(p)] = panel;
    }
    // The bar has no parent until AddTo places it in the window's column.
    bar_ = new TzovControl;
    // Without a service, media_ stays null, and every IMicrophoneMedia method below falls back to
    // driving the panels directly.
    if (service != nullptr) {
        // The camera index of AVSet.ini is read at every grant.
        media_ = std::make_unique<RoomMedia>(*service, *this, std::move(mediaTicket),
                                             [] { return devices::ReadVideoDrvIndex(); });
        // With media, sending_ follows RoomMedia's report instead of being set by StartSending or
        // StopSending.
        media_->OnSendingChanged = [this](bool sending) {
            sending_ = sending;
            MarkSendingPanel();
        };
    }
    // Registers this object as the microphones' media sink; the destructor removes it first.
    mic_.SetMedia(this);

    // Each connection is kept in connections_ alongside the other members of this object.
    connections_.emplace_back(mic_.OneToOneAsked.Connect(
        [this](std::int32_t requester, const QString& nick) { AskOneToOne(requester, nick); }));
    connections_.emplace_back(mic_.PrivateMicManager.Connect(
        [this](const QStringList& lines) { ShowPrivateMicManager(lines); }));
    // The viewer list is refreshed only while the manager dialog is open.
    connections_.emplace_back(mic_.ViewersChanged.Connect([this] {
        if (priMicMng_) {
            priMicMng_->SetLines(ViewerLines());
        }
    }));
    connections_.emplace_back(mic_.Attention.Connect([this](bool flash) {
        if (OnAttention) {
            OnAttention(flash);
        }
    }));
    connections_.emplace_back(session_.OnMicRightsChanged.Connect(
        [this](std::int32_t micRights) { bar_->SetMicRight(micRights); }));
}

TRoomMicUi::~TRoomMicUi() {
    // Unregistered first so RoomMicrophones does not call into a half-destroyed object during the
    // rest of teardown.
    mic_.SetMedia(nullptr);
    // Links, sound and the own sending stop while the panels still exist.
    media_.reset();
    // Detach before delete: otherwise the dialog's destructor would answer no through OnAnswer,
    // erasing from asking_ during this loop and calling into mic_.
    for (auto& [requester, dialog] : asking_) {
        if (dialog) {
            dialog->Detach();
            delete dialog.data();
        }
    }
    if (priMicMng_) {
        // Cleared for the same reason, so deleting the manager cannot reach mic_.
        priMicMng_->OnDelete = nullptr;
        delete priMicMng_.data();
    }
}

void TRoomMicUi::AddTo(QVBoxLayout* column, QWidget* parent) {
    // The public panels lie over the column's free part (host children, so
    // they can be moved and zoomed over the window).
    column->addStretch(1);
    // The bar gets its parent only here, so it is not shown in the window before AddTo.
    bar_->setParent(parent);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
}

void TRoomMicUi::LayoutPublicPanels(const QRect& column) {
    for (std::size_t p = 0; p < public_.size(); ++p) {
        TzovVideoRecv* panel = public_[p];
        // The panel is laid out for its width first because PublicPanelHome uses the resulting
        // size.
        panel->LayoutFor(panel->width());
        homes_[p] = av::PublicPanelHome(static_cast<int>(p), column, panel->size());
        panel->setGeometry(homes_[p]);
        panel->show();
        panel->raise();  // over the window's later children when moved
    }
}

QRect TRoomMicUi::HomeOf(int position) const {
    // Out of range gives an invalid QRect, the same value a panel has before LayoutPublicPanels
    // runs.
    return position >= 0 && position < 3 ? homes_[static_cast<std::size_t>(position)] : QRect();
}

void TRoomMicUi::InitRoom() {
    // The handler is null while Setup runs and set again after it, so nothing Setup does can reach
    // mic_.
    bar_->OnReqMic = nullptr;
    bar_->Setup(session_.OwnUserId(), QString(), session_.OwnMicRights(),
                session_.RoomInfo().roomType, appPath_ + QStringLiteral("Picture/zovControl/"));
    bar_->SetDevices(ClientControlBarDevices(appPath_));
    bar_->OnReqMic = [this](std::uint8_t kind) { mic_.zovControlReqMic(kind); };
    bar_->OnMySelfMic = [this] { mic_.zovControlMyVideoMng(); };
    bar_->OnEnableAudio = [this](bool on) { mic_.SetSendAudio(on); };
    // Syncs the microphones' send-audio state with the bar's starting value.
    mic_.SetSendAudio(bar_->EnableAudio());  // both start off
}

// The starting set in the header holds selectUse, AddCancelMic and AddMicTime; the window adds or
// removes its own items here.
void TRoomMicUi::SetActionAvailable(SubMenuEnum item, bool available) {
    if (available) {
        available_.insert(item);
    } else {
        available_.erase(item);
    }
}

void TRoomMicUi::WirePanel(TzovVideoRecv* panel) {
    panel->OnPopupMenu = [this](std::int32_t userId) { return mic_.PanelMenuQuery(userId); };
    panel->AvailableItems = [this] { return available_; };
    panel->OnMenuItem = [this](std::int32_t userId, SubMenuEnum item) {
        // AddCancelMic and AddMicTime are carried out by mic_; every other item goes to the window
        // through OnMenuAction.
        switch (item) {
            case SubMenuEnum::AddCancelMic:
                mic_.OnAddCancelMic(userId);
                break;
            case SubMenuEnum::AddMicTime:
                mic_.OnAddMicTime(userId);
                break;
            default:
                if (OnMenuAction) {
                    OnMenuAction(userId, item);
                }
                break;
        }
    };
    panel->OnCloseVideo = [this](TzovVideoRecv*, std::int32_t userId) {
        mic_.OnCloseVideo(userId);
    };
    // Only a public panel that already has a valid home is moved back; floating panels never
    // match.
    panel->OnHomeVideo = [this](TzovVideoRecv* shown) {
        for (std::size_t p = 0; p < public_.size(); ++p) {
            if (public_[p] == shown && homes_[p].isValid()) {
                shown->setGeometry(homes_[p]);
            }
        }
    };
    panel->OnVideoSwitch = [this](TzovVideoRecv* shown, bool on) {
        // Floating panels have position -1, so their switches never reach mic_.
        const int p = shown->MicPosition();
        if (p >= 0) {
            // Only the picture switch changes; the remembered sound switch is passed back
            // unchanged.
            mic_.SetPanelSwitches(p, on, mic_.PanelSwitches(p).second);
        }
    };
    panel->OnAudioSwitch = [this](TzovVideoRecv* shown, bool on) {
        const int p = shown->MicPosition();
        if (p >= 0) {
            mic_.SetPanelSwitches(p, mic_.PanelSwitches(p).first, on);
        }
    };
}

TzovVideoRecv* TRoomMicUi::Panel(int position) const {
    return position >= 0 && position < 3 ? public_[static_cast<std::size_t>(position)] : nullptr;
}

TzovVideoRecv* TRoomMicUi::FloatingPanel(std::int32_t userId) const {
    const auto it = floating_.find(userId);
    return it == floating_.end() ? nullptr : it->second.data();
}

std::vector<TzovVideoRecv*> TRoomMicUi::FloatingPanels() const {
    std::vector<TzovVideoRecv*> panels;
    for (const auto& [userId, panel] : floating_) {
        if (panel) {
            panels.push_back(panel.data());
        }
    }
    return panels;
}

TfrmReqVideo* TRoomMicUi::ReqVideoDialog(std::int32_t requesterId) const {
    const auto it = asking_.find(requesterId);
    return it == asking_.end() ? nullptr : it->second.data();
}

IMicPanelView& TRoomMicUi::PublicPanel(int position) {
    // Clamped so any value gives a panel: 5 gives panel 2 and -1 gives panel 0.
    return *public_[static_cast<std::size_t>(std::clamp(position, 0, 2))];
}

IMicPanelView* TRoomMicUi::CreateFloating(const MicPanelUser& owner, std::uint8_t micType, int n) {
    // One floating panel per owner: an old one left in the map is freed before the new one
    // replaces it.
    if (TzovVideoRecv* open = FloatingPanel(owner.userId)) {
        DestroyFloating(open);  // the glue closed it already; a new one takes its place
    }
    auto* panel =
        new TzovVideoRecv(scheduler_, -1, micType, appPath_ + QStringLiteral("Picture/"), host_);
    WirePanel(panel);
    const QPoint origin = FloatingOrigin ? FloatingOrigin() : QPoint();
    // Asked for 170 x 164; the panel takes the smallest size of its layout.
    panel->setGeometry(av::FloatingPanelRect(n, origin.x(), origin.y()));
    panel->show();
    panel->raise();
    // Keyed by owner, which is how FloatingPanel and CloseFloating find the panel again.
    floating_[owner.userId] = panel;
    return panel;
}

void TRoomMicUi::DestroyFloating(IMicPanelView* view) {
    // The map is keyed by user, so the panel is found by a linear search over its values.
    for (auto it = floating_.begin(); it != floating_.end(); ++it) {
        TzovVideoRecv* panel = it->second.data();
        if (panel != nullptr && static_cast<IMicPanelView*>(panel) == view) {
            // Possibly inside the panel's own event: freed once it returns.
            panel->hide();
            // deleteLater frees the panel after the current event returns, and the map entry is
            // removed at once, so it is never handed out again.
            panel->deleteLater();
            floating_.erase(it);
            return;
        }
    }
}

void TRoomMicUi::ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) {
    if (media_) {
        media_->ShowUser(panel, user, rights);
    } else if (TzovVideoRecv* shown = Panel(panel)) {
        shown->StartView(user, false, rights);
    }
}

void TRoomMicUi::ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) {
    if (media_) {
        media_->ShowLocalUser(panel, self, rights);
    } else if (TzovVideoRecv* shown = Panel(panel)) {
        shown->StartView(self, true, {});
    }
    // Marked after the panel starts, because the mark needs the panel's Local flag and user ID.
    MarkSendingPanel();
}

void TRoomMicUi::StopPanel(int panel) {
    if (media_) {
        media_->StopPanel(panel);
    } else if (TzovVideoRecv* shown = Panel(panel)) {
        shown->StopView();
    }
}

void TRoomMicUi::ApplySwitches(int panel, bool picture, bool sound) {
    if (media_) {
        media_->ApplySwitches(panel, picture, sound);
    } else if (TzovVideoRecv* shown = Panel(panel)) {
        shown->ShowSwitches(picture, sound);
    }
}

void TRoomMicUi::SetMicCanUser(int panel, std::int64_t remainingMs) {
    if (media_) {
        media_->SetMicCanUser(panel, remainingMs);
    } else if (TzovVideoRecv* shown = Panel(panel)) {
        shown->SetMicCanUser(remainingMs);
    }
}

void TRoomMicUi::StartSending(const MicSendSettings& settings) {
    // Logs the relay address before starting, in both the media and no-media paths.
    qCInfo(lcRoom).noquote() << "sending to"
                             << QString::fromStdString(MicrophoneMediaLog::Relay(
                                    settings.relayIp, settings.relayPort));
    if (media_) {
        media_->StartSending(settings);  // OnSendingChanged marks the panel
    } else {
        // Without RoomMedia no report comes back, so the flag is set here directly.
        sending_ = true;
        MarkSendingPanel();
    }
}

void TRoomMicUi::StopSending() {
    if (media_) {
        media_->StopSending();
    } else {
        sending_ = false;
        MarkSendingPanel();
    }
}

// Without media there is no sound to switch, so the call is dropped.
void TRoomMicUi::SetSendAudio(bool on) {
    if (media_) {
        media_->SetSendAudio(on);
    }
}

void TRoomMicUi::MarkSendingPanel() {
    const std::int32_t own = session_.OwnUserId();
    for (TzovVideoRecv* panel : public_) {
        // A public panel gets the mark only when it is local and shows the own user ID.
        panel->SetSending(sending_ && panel->Local() && panel->UserID() == own);
    }
    for (TzovVideoRecv* panel : FloatingPanels()) {
        // Floating panels are marked by Local alone, with no user check.
        panel->SetSending(sending_ && panel->Local());
    }
}

void TRoomMicUi::OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                              const MicPanelRights& rights) {
    if (media_) {
        media_->OpenFloating(owner, micType, local, rights);
    } else if (FloatingPanel(owner.userId) == nullptr) {
        const int n = static_cast<int>(FloatingPanels().size());
        if (IMicPanelView* view = CreateFloating(owner, micType, n)) {
            view->StartView(owner, local, rights);
        }
    }
    MarkSendingPanel();
}

void TRoomMicUi::CloseFloating(std::int32_t userId) {
    if (media_) {
        media_->CloseFloating(userId);
    } else if (TzovVideoRecv* panel = FloatingPanel(userId)) {
        panel->StopView();
        DestroyFloating(panel);
    }
    // Drops whatever entry is left for the user, whichever path closed the panel.
    floating_.erase(userId);
}

void TRoomMicUi::AskOneToOne(std::int32_t requester, const QString& nickName) {
    // At most one dialog per requester: a repeat request just raises the open one.
    if (TfrmReqVideo* open = ReqVideoDialog(requester)) {
        open->raise();
        return;
    }
    auto* dialog = new TfrmReqVideo;
    // The entry is erased before answering, so a new request from the same user can open a new
    // dialog.
    dialog->OnAnswer = [this](std::int32_t userId, const QString& nick, bool accepted) {
        asking_.erase(userId);
        mic_.AnswerOneToOne(userId, nick, accepted);
    };
    asking_[requester] = dialog;
    dialog->Ask(requester, nickName);
}

QStringList TRoomMicUi::ViewerLines() const {
    QStringList lines;
    for (const MicViewer& viewer : mic_.Viewers()) {
        // Each line is "ID nickname"; TfrmPriMicMng's delete splits at the first space to pass the
        // ID text to ForbidViewer.
        lines << QString::number(viewer.userId) + u' ' + GbkToUnicode(viewer.nickName);
    }
    return lines;
}

void TRoomMicUi::ShowPrivateMicManager(const QStringList& lines) {
    if (!priMicMng_) {
        // The manager is created once and reused; because it deletes itself on close, the QPointer
        // turns null and the next call builds a new one.
        priMicMng_ = new TfrmPriMicMng;
        priMicMng_->OnDelete = [this](const QString& number) { mic_.ForbidViewer(number); };
    }
    priMicMng_->SetLines(lines);
    priMicMng_->show();
    priMicMng_->raise();
    priMicMng_->activateWindow();
}

}  // namespace zov
