/*
 * Builds and runs one room's window. It has a media column of microphone panels, the chat manager
 * in the middle, and the user trees with a balance strip on the right, above a toolbar with the
 * hall button, the open-room tabs, a news ticker and a recharge button. The constructor creates a
 * RoomSession on a Qt scheduler, builds the widgets, and then wires the session, its admin part
 * and the microphone UI into them; InitRoom fills everything once from the room entry answer. Each
 * tab's skin role holds its state: "atroom" for the current room, "roomnamebutton" for a room
 * wanting attention, "toolbutton" for the others. Outward actions go through replaceable callbacks
 * such as OnTabClick, OnRoomClose, OpenUrl, ShowMessage and Confirm.
 */
#include "room/ChatMultiForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "chat/ChatMng.h"
#include "common/Gbk.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"
#include "room/MicPanels.h"
#include "room/NewsTicker.h"
#include "room/RoomSession.h"
#include "room/UserInfoForm.h"
#include "room/UserTreePanel.h"
#include "session/Globals.h"
#include "session/PlainMessageBox.h"
#include "session/SelfInfoForm.h"
#include "session/SetSkin.h"

namespace zov {
namespace {

// Fixed pixel widths of the side columns; the middle column takes whatever width is left, because
// it is added with stretch 1.
constexpr int kUserColumnWidth = 220;
constexpr int kMediaColumnWidth = 203;
constexpr int kSeparator = 3;
constexpr int kTabWidth = 100;
constexpr int kHallButtonWidth = 110;
constexpr int kRechargeWidth = 80;
constexpr int kLoudspeakerHeight = 140;
constexpr int kBalanceHeight = 30;
constexpr int kGiftStripHeight = 64;
constexpr const char* kDefaultRoomPageHost = "http://127.0.0.1:8080";
constexpr const char* kRoomPagePath = "/vemro_web_/index.htm";

// Record texts are GBK byte strings; every nick, room name and description passes through here
// before display.
QString FromGbk(const std::string& text) {
    return GbkToUnicode(text);
}

// A place kept for a feature of a later stage: visible, labelled, disabled.
QFrame* Placeholder(const QString& name, const QString& caption, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(caption, frame);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    frame->setEnabled(false);
    return frame;
}

QWidget* Separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedWidth(kSeparator);
    return line;
}

// Picture n from the Picture/zovControl folder. A missing file gives an empty icon, so the button
// shows its text only.
QIcon ToolbarPicture(const QString& appPath, int n) {
    const QString path = appPath + QStringLiteral("Picture/zovControl/%1.png").arg(n);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// Copies the session's chat fields one by one into the chat manager's incoming shape; the style
// value goes into font.styles.
TIncomingChat ToIncoming(const RoomChat& chat) {
    TIncomingChat in;
    in.senderId = chat.senderId;
    in.senderNick = chat.senderNick;
    in.receiverPicture = chat.receiverPicture;
    in.senderPicture = chat.senderPicture;
    in.time = chat.time;
    in.text = chat.text;
    in.font.name = chat.fontName;
    in.font.size = chat.fontSize;
    in.font.color = chat.color;
    in.font.styles = chat.style;
    in.whisper = chat.whisper;
    in.isAutoRe = chat.autoReply;
    in.receiverNick = chat.receiverNick;
    in.receiverId = chat.receiverId;
    return in;
}

// The reverse mapping for sending. The styles are narrowed to one byte, so only the low eight
// style bits reach the session.
OutgoingChat ToOutgoing(const TOutgoingChat& chat) {
    OutgoingChat out;
    out.receiverId = chat.userIdTo;
    out.receiverNick = chat.nickNameTo;
    out.whisper = chat.isStealthily;
    out.text = chat.html;
    out.totalPrice = chat.totalPrice;
    out.fontName = chat.font.name;
    out.fontSize = chat.font.size;
    out.color = chat.font.color;
    out.style = static_cast<std::uint8_t>(chat.font.styles);
    out.autoReply = chat.isAutoRe;
    out.senderPicture = chat.imageFrom;
    out.receiverPicture = chat.imageTo;
    return out;
}

}  // namespace

// Only an absolute http or https address with a host qualifies. An address with no scheme parses
// with an empty host and is refused. The result is true whenever the address qualifies, even when
// no opener is given.
bool OpenOperatorPage(const QString& address, const std::function<void(const QUrl&)>& open) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return false;  // a configured local path or another scheme is never opened
    }
    if (open) {
        open(url);
    }
    return true;
}

