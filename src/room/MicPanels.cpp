#include "room/MicPanels.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicControlRules.h"
#include "room/MicDialogs.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomLog.h"
#include "room/RoomSession.h"
#include "room/ZovControl.h"
#include "session/SetSkin.h"

namespace zov {
namespace {

constexpr int kBarHeight = 21;
constexpr int kCaptionHeight = 20;
constexpr int kIconSize = 18;
constexpr int kFloatingStep = 20;

// A button with the panel's icon n, or plain text when the icon is missing.
QToolButton* IconButton(QWidget* parent, const QString& name, const QString& pictureFolder, int n,
                        const QString& text, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    const QString icon = pictureFolder + QStringLiteral("Resource/VideoRecv/%1.ico").arg(n);
    if (QFile::exists(icon)) {
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

}  // namespace

// --- TMicPanel -----------------------------------------------------------------

TMicPanel::TMicPanel(int position, std::uint8_t micType, const QString& pictureFolder,
                     QWidget* parent)
    : QFrame(parent), position_(position), micType_(micType) {
    setObjectName(position >= 0 ? QStringLiteral("PubPanel%1").arg(position)
                                : QStringLiteral("PriPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(5, 0, 0, 0);
    caption_ = new QLabel(IdlePanelCaption(), this);
    caption_->setObjectName(QStringLiteral("Caption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFixedHeight(kCaptionHeight);
    top->addWidget(caption_, 1);
    const bool home = micType_ == mt_NotInMic || micType_ == mt_PubMic;
    btnClose_ = IconButton(this, QStringLiteral("btnClose"), pictureFolder, 2,
                           home ? QStringLiteral("返回") : QStringLiteral("关闭"),
                           home ? QStringLiteral("返回原位") : QStringLiteral("关闭视频"));
    connect(btnClose_, &QToolButton::clicked, this, [this] { CloseClicked(); });
    top->addWidget(btnClose_);
    column->addLayout(top);

    // Where the picture goes once the audio/video panels exist: who holds
    // the place, in words.
    body_ = new QLabel(this);
    body_->setObjectName(QStringLiteral("VideoArea"));
    body_->setTextFormat(Qt::PlainText);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    body_->setFrameShape(QFrame::Panel);
    body_->setFrameShadow(QFrame::Sunken);
    column->addWidget(body_, 1);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    btnPicture_ = IconButton(bar, QStringLiteral("btnVideoSwitch"), pictureFolder, 5,
                             QStringLiteral("画面"), QStringLiteral("允许音视频"));
    btnSound_ = IconButton(bar, QStringLiteral("btnAudioSwitch"), pictureFolder, 7,
                           QStringLiteral("声音"), QStringLiteral("允许音频"));
    connect(btnPicture_, &QToolButton::clicked, this, [this] {
        if (local_) {
            return;  // the local picture has no switch
        }
        pictureOn_ = !pictureOn_;
        ShowSwitches();
        if (OnVideoSwitch) {
            OnVideoSwitch(this, pictureOn_);
        }
    });
    connect(btnSound_, &QToolButton::clicked, this, [this] {
        soundOn_ = !soundOn_;
        ShowSwitches();
        if (OnAudioSwitch) {
            OnAudioSwitch(this, soundOn_);
        }
    });
    row->addWidget(btnPicture_);
    row->addWidget(btnSound_);
    row->addStretch(1);
    btnMenu_ = IconButton(bar, QStringLiteral("btnUserMenu"), pictureFolder, 12,
                          QStringLiteral("菜单"), QStringLiteral("用户菜单"));
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PanelUserMenu"));
    connect(btnMenu_, &QToolButton::clicked, this, [this] {
        if (PrepareUserMenu()) {
            menu_->popup(btnMenu_->mapToGlobal(btnMenu_->rect().center()));
        }
    });
    row->addWidget(btnMenu_);
    column->addWidget(bar);
    if (position_ < 0) {
        setFixedSize(kFloatingWidth, kFloatingHeight);
    }
    Stop();
}

void TMicPanel::Start(const MicPanelUser& user, bool local, const MicPanelRights& rights) {
    userId_ = user.userId;
    nickName_ = user.nickName;
    local_ = local;
    rights_ = rights;
    pictureOn_ = true;
    micCanUser_ = -1;
    caption_->setText(MicPanelCaption(nickName_, micCanUser_));
    ShowSwitches();
    ShowBody();
}

void TMicPanel::Stop() {
    pictureOn_ = false;
    userId_ = 0;
    nickName_.clear();
    local_ = false;
    sending_ = false;
    rights_ = {};
    micCanUser_ = -1;
    if (micType_ != mt_PubMic) {
        micType_ = mt_NotInMic;
    }
    menu_->hide();
    menu_->clear();
    caption_->setText(IdlePanelCaption());
    ShowSwitches();
    ShowBody();
}

void TMicPanel::SetMicCanUser(std::int64_t remainingMs) {
    micCanUser_ = remainingMs;
    if (userId_ != 0) {
        caption_->setText(MicPanelCaption(nickName_, micCanUser_));
    }
}

void TMicPanel::SetSwitches(bool picture, bool sound) {
    if (!local_) {
        pictureOn_ = picture;
    }
    soundOn_ = sound;
    ShowSwitches();
}

void TMicPanel::SetSending(bool sending) {
    sending_ = sending;
    ShowBody();
}

QString TMicPanel::Caption() const {
    return caption_->text();
}

QString TMicPanel::BodyText() const {
    return body_->text();
}

void TMicPanel::ShowSwitches() {
    const bool shown = userId_ != 0;
    btnPicture_->setEnabled(shown && !local_);
    btnSound_->setEnabled(shown);
    btnPicture_->setToolTip(pictureOn_ ? QStringLiteral("禁止音视频")
                                       : QStringLiteral("允许音视频"));
    btnSound_->setToolTip(soundOn_ ? QStringLiteral("禁止音频") : QStringLiteral("允许音频"));
    btnPicture_->setCheckable(true);
    btnSound_->setCheckable(true);
    btnPicture_->setChecked(shown && pictureOn_);
    btnSound_->setChecked(shown && soundOn_);
    btnMenu_->setEnabled(shown && !local_ && pictureOn_);
}

void TMicPanel::ShowBody() {
    if (userId_ == 0) {
        body_->clear();
        return;
    }
    QString text = nickName_ + u'\n' + QString::number(userId_);
    if (local_) {
        text += QStringLiteral("\n(本人)");
    }
    if (sending_) {
        text += QStringLiteral("\n正在发送");
    }
    body_->setText(text);
}

bool TMicPanel::PrepareUserMenu() {
    menu_->clear();
    if (userId_ == 0 || local_ || !pictureOn_) {
        return false;
    }
    PanelMenuInput input;
    input.rights = rights_;
    if (OnPopupMenu) {
        input.state = OnPopupMenu(userId_);
    }
    if (AvailableItems) {
        input.available = AvailableItems();
    }
    const std::int32_t userId = userId_;
    for (const UserMenuItem& item : BuildPanelMenu(input)) {
        if (item.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.caption);
        action->setVisible(item.visible);
        action->setEnabled(item.enabled);
        const SubMenuEnum id = item.id;
        connect(action, &QAction::triggered, this, [this, userId, id] {
            if (OnMenuItem) {
                OnMenuItem(userId, id);
            }
        });
    }
    return true;
}

void TMicPanel::CloseClicked() {
    if (micType_ == mt_PubMic) {
        if (OnHomeVideo) {
            OnHomeVideo(this);
        }
    } else if (OnCloseVideo) {
        OnCloseVideo(this, userId_);
    } else {
        Stop();
    }
    if (userId_ != 0) {
        SetMicCanUser(-1);
    }
}

void TMicPanel::mousePressEvent(QMouseEvent* event) {
    raise();
    dragOffset_ = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void TMicPanel::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && parentWidget() != nullptr) {
        move(mapToParent(event->position().toPoint()) - dragOffset_);
    }
    QFrame::mouseMoveEvent(event);
}

// --- TRoomMicUi ----------------------------------------------------------------

TRoomMicUi::TRoomMicUi(RoomSession& session, const QString& appPath, QWidget* floatingHost)
    : session_(session),
      mic_(session.Microphones()),
      appPath_(appPath),
      floatingHost_(floatingHost) {
    const QString pictures = appPath_ + QStringLiteral("Picture/");
    for (int p = 0; p < 3; ++p) {
        auto* panel = new TMicPanel(p, mt_PubMic, pictures);
        WirePanel(panel);
        public_[static_cast<std::size_t>(p)] = panel;
    }
    bar_ = new TzovControl;
    mic_.SetMedia(this);

    connections_.emplace_back(mic_.OneToOneAsked.Connect(
        [this](std::int32_t requester, const QString& nick) { AskOneToOne(requester, nick); }));
    connections_.emplace_back(mic_.PrivateMicManager.Connect(
        [this](const QStringList& lines) { ShowPrivateMicManager(lines); }));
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
    mic_.SetMedia(nullptr);
    for (auto& [requester, dialog] : asking_) {
        if (dialog) {
            dialog->Detach();
            delete dialog.data();
        }
    }
    if (priMicMng_) {
        priMicMng_->OnDelete = nullptr;
        delete priMicMng_.data();
    }
}

void TRoomMicUi::AddTo(QVBoxLayout* column, QWidget* parent) {
    for (TMicPanel* panel : public_) {
        panel->setParent(parent);
        column->addWidget(panel, 1);
    }
    bar_->setParent(parent);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
}

void TRoomMicUi::InitRoom() {
    bar_->OnReqMic = nullptr;
    bar_->Setup(session_.OwnUserId(), QString(), session_.OwnMicRights(),
                session_.RoomInfo().roomType, appPath_ + QStringLiteral("Picture/zovControl/"));
    bar_->SetDevices(ClientControlBarDevices(appPath_));
    bar_->OnReqMic = [this](std::uint8_t kind) { mic_.zovControlReqMic(kind); };
    bar_->OnMySelfMic = [this] { mic_.zovControlMyVideoMng(); };
    bar_->OnEnableAudio = [this](bool on) { mic_.SetSendAudio(on); };
    mic_.SetSendAudio(bar_->EnableAudio());  // both start off
}

void TRoomMicUi::SetActionAvailable(SubMenuEnum item, bool available) {
    if (available) {
        available_.insert(item);
    } else {
        available_.erase(item);
    }
}

void TRoomMicUi::WirePanel(TMicPanel* panel) {
    panel->OnPopupMenu = [this](std::int32_t userId) { return mic_.PanelMenuQuery(userId); };
    panel->AvailableItems = [this] { return available_; };
    panel->OnMenuItem = [this](std::int32_t userId, SubMenuEnum item) {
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
    panel->OnCloseVideo = [this](TMicPanel*, std::int32_t userId) { mic_.OnCloseVideo(userId); };
    panel->OnHomeVideo = [](TMicPanel* shown) {
        // A public panel's home is its place in the media column.
        if (QWidget* column = shown->parentWidget(); column && column->layout()) {
            column->layout()->invalidate();
            column->layout()->activate();
        }
    };
    panel->OnVideoSwitch = [this](TMicPanel* shown, bool on) {
        const int p = shown->MicPosition();
        if (p >= 0) {
            mic_.SetPanelSwitches(p, on, mic_.PanelSwitches(p).second);
        }
    };
    panel->OnAudioSwitch = [this](TMicPanel* shown, bool on) {
        const int p = shown->MicPosition();
        if (p >= 0) {
            mic_.SetPanelSwitches(p, mic_.PanelSwitches(p).first, on);
        }
    };
}

TMicPanel* TRoomMicUi::PublicPanel(int position) const {
    return position >= 0 && position < 3 ? public_[static_cast<std::size_t>(position)] : nullptr;
}

TMicPanel* TRoomMicUi::FloatingPanel(std::int32_t userId) const {
    const auto it = floating_.find(userId);
    return it == floating_.end() ? nullptr : it->second.data();
}

std::vector<TMicPanel*> TRoomMicUi::FloatingPanels() const {
    std::vector<TMicPanel*> panels;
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

void TRoomMicUi::ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) {
    if (TMicPanel* shown = PublicPanel(panel)) {
        shown->Start(user, false, rights);
    }
}

void TRoomMicUi::ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) {
    if (TMicPanel* shown = PublicPanel(panel)) {
        shown->Start(self, true, rights);
        shown->SetSending(sending_);
    }
}

void TRoomMicUi::StopPanel(int panel) {
    if (TMicPanel* shown = PublicPanel(panel)) {
        shown->Stop();
    }
}

void TRoomMicUi::ApplySwitches(int panel, bool picture, bool sound) {
    if (TMicPanel* shown = PublicPanel(panel)) {
        shown->SetSwitches(picture, sound);
    }
}

void TRoomMicUi::SetMicCanUser(int panel, std::int64_t remainingMs) {
    if (TMicPanel* shown = PublicPanel(panel)) {
        shown->SetMicCanUser(remainingMs);
    }
}

void TRoomMicUi::StartSending(const MicSendSettings& settings) {
    // No capture device here: the stand-in shows that the own user sends and
    // where to; the audio/video panels bring the sending component.
    sending_ = true;
    sendAudio_ = settings.sendAudio;
    qCInfo(lcRoom).noquote() << "sending (stand-in) to"
                             << QString::fromStdString(MicrophoneMediaLog::Relay(
                                    settings.relayIp, settings.relayPort));
    MarkSendingPanel();
}

void TRoomMicUi::StopSending() {
    sending_ = false;
    MarkSendingPanel();
}

void TRoomMicUi::SetSendAudio(bool on) {
    sendAudio_ = on;
}

void TRoomMicUi::MarkSendingPanel() {
    const std::int32_t own = session_.OwnUserId();
    for (TMicPanel* panel : public_) {
        panel->SetSending(sending_ && panel->Local() && panel->UserID() == own);
    }
    for (TMicPanel* panel : FloatingPanels()) {
        panel->SetSending(sending_ && panel->Local());
    }
}

void TRoomMicUi::OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                              const MicPanelRights& rights) {
    if (FloatingPanel(owner.userId) != nullptr) {
        return;
    }
    const int n = static_cast<int>(FloatingPanels().size());
    auto* panel = new TMicPanel(-1, micType, appPath_ + QStringLiteral("Picture/"), floatingHost_);
    WirePanel(panel);
    const QPoint origin = FloatingOrigin ? FloatingOrigin() : QPoint();
    panel->move(origin + QPoint(kFloatingStep * n, kFloatingStep * n));
    panel->Start(owner, local, rights);
    panel->SetSending(sending_ && local);
    panel->show();
    panel->raise();
    floating_[owner.userId] = panel;
}

void TRoomMicUi::CloseFloating(std::int32_t userId) {
    const auto it = floating_.find(userId);
    if (it == floating_.end()) {
        return;
    }
    if (TMicPanel* panel = it->second.data()) {
        panel->Stop();
        panel->hide();
        panel->deleteLater();
    }
    floating_.erase(it);
}

void TRoomMicUi::AskOneToOne(std::int32_t requester, const QString& nickName) {
    if (TfrmReqVideo* open = ReqVideoDialog(requester)) {
        open->raise();
        return;
    }
    auto* dialog = new TfrmReqVideo;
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
        lines << QString::number(viewer.userId) + u' ' + GbkToUnicode(viewer.nickName);
    }
    return lines;
}

void TRoomMicUi::ShowPrivateMicManager(const QStringList& lines) {
    if (!priMicMng_) {
        priMicMng_ = new TfrmPriMicMng;
        priMicMng_->OnDelete = [this](const QString& number) { mic_.ForbidViewer(number); };
    }
    priMicMng_->SetLines(lines);
    priMicMng_->show();
    priMicMng_->raise();
    priMicMng_->activateWindow();
}

}  // namespace zov