// The order of the steps matters. scheduler_ is created before the session, which runs on it. The
// session exists before BuildLayout, because the user panel and the microphone UI are built over
// it. The Wire steps come last, because they use chat_, userPanel_ and mics_.
TfrmChatMulti::TfrmChatMulti(const RoomWindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context), scheduler_(std::make_unique<QtScheduler>()) {
    setObjectName(QStringLiteral("TfrmChatMulti"));
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground, true);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(9);
    setFont(font);
    // Default callbacks, assigned before any wiring can call them.
    ShowMessage = [this](const QString& caption, const QString& text) {
        ShowPlainMessage(this, caption, text);
    };
    OpenUrl = [this](const QUrl& url) { OpenInBrowser(this, url); };
    session_ = std::make_unique<RoomSession>(*scheduler_, gEncrypt(), *context_.config,
                                             *context_.myUser, gTypeCFG());
    BuildLayout();
    BuildSkinMenu();
    WireSession();
    WireAdmin();
    WireMicrophones();
}

// A QPointer whose dialog is already gone yields null, and deleting null does nothing.
TfrmChatMulti::~TfrmChatMulti() {
    for (auto& [userId, dialog] : userInfoDialogs_) {
        delete dialog.data();  // top-level windows: not freed with this one
    }
    // The trees show the session's user lists: they go before the session.
    delete userPanel_;
    userPanel_ = nullptr;
    // Close runs while the other child widgets still exist. The session object is destroyed with
    // this object's members, which happens before the QWidget base deletes the remaining children.
    session_->Close();
}

std::int32_t TfrmChatMulti::RoomId() const {
    return session_->RoomId();
}

// Lays out media column | separator | middle | separator | user column, with the toolbar
// underneath. The row has 3-pixel margins on the left, top and right, and none at the bottom.
void TfrmChatMulti::BuildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kSeparator, kSeparator, kSeparator, 0);
    row->setSpacing(0);
    row->addWidget(BuildMediaColumn());
    row->addWidget(Separator(this));
    row->addWidget(BuildMiddle(), 1);
    row->addWidget(Separator(this));
    row->addWidget(BuildUserColumn());
    column->addLayout(row, 1);
    column->addWidget(BuildToolBar());
}

QWidget* TfrmChatMulti::BuildUserColumn() {
    auto* box = new QWidget(this);
    box->setFixedWidth(kUserColumnWidth);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The panel shows the session's user lists directly, which is why session_ must already exist
    // here.
    userPanel_ = new TUserTreePanel(session_->Users(), box);
    userPanel_->SetContext(TUserTreePanel::SessionContext(*session_));
    userPanel_->LoadPictures(context_.config->AppPath);
    layout->addWidget(userPanel_, 1);

    auto* laba = Placeholder(QStringLiteral("LabaStrip"), QStringLiteral("小喇叭"), box);
    laba->setFixedHeight(kLoudspeakerHeight);
    layout->addWidget(laba);

    auto* balance = new QWidget(box);
    balance->setObjectName(QStringLiteral("BalanceStrip"));
    balance->setFixedHeight(kBalanceHeight);
    auto* balanceRow = new QHBoxLayout(balance);
    balanceRow->setContentsMargins(4, 0, 4, 0);
    balanceRow->addWidget(new QLabel(QStringLiteral("金币："), balance));
    // Coins and points start at 0. InitRoom fills them from the entry record, and RefreshBalance
    // later rewrites only the coins.
    coinLabel_ = new QLabel(QStringLiteral("0"), balance);
    balanceRow->addWidget(coinLabel_);
    balanceRow->addWidget(new QLabel(QStringLiteral("积分："), balance));
    pointsLabel_ = new QLabel(QStringLiteral("0"), balance);
    balanceRow->addWidget(pointsLabel_);
    balanceRow->addStretch(1);
    // The own profile: the room window's user-information button.
    btnSelfInfo_ = new QToolButton(balance);
    btnSelfInfo_->setObjectName(QStringLiteral("btnSelfInfo"));
    btnSelfInfo_->setText(QStringLiteral("个人资料"));
    btnSelfInfo_->setAutoRaise(true);
    connect(btnSelfInfo_, &QToolButton::clicked, this, [this] { btnSelfInfoClick(); });
    balanceRow->addWidget(btnSelfInfo_);
    layout->addWidget(balance);
    return box;
}

QWidget* TfrmChatMulti::BuildMiddle() {
    auto* box = new QWidget(this);
    // middle_ is kept so that FloatingOrigin can place floating microphone panels relative to it.
    middle_ = box;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* luxury = Placeholder(QStringLiteral("zovRoomMemo"), QString(), box);
    luxury->setFixedHeight(kGiftStripHeight);
    layout->addWidget(luxury);
    // The folder is formed by joining AppPath and "Picture/" with no separator, so AppPath must
    // end with one.
    chat_ = new TzovChatMng(context_.config->AppPath + QStringLiteral("Picture/"), context_.emotion,
                            box);
    layout->addWidget(chat_, 1);
    return box;
}

QWidget* TfrmChatMulti::BuildMediaColumn() {
    auto* box = new QWidget(this);
    mediaColumn_ = box;
    box->setFixedWidth(kMediaColumnWidth);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSeparator);
    TzovChatCFG* config = context_.config;
    // The media ticket is read from the config on every call, so a ticket changed later is still
    // seen. The lambda holds the config pointer, so the config must outlive mics_.
    mics_ = std::make_unique<TRoomMicUi>(*session_, *scheduler_, config->AppPath, this,
                                         context_.media, [config] { return config->MediaTicket; });
    mics_->AddTo(layout, box);
    return box;
}

QWidget* TfrmChatMulti::BuildToolBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBarRoom"));
    bar->setFixedHeight(kToolBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    TSetSkin::SetSkinRole(bar, QStringLiteral("toolpanel"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    const QString appPath = context_.config->AppPath;

    hallButton_ = new QToolButton(bar);
    hallButton_->setObjectName(QStringLiteral("bsSkinSpeedButtonHall"));
    hallButton_->setText(QStringLiteral("  聊天大厅"));
    hallButton_->setIcon(ToolbarPicture(appPath, 0));
    hallButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    hallButton_->setFixedSize(kHallButtonWidth, kToolBarHeight);
    TSetSkin::SetSkinRole(hallButton_, QStringLiteral("toolbutton"));
    connect(hallButton_, &QToolButton::clicked, this, [this] { bsSkinSpeedButtonHallClick(); });
    row->addWidget(hallButton_);

    // Tabs start hidden. The click handler reads tabRooms_[i] at click time, so it follows later
    // SetOpenRooms calls, and a tab whose room is 0 does nothing.
    for (int i = 0; i < kTabCount; ++i) {
        auto* tab = new QToolButton(bar);
        tab->setObjectName(QStringLiteral("RoomTab%1").arg(i));
        tab->setText(QStringLiteral("  房间名"));
        tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tab->setFixedSize(kTabWidth, kToolBarHeight);
        tab->hide();
        tabs_[static_cast<std::size_t>(i)] = tab;
        connect(tab, &QToolButton::clicked, this, [this, i] {
            const std::int32_t room = tabRooms_[static_cast<std::size_t>(i)];
            if (room != 0 && OnTabClick) {
                OnTabClick(room);
            }
        });
        row->addWidget(tab);
    }

    ticker_ = new TNewsTicker(bar);
    row->addSpacing(4);
    row->addWidget(ticker_, 1);

    rechargeButton_ = new QToolButton(bar);
    rechargeButton_->setObjectName(QStringLiteral("btnMoneyButton"));
    rechargeButton_->setText(QStringLiteral("充值"));
    rechargeButton_->setFixedSize(kRechargeWidth, kToolBarHeight);
    const QString glyph = appPath + QStringLiteral("Picture/Resource/chongzhi.bmp");
    if (QFile::exists(glyph)) {
        rechargeButton_->setIcon(QIcon(glyph));
        rechargeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    connect(rechargeButton_, &QToolButton::clicked, this, [this] { btnMoneyButtonClick(); });
    row->addWidget(rechargeButton_);
    return bar;
}

void TfrmChatMulti::BuildSkinMenu() {
    // Without a skin object the menu stays empty but still exists, so btnSetSkin can always pop it
    // up.
    skinMenu_ = new QMenu(this);
    TSetSkin* skin = gSkin();
    if (skin == nullptr) {
        return;
    }
    // The exclusive group keeps exactly one skin checked; the check mark starts at the current
    // skin index.
    auto* group = new QActionGroup(skinMenu_);
    group->setExclusive(true);
    for (int i = 0; i < skin->SkinCount(); ++i) {
        QAction* item = skinMenu_->addAction(skin->SkinName(i));
        item->setCheckable(true);
        item->setChecked(i == skin->gSkinIndex());
        group->addAction(item);
        connect(item, &QAction::triggered, this, [i] {
            // gSkin is asked again when the item fires rather than captured, so the skin object
            // current at that moment is used.
            if (TSetSkin* current = gSkin()) {
                current->SelectSkin(i);  // MISetSkinOnClick
            }
        });
    }
}

// Forwards each session signal to the chat manager, or to an owner callback that is checked for
// emptiness first, so an unset callback simply drops the event.
void TfrmChatMulti::WireSession() {
    RoomSession& room = *session_;
    room.OnSystem.Connect([this](int number, int pane, const QString& text, const QString& prefix) {
        chat_->ShowSystem(number, pane, QString(), text, prefix);
    });
    room.OnAppendPrivateHtml.Connect(
        [this](const QString& html) { chat_->AppendPrivateHtml(html); });
    room.OnAppendLine.Connect(
        [this](const QString& html, bool toPrivate) { chat_->AppendLineTo(html, toPrivate); });
    room.OnUserEnterMessage.Connect(
        [this](std::int32_t id, const QString& nick) { chat_->ShowUserEnterMessage(id, nick); });
    room.OnUserLeaveMessage.Connect(
        [this](std::int32_t id, const QString& nick) { chat_->ShowUserLeaveMessage(id, nick); });
    room.OnPublicChat.Connect(
        [this](const RoomChat& chat) { chat_->ShowPublicChat(ToIncoming(chat)); });
    room.OnPrivateChat.Connect(
        [this](const RoomChat& chat) { chat_->ShowPrivateChat(ToIncoming(chat)); });
    room.OnRoomNotice.Connect([this](std::int32_t id, const QString& nick, const QString& text) {
        chat_->ShowRoomNoticeText(id, nick, text);
    });
    room.OnRemoveChatTarget.Connect([this](std::int32_t id) { chat_->RemoveChatTarget(id); });
    // News asks the owner for attention on this room and also alerts the window in the taskbar.
    room.OnNews.Connect([this] {
        if (OnWantsAttention) {
            OnWantsAttention(RoomId());
        }
        QApplication::alert(window());
    });
    room.OnMessageBox.Connect(
        [this](const QString& caption, const QString& text) { ShowMessage(caption, text); });
    room.OnRoomClose.Connect([this](std::int32_t roomId) {
        if (OnRoomClose) {
            OnRoomClose(roomId);
        }
    });
    room.OnPendingMessage.Connect([this](const QString& text) {
        if (OnPendingMessage) {
            OnPendingMessage(text);
        }
    });
    // Any change in the user lists re-reads the coin balance from the shared own-user record.
    room.OnUsersChanged.Connect([this] { RefreshBalance(); });

    userPanel_->OnSelectChatTarget = [this](std::int32_t userId) { SelectChatTarget(userId); };
    userPanel_->OnMenuAction = [this](std::int32_t userId, SubMenuEnum item) {
        OnUserMenuAction(userId, item);
    };
    userPanel_->OnSystemMessage = [this](const QString& text) {
        // System messages from the user panel go to the private pane with message number 1 and no
        // prefix.
        chat_->ShowSystem(1, kPrivatePane, QString(), text, QString());
    };
    userPanel_->ConnectMicrophoneMenu(session_->Microphones());

    chat_->OnSendChat = [this](const TOutgoingChat& chat) { session_->SendChat(ToOutgoing(chat)); };
    // Returns whether the id is in the room's user model. The user is filled only when a pointer
    // is given, so a caller can test presence alone. The level name is trimmed before conversion.
    chat_->FindUser = [this](int userId, TChatUser* user) {
        const TUserInfoUserMng* found = session_->Users().Model().FindUser(userId);
        if (found == nullptr) {
            return false;
        }
        if (user != nullptr) {
            user->nick = FromGbk(found->nickName);
            user->levelPicture = FromGbk(TrimText(found->levelName));
        }
        return true;
    };
    chat_->OnClickPay = [this] { btnPayClick(); };
    chat_->OnSetSkin = [this](int x, int y) { btnSetSkin(x, y); };
    // The collect button ignores its arguments and copies the room page address.
    chat_->OnBtnCollect = [this](int, const QString&) { zovChatMngBtnCopyRoom(); };
}

void TfrmChatMulti::WireMicrophones() {
    // After a skin change each public panel takes its own size again.
    if (TSetSkin* skin = gSkin()) {
        connect(skin, &TSetSkin::SkinChanged, this, [this] { LayoutMicPanels(); });
    }
    // Floating panels open over the chat, below the gift strip.
    mics_->FloatingOrigin = [this] {
        // Coordinates are in this widget's frame. With the middle at (209, 3), that is 3 margin +
        // 203 media + 3 separator, floating panels open at (229, 67).
        return middle_->geometry().topLeft() + QPoint(20, kGiftStripHeight);
    };
    // The panels' user menu acts as the user trees' menu does.
    mics_->OnMenuAction = [this](std::int32_t userId, SubMenuEnum item) {
        OnUserMenuAction(userId, item);
    };
    // Only these three user-menu items are enabled on the microphone panels.
    for (const SubMenuEnum item :
         {SubMenuEnum::dispInfo, SubMenuEnum::ForbidChatMenu, SubMenuEnum::smeDropUser}) {
        mics_->SetActionAvailable(item, true);
    }
    // Attention is always reported to the owner; the taskbar alert happens only when flash is set.
    mics_->OnAttention = [this](bool flash) {
        if (OnWantsAttention) {
            OnWantsAttention(RoomId());
        }
        if (flash) {
            QApplication::alert(window());
        }
    };
}

void TfrmChatMulti::InitRoom(const TRoomSelfInfo& self, const TRoomInfo& room,
                             std::uint32_t serverAddress, const std::vector<OpenRoom>& openRooms) {
    // Only the first call acts; later entry answers for the same window are ignored.
    if (inited_) {
        return;
    }
    inited_ = true;
    lineNumber_ = room.lineNumber;
    TChatSetup setup;
    setup.userId = self.UserID;
    setup.userType = self.UserType;
    setup.managerKind = self.ManagerKind;
    setup.nickName = FromGbk(self.NickName);
    setup.emotion = context_.emotion;
    setup.pathRes = context_.config->AppPath + QStringLiteral("Picture/");
    setup.filter = FromGbk(context_.config->FilterWords);
    chat_->Setup(setup);
    // Points show GiftValue from the entry record. The coin text set here is overwritten by
    // RefreshBalance at the end with MyUser's Money.
    coinLabel_->setText(QString::number(self.Money));
    pointsLabel_->setText(QString::number(self.GiftValue));

    ticker_->SetText(FromGbk(StripTagsLine(room.description)));
    SetOpenRooms(openRooms);
    // The session gets the room and the own record before the microphone UI initialises and before
    // the hidden tab's visibility is asked of the session.
    session_->InitRoom(room, self, serverAddress);
    mics_->InitRoom();
    userPanel_->SetHiddenTabVisible(session_->ShowsHiddenTab());
    RefreshBalance();
}

// The first kTabCount rooms fill the tabs, and any further rooms get no tab. Empty tabs are hidden
// with room 0. The last filled tab is marked as the current room: with 3 rooms, tabs 0 to 2 show
// and tab 2 gets "atroom".
void TfrmChatMulti::SetOpenRooms(const std::vector<OpenRoom>& openRooms) {
    const QString appPath = context_.config->AppPath;
    for (int i = 0; i < kTabCount; ++i) {
        QToolButton* tab = tabs_[static_cast<std::size_t>(i)];
        if (static_cast<std::size_t>(i) < openRooms.size()) {
            const OpenRoom& room = openRooms[static_cast<std::size_t>(i)];
            tabRooms_[static_cast<std::size_t>(i)] = room.roomId;
            tab->setText(FromGbk(room.roomNameGbk));
            tab->setToolTip(QString::number(room.roomId));
            // Each filled tab is first reset to "toolbutton", which clears any earlier highlight
            // or current mark.
            SetTabSkin(i, QStringLiteral("toolbutton"));
            tab->show();
        } else {
            tabRooms_[static_cast<std::size_t>(i)] = 0;
            tab->setText(QStringLiteral("房间名"));
            tab->hide();
        }
    }
    if (!openRooms.empty()) {
        SetTabSkin(static_cast<int>(std::min<std::size_t>(openRooms.size(), kTabCount)) - 1,
                   QStringLiteral("atroom"));
    }
}

void TfrmChatMulti::SetTabSkin(int index, const QString& skin) {
    QToolButton* tab = tabs_[static_cast<std::size_t>(index)];
    TSetSkin::SetSkinRole(tab, skin);
    // Picture 1 marks the current room; every other role, highlighted ones included, gets picture
    // 2.
    const int picture = skin == QStringLiteral("atroom") ? 1 : 2;
    tab->setIcon(ToolbarPicture(context_.config->AppPath, picture));
}

QString TfrmChatMulti::TabSkin(int index) const {
    // The role is read back from the widget property that SetSkinRole writes, so the tab itself
    // holds its state.
    return tabs_[static_cast<std::size_t>(index)]->property(TSetSkin::kRoleProperty).toString();
}

// The room's tab becomes the current one. Other filled tabs drop back to "toolbutton" unless they
// are highlighted, so an attention mark survives until that room is visited. Empty tabs are
// skipped.
void TfrmChatMulti::MarkTab(std::int32_t roomId) {
    for (int i = 0; i < kTabCount; ++i) {
        if (tabRooms_[static_cast<std::size_t>(i)] == 0) {
            continue;
        }
        if (tabRooms_[static_cast<std::size_t>(i)] == roomId) {
            SetTabSkin(i, QStringLiteral("atroom"));
        } else if (TabSkin(i) != QStringLiteral("roomnamebutton")) {
            SetTabSkin(i, QStringLiteral("toolbutton"));
        }
    }
}

void TfrmChatMulti::HighlightTab(std::int32_t roomId) {
    for (int i = 0; i < kTabCount; ++i) {
        // The current room's tab is never highlighted.
        if (tabRooms_[static_cast<std::size_t>(i)] == roomId &&
            TabSkin(i) != QStringLiteral("atroom")) {
            SetTabSkin(i, QStringLiteral("roomnamebutton"));
        }
    }
}

void TfrmChatMulti::RefreshBalance() {
    // Reads the shared own-user record rather than the room's entry record, so coins spent or
    // gained elsewhere appear here.
    coinLabel_->setText(QString::number(context_.myUser->Money));
}

void TfrmChatMulti::SelectChatTarget(std::int32_t userId) {
    const TUserInfoUserMng* user = session_->Users().Model().FindUser(userId);
    // Unknown ids and the own id are ignored, so the user can never pick themself as chat target.
    if (user != nullptr && userId != session_->OwnUserId()) {
        chat_->SelectChatTarget(userId, FromGbk(user->nickName));
    }
}

// Shared by the user trees and the microphone panels. Ignoring is toggled in the session; the
// other handled items go to the admin part, and unlisted items do nothing.
void TfrmChatMulti::OnUserMenuAction(std::int32_t userId, SubMenuEnum item) {
    RoomAdmin& admin = session_->Admin();
    switch (item) {
        case SubMenuEnum::selectUse:
            SelectChatTarget(userId);
            break;
        case SubMenuEnum::DisableChat:
            session_->ToggleChatIgnore(userId);
            break;
        case SubMenuEnum::dispInfo:
            admin.RequestUserInfo(userId);
            break;
        case SubMenuEnum::AddManager:
            admin.SendAddManager(userId);
            break;
        case SubMenuEnum::AddTempManager:
            admin.SendAddTempManager(userId);
            break;
        case SubMenuEnum::ForbidChatMenu:
            admin.OnForbidChat(userId);
            break;
        case SubMenuEnum::DispIP:
            admin.LookUpIP(userId);
            break;
        case SubMenuEnum::smeDropUser:
            admin.OnDropUser(userId);
            break;
        case SubMenuEnum::DropUserAndBlackUser:
            admin.OnDropUserAndBlackUser(userId);
            break;
        case SubMenuEnum::DropUserAndBlackIP:
            admin.OnDropUserAndBlackIP(userId);
            break;
        default:
            break;  // items of later features stay disabled in the menu
    }
}

void TfrmChatMulti::WireAdmin() {
    // admin.Confirm looks up this Confirm at call time, so replacing Confirm later takes effect.
    // An empty Confirm answers false, which declines the action.
    Confirm = [this](const QString& caption, const QString& text) {
        return AskPlainQuestion(this, caption, text);
    };
    RoomAdmin& admin = session_->Admin();
    admin.Confirm = [this](const QString& caption, const QString& text) {
        return Confirm && Confirm(caption, text);
    };
    admin.UserInfo.Connect([this](const UserInfoRecord& info) { ShowUserInfo(info); });
    // Enables exactly the items that OnUserMenuAction hands to the admin part.
    for (const SubMenuEnum item :
         {SubMenuEnum::dispInfo, SubMenuEnum::AddManager, SubMenuEnum::AddTempManager,
          SubMenuEnum::ForbidChatMenu, SubMenuEnum::DispIP, SubMenuEnum::smeDropUser,
          SubMenuEnum::DropUserAndBlackUser, SubMenuEnum::DropUserAndBlackIP}) {
        userPanel_->SetActionAvailable(item, true);
    }
}

TfrmUserInfo* TfrmChatMulti::UserInfoDialog(std::int32_t userId) const {
    const auto it = userInfoDialogs_.find(userId);
    // Null when no dialog was opened for the user, or when its QPointer has been cleared because
    // the dialog is gone.
    return it == userInfoDialogs_.end() ? nullptr : it->second.data();
}

void TfrmChatMulti::ShowUserInfo(const UserInfoRecord& info) {
    // operator[] inserts an empty pointer on the first lookup. After that, each user id keeps one
    // dialog, which is refilled and brought to the front instead of opened again.
    QPointer<TfrmUserInfo>& dialog = userInfoDialogs_[info.userId];
    if (!dialog) {
        dialog = new TfrmUserInfo();
    }
    dialog->Fill(info);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TfrmChatMulti::btnSelfInfoClick() {
    // Without a way to send to the hall, the button does nothing.
    if (context_.sendToHall) {
        TfrmSelfInfo::Open(*context_.myUser, context_.sendToHall);
    }
}

void TfrmChatMulti::bsSkinSpeedButtonHallClick() {
    if (context_.hall != nullptr) {
        // Posted rather than sent, so the hall is shown after this click handler returns.
        QCoreApplication::postEvent(context_.hall, new QEvent(ShowHallEventType()));
    }
    // Leaving for the hall clears the current-room mark too. Only highlighted tabs keep their
    // role.
    for (int i = 0; i < kTabCount; ++i) {
        if (tabRooms_[static_cast<std::size_t>(i)] != 0 &&
            TabSkin(i) != QStringLiteral("roomnamebutton")) {
            SetTabSkin(i, QStringLiteral("toolbutton"));
        }
    }
}

QString TfrmChatMulti::RechargeAddress() const {
    // For user 1001 in room 20 this gives the configured page followed by "?pay=1001,20," and the
    // password digest; a guest's empty digest leaves the trailing comma.
    return context_.config->rechargestr + QStringLiteral("?pay=") +
           QString::number(context_.myUser->UserID) + QStringLiteral(",") +
           QString::number(RoomId()) + QStringLiteral(",") +
           QString::fromStdString(context_.myUser->PasswordDigest);
}

void TfrmChatMulti::btnMoneyButtonClick() {
    OpenOperatorPage(RechargeAddress(), OpenUrl);
}

void TfrmChatMulti::btnPayClick() {
    OpenOperatorPage(context_.config->PayPageUrl, OpenUrl);
}

QString TfrmChatMulti::RoomPageAddress(const QString& host, std::int32_t roomId, int lineNumber) {
    QString base = host.trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QString::fromLatin1(kRoomPagePath) + QStringLiteral("?RoomID=") +
           QString::number(roomId) + QStringLiteral("&vpport=") +
           (lineNumber == 2 ? QStringLiteral("20022") : QStringLiteral("20011"));
}

void TfrmChatMulti::zovChatMngBtnCopyRoom() {
    // The room page's host is a setting: Config.ini [ServerHall] RoomPageHost.
    const IniFile ini(context_.config->ConfigPath());
    const QString host =
        ini.ReadString(QStringLiteral("ServerHall"), QStringLiteral("RoomPageHost"),
                       QString::fromLatin1(kDefaultRoomPageHost));
    // lineNumber_ is 0 until InitRoom runs, which selects the 20011 port.
    QApplication::clipboard()->setText(RoomPageAddress(host, RoomId(), lineNumber_));
    ShowMessage(QStringLiteral("提示"),
                QStringLiteral("房间地址已经复制，使用Ctrl+V粘贴快去告诉你的朋友一起来玩吧！"));
}

void TfrmChatMulti::btnSetSkin(int x, int y) {
    // QMenu::popup takes global screen coordinates, so the chat manager has to pass x and y in
    // screen terms.
    skinMenu_->popup(QPoint(x, y));
}

void TfrmChatMulti::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The balance may have changed while the window was hidden; the panels also need a place on
    // the first show.
    RefreshBalance();
    LayoutMicPanels();
}

void TfrmChatMulti::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutMicPanels();
}

void TfrmChatMulti::LayoutMicPanels() {
    if (layout() != nullptr) {
        // Activating the layout gives mediaColumn_ real geometry even before the first show, and
        // the public panels are laid out over that rectangle.
        layout()->activate();  // the column's place before the first show
    }
    mics_->LayoutPublicPanels(mediaColumn_->geometry());
}

}  // namespace zov
