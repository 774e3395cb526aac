/*
 * Builds the chat window: a public pane above a private pane with a gift marquee strip, an input
 * editor with tool buttons, a send panel and a button row. Incoming chat, system, gift and enter
 * or leave messages are routed to the right pane. Outgoing text is echoed in the private pane and
 * then handed to OnSendChat. The chat target list lives in `targets_` and is mirrored into the
 * combo box by SyncTargetBox after every change. Callbacks to the host are std::function members
 * that are checked before each call. Setup resets targets, auto-reply text and the font, and
 * configures the panes from a TChatSetup.
 */
#include "chat/ChatMng.h"

#include <QBitmap>
#include <QCursor>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QRandomGenerator>
#include <QTime>
#include <QVBoxLayout>
#include <array>

#include "chat/ChatHtml.h"
#include "chat/Emotion.h"
#include "chat/KeyedPicture.h"
#include "chat/WebChat.h"
#include "chat/WebEdit.h"
#include "session/SetSkin.h"

namespace zov {

namespace {

// Prefix shown with the system notice that refuses a guest action in RefuseGuest.
const QString kGuestPrefix = QStringLiteral("【系统】");

// Tooltip text (UTF-8) and the index of the 18-pixel cell in the tool image strip.
struct ToolSpec {
    const char* hint;
    int cell;
};
// Hints and strip cells of the six tool buttons, in order.
const std::array<ToolSpec, 6> kTools = {
    {{"选择字体", 0}, {"选择表情", 1}, {"献花", 3}, {"房间公告", 11}, {"设置", 10}, {"骰子", 9}}};

}  // namespace

TzovChatMng::TzovChatMng(const QString& pathRes, const TEmotion* emotion, QWidget* parent)
    : QWidget(parent) {
    // Backslashes become slashes and a trailing slash is added, so later concatenations such as
    // pathRes_ + "style.css" work. For example, "C:\zov\Picture" becomes "C:/zov/Picture/".
    pathRes_ = pathRes;
    pathRes_.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!pathRes_.endsWith(QLatin1Char('/'))) {
        pathRes_ += QLatin1Char('/');
    }
    setup_.pathRes = pathRes_;
    setup_.emotion = emotion;
    QImage strip(pathRes_ + QStringLiteral("Resource/ImgsChatMng.bmp"));
    // If the strip file cannot be loaded the image is null, and StripIcon then returns empty
    // icons.
    strip_ = strip.convertToFormat(QImage::Format_ARGB32);
    // The panes and the editor must exist before BuildMenus and BuildLayout, because the menu
    // lambdas and the layout use them. BuildLayout creates `targetBox_` and `whisper_`, which
    // SyncTargetBox needs at the end of the constructor.
    public_ = new TzovWebChat(pathRes_, emotion, this);
    private_ = new TzovWebChat(pathRes_, emotion, this);
    giftStrip_ = new TzovWebChat(pathRes_, emotion, this);
    input_ = new TzovWebEdit(emotion, this);
    BuildMenus();
    BuildLayout();
    WirePane(public_);
    WirePane(private_);
    // Only the private pane forwards pay link clicks to the host.
    private_->OnClickPay = [this](TzovWebChat*) {
        if (OnClickPay) {
            OnClickPay();
        }
    };
    // Typed text goes to the currently selected target as a normal message, not an auto reply. The
    // handler always reports success.
    input_->OnSendMsg = [this](const QString& msg, const QString& name, int size, unsigned color,
                               int styles) {
        TChatFont font{name, size, color, styles};
        SendChatText(font, msg, 0, targets_.TargetId(), targets_.TargetNick(), false);
        input_->setFocus();
        return true;
    };
    SyncTargetBox();
}

QIcon TzovChatMng::StripIcon(int cell) const {
    // Cells lie side by side, 18 pixels wide, so cell 3 covers x 54 to 71. A cell whose right edge
    // passes the image width gives an empty icon.
    if (strip_.isNull() || (cell + 1) * 18 > strip_.width()) {
        return {};
    }
    const QImage img = KeyedOut(strip_.copy(cell * 18, 0, 18, 18));
    return QIcon(QPixmap::fromImage(img));
}

void TzovChatMng::BuildMenus() {
    settingsMenu_ = new QMenu(this);
    // Each checkable action starts unchecked. Its apply function runs only when the check state
    // changes, so the panes keep their defaults until the user toggles an item.
    auto addCheck = [this](const QString& caption, std::function<void(bool)> apply) {
        QAction* a = settingsMenu_->addAction(caption);
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [apply](bool on) { apply(on); });
    };
    addCheck(QStringLiteral("禁止公屏滚动"), [this](bool on) { public_->EnableScroll = !on; });
    addCheck(QStringLiteral("禁止私屏滚动"), [this](bool on) { private_->EnableScroll = !on; });
    settingsMenu_->addSeparator();
    addCheck(QStringLiteral("屏蔽公聊"), [this](bool on) { public_->setDisReceChat(on); });
    // Hiding gifts sets the pane flag and `hideGifts_` together. ShowGiftMessage reads
    // `hideGifts_`.
    addCheck(QStringLiteral("屏蔽送礼"), [this](bool on) {
        public_->setDisReceGiveInfo(on);
        hideGifts_ = on;
    });
    addCheck(QStringLiteral("屏蔽喇叭"), [this](bool on) { showLaba_ = !on; });
    addCheck(QStringLiteral("屏蔽进出消息"),
             [this](bool on) { public_->setDisReceComeAndOut(on); });

    giftInfoMenu_ = new QMenu(this);
    giftInfoMenu_->addAction(QStringLiteral("送礼详情"), this, [this] {
        if (ShowSendGiftInfo) {
            ShowSendGiftInfo();
        }
    });
    giftInfoMenu_->addAction(QStringLiteral("收礼详情"), this, [this] {
        if (ShowReceGiftInfo) {
            ShowReceGiftInfo();
        }
    });
}

QWidget* TzovChatMng::BuildToolStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("toolpanel"));
    strip->setFixedHeight(30);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(5);
    targetBox_ = new QComboBox(strip);
    targetBox_->setFixedSize(82, 22);
    whisper_ = new QCheckBox(QStringLiteral("悄悄"), strip);
    whisper_->setFixedSize(47, 24);
    row->addWidget(targetBox_);
    row->addSpacing(-4);
    row->addWidget(whisper_);
    // `syncing_` keeps TargetChosen from running while SyncTargetBox refills the box, because
    // clear, addItem and setCurrentIndex all emit this signal.
    connect(targetBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!syncing_) {
            TargetChosen(index);
        }
    });
    // `tools_` is filled in kTools order. The connections below rely on that index: 0 font, 1
    // emotions, 2 flower, 3 notice, 4 settings, 5 dice.
    for (size_t i = 0; i < kTools.size(); ++i) {
        auto* b = new QToolButton(strip);
        b->setObjectName(QStringLiteral("toolbutton"));
        b->setAutoRaise(true);
        b->setFixedSize(20, 20);
        b->setIconSize(QSize(18, 18));
        b->setIcon(StripIcon(kTools[i].cell));
        b->setToolTip(QString::fromUtf8(kTools[i].hint));
        row->addWidget(b);
        tools_[i] = b;
    }
    row->addStretch(1);
    connect(tools_[0], &QToolButton::clicked, this, [this] { ChooseFontAction(); });
    // The emotion picker opens at the bottom-left corner of the button, in screen coordinates.
    connect(tools_[1], &QToolButton::clicked, this,
            [this] { EmotionAction(tools_[1]->mapToGlobal(QPoint(0, tools_[1]->height()))); });
    connect(tools_[2], &QToolButton::clicked, this, [this] { FlowerAction(); });
    connect(tools_[3], &QToolButton::clicked, this, [this] {
        if (RoomPost) {
            RoomPost();
        }
    });
    connect(tools_[4], &QToolButton::clicked, this,
            [this] { settingsMenu_->popup(QCursor::pos()); });
    connect(tools_[5], &QToolButton::clicked, this, [this] { DiceAction(); });
    return strip;
}

QWidget* TzovChatMng::BuildButtonRow() {
    auto* rowWidget = new QWidget(this);
    rowWidget->setFixedHeight(25);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(7);
    // Each button is also recorded in `rowButtons_`, so RowButton can find it later by its
    // caption.
    auto make = [this, rowWidget](const QString& caption, int width, int cell) {
        auto* b = new QToolButton(rowWidget);
        b->setObjectName(QStringLiteral("button"));
        b->setText(caption);
        b->setToolTip(caption);
        b->setIcon(StripIcon(cell));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setFixedSize(width, 21);
        rowButtons_.push_back(b);
        return b;
    };
    auto* clear = make(QStringLiteral("清屏"), 53, 6);
    auto* collect = make(QStringLiteral("收藏"), 53, 2);
    auto* skin = make(QStringLiteral("设置皮肤"), 73, 7);
    auto* gifts = make(QStringLiteral("礼物"), 53, 8);
    auto* points = make(QStringLiteral("积分"), 53, 5);
    row->addWidget(clear);
    row->addWidget(collect);
    row->addWidget(skin);
    row->addStretch(1);
    row->addWidget(gifts);
    row->addSpacing(-2);
    row->addWidget(points);
    connect(clear, &QToolButton::clicked, this, [this] { ClearScreen(); });
    connect(collect, &QToolButton::clicked, this, [this] {
        if (OnBtnCollect) {
            // The collect button passes the local user's own id and nick.
            OnBtnCollect(setup_.userId, setup_.nickName);
        }
    });
    connect(skin, &QToolButton::clicked, this, [this] {
        if (OnSetSkin) {
            const QPoint p = QCursor::pos();
            OnSetSkin(p.x(), p.y());
        }
    });
    connect(points, &QToolButton::clicked, this, [this] {
        if (ExChangeGift) {
            ExChangeGift();
        }
    });
    connect(gifts, &QToolButton::clicked, this, [this] { giftInfoMenu_->popup(QCursor::pos()); });
    return rowWidget;
}

// Linear search by the visible caption. If two buttons share a caption the first one wins, and an
// unknown caption returns nullptr.
QToolButton* TzovChatMng::RowButton(const QString& caption) const {
    for (QToolButton* b : rowButtons_) {
        if (b->text() == caption) {
            return b;
        }
    }
    return nullptr;
}

void TzovChatMng::BuildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Chat area: public pane over the private strip (private pane + gift strip).
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("hsplitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(4);
    auto* privateStrip = new QWidget(splitter_);
    auto* privateCol = new QVBoxLayout(privateStrip);
    privateCol->setContentsMargins(0, 0, 0, 0);
    privateCol->setSpacing(0);
    privateCol->addWidget(private_, 1);
    // The gift strip is a fixed 32-pixel marquee line with no scroll bar, and MaxRow is set to 0.
    giftStrip_->setFixedHeight(32);
    giftStrip_->setShowScrollBar(false);
    giftStrip_->MaxRow = 0;
    privateCol->addWidget(giftStrip_);
    splitter_->addWidget(public_);
    splitter_->addWidget(privateStrip);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({400, 140});
    public_->setMinimumHeight(60);
    privateStrip->setMinimumHeight(80);
    root->addWidget(splitter_, 1);

    // Input area, 140 high: tool strip, input box with the send buttons,
    // button row; on the right the gift panel's place.
    auto* inputArea = new QWidget(this);
    inputArea->setFixedHeight(140);
    auto* inputRow = new QHBoxLayout(inputArea);
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(0);
    auto* left = new QWidget(inputArea);
    auto* leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(0);
    leftCol->addWidget(BuildToolStrip());
    auto* middle = new QWidget(left);
    auto* middleRow = new QHBoxLayout(middle);
    middleRow->setContentsMargins(0, 0, 0, 0);
    middleRow->setSpacing(0);
    middleRow->addWidget(input_, 1);
    auto* sendPanel = new QWidget(middle);
    sendPanel->setObjectName(QStringLiteral("sendpanel"));
    sendPanel->setFixedWidth(80);
    sendPanel->setAutoFillBackground(true);
    QPalette white = sendPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    sendPanel->setPalette(white);
    send_ = new QPushButton(QStringLiteral("发送"), sendPanel);
    send_->setObjectName(QStringLiteral("resizebutton"));
    TSetSkin::SetSkinRole(send_, QStringLiteral("resizebutton"));
    // The send panel has no layout, so the buttons are placed by hand. Both start at x=10 and are
    // 66 wide, which leaves them 4 pixels short of the panel's 80-pixel width. The reply button
    // sits 2 pixels below the 50-pixel send button.
    send_->setGeometry(10, 4, 80 - 14, 50);
    autoReplyButton_ = new QPushButton(QStringLiteral("自动回复"), sendPanel);
    autoReplyButton_->setObjectName(QStringLiteral("resizebutton"));
    TSetSkin::SetSkinRole(autoReplyButton_, QStringLiteral("resizebutton"));
    autoReplyButton_->setGeometry(10, 4 + 50 + 2, 80 - 14, 24);
    middleRow->addWidget(sendPanel);
    leftCol->addWidget(middle, 1);
    leftCol->addWidget(BuildButtonRow());
    inputRow->addWidget(left, 1);
    inputRow->addSpacing(3);
    // Empty 256-pixel place on the right of the input area, kept for the gift panel.
    giftHost_ = new QWidget(inputArea);
    giftHost_->setObjectName(QStringLiteral("giftpanel"));
    giftHost_->setFixedWidth(256);
    inputRow->addWidget(giftHost_);
    root->addWidget(inputArea);
    root->addSpacing(3);

    connect(send_, &QPushButton::clicked, this, [this] {
        input_->Send();
        input_->setFocus();
    });
    connect(autoReplyButton_, &QPushButton::clicked, this, [this] { EditAutoReply(); });
}

void TzovChatMng::WirePane(TzovWebChat* pane) {
    // The nick is left untouched when FindUser is unset or does not know the user.
    pane->OnGetUserNick = [this](int userId, QString& nick) {
        TChatUser user;
        if (FindUser && FindUser(userId, &user)) {
            nick = user.nick;
        }
    };
    // Clicks on the local user or on users FindUser cannot find are ignored. An empty nick from
    // the pane falls back to the looked-up nick.
    pane->OnSelectUser = [this](TzovWebChat*, int userId, const QString& nick) {
        TChatUser user;
        if (userId != setup_.userId && FindUser && FindUser(userId, &user)) {
            SelectChatTarget(userId, nick.isEmpty() ? user.nick : nick);
        }
    };
    pane->OperatePop = [this](int userId, int x, int y) {
        if (OperatePopEvent) {
            OperatePopEvent(userId, x, y);
        }
    };
    pane->OnReqVideo = [this](int userId) {
        if (OnReqVideo) {
            OnReqVideo(userId);
        }
    };
    pane->OnClickInRoom = [this](int roomId) {
        if (OnClickInRoom) {
            OnClickInRoom(roomId);
        }
    };
}

void TzovChatMng::Setup(const TChatSetup& setup) {
    // An empty resource path in the setup falls back to the constructor's normalized path.
    // Targets, auto-reply text and the loudspeaker flag are reset on every Setup call.
    setup_ = setup;
    if (setup_.pathRes.isEmpty()) {
        setup_.pathRes = pathRes_;
    }
    targets_.Reset();
    autoReply_.clear();
    showLaba_ = true;
    SyncTargetBox();

    input_->Emotion = setup_.emotion;
    // The font file depends on userId and managerKind (see FontSettingsFile), so these must be set
    // in `setup` before this point. Saving uses the same path.
    input_->setChatFont(LoadFontSettings(FontSettingsFile()));
    input_->OnSaveFont = [this](const QString& name, int size, unsigned color, int styles) {
        SaveFontSettings(FontSettingsFile(), TChatFont{name, size, color, styles});
    };

    // Blank colours default to white "FFFFFF". The public pane keeps 200 rows and the private pane
    // 150.
    auto setupPane = [this](TzovWebChat* pane, quint16 maxRow, const QString& color,
                            const QString& background) {
        pane->setResPath(pathRes_);
        pane->setEmotion(setup_.emotion);
        pane->setCssFile(pathRes_ + QStringLiteral("style.css"));
        pane->MaxRow = maxRow;
        pane->setUserID(setup_.userId);
        pane->setFilter(setup_.filter);
        pane->setBgcolor(color.trimmed().isEmpty() ? QStringLiteral("FFFFFF") : color);
        pane->setBackground(background);
    };
    setupPane(public_, 200, setup_.publicColor, setup_.publicBackground);
    setupPane(private_, 150, setup_.privateColor, setup_.privateBackground);
    // The gift strip gets only the path, the user id and the private background colour. It gets no
    // style sheet, emotions or filter.
    giftStrip_->setResPath(pathRes_);
    giftStrip_->setUserID(setup_.userId);
    giftStrip_->setBgcolor(setup_.privateColor.trimmed().isEmpty() ? QStringLiteral("FFFFFF")
                                                                   : setup_.privateColor);
}

void TzovChatMng::setFliter(const QString& filter) {
    // The filter is stored in `setup_` as well as pushed to both chat panes. The gift strip is not
    // filtered.
    setup_.filter = filter;
    public_->setFilter(filter);
    private_->setFilter(filter);
}

void TzovChatMng::setGetInterestingStrs(std::function<std::pair<QString, QString>(int)> f) {
    // The function is copied into the public pane before it is moved into the private one.
    // Swapping these two lines would hand the public pane an empty function.
    public_->setGetInterestingStrs(f);
    private_->setGetInterestingStrs(std::move(f));
}

QString TzovChatMng::FontSettingsFile() const {
    return FontSettingsPath(pathRes_, setup_.userId, setup_.managerKind);
}

// 24-hour clock time such as "09:05:07".
QString TzovChatMng::Now() {
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

// ---- chat target ------------------------------------------------------------------

void TzovChatMng::SyncTargetBox() {
    // The box is rebuilt from `targets_` on every sync, so `targets_` alone decides the list.
    // Whisper is unchecked and disabled whenever the current target does not allow it.
    syncing_ = true;
    targetBox_->clear();
    for (const auto& e : targets_.Entries()) {
        targetBox_->addItem(e.nick);
    }
    targetBox_->setCurrentIndex(targets_.Selected());
    syncing_ = false;
    const bool allowed = targets_.WhisperAllowed();
    if (!allowed) {
        whisper_->setChecked(false);
    }
    whisper_->setEnabled(allowed);
}

void TzovChatMng::TargetChosen(int index) {
    // The model applies the choice and the box is redrawn from it, so any adjustment the model
    // makes is shown.
    targets_.Select(index);
    SyncTargetBox();
}

void TzovChatMng::SelectChatTarget(int userId, const QString& nick) {
    targets_.SelectChatTarget(userId, nick);
    SyncTargetBox();
}

void TzovChatMng::RemoveChatTarget(int userId) {
    targets_.RemoveChatTarget(userId);
    SyncTargetBox();
}

// ---- sending ------------------------------------------------------------------------

void TzovChatMng::SendChatText(const TChatFont& font, const QString& text, int totalPrice,
                               int receiverId, const QString& receiverNick, bool isAutoRe) {
    // Empty text sends nothing and does not clear the editor.
    if (text.isEmpty()) {
        return;
    }
    TOutgoingChat chat;
    chat.userIdFrom = setup_.userId;
    chat.nickNameFrom = setup_.nickName;
    chat.userIdTo = receiverId;
    chat.nickNameTo = receiverNick;
    // Whispering needs both the checkbox and a positive receiver id. With receiver 0 or less the
    // message is public even when the box is checked.
    chat.isStealthily = whisper_->isChecked() && receiverId > 0;
    // Emotion pictures in the editor's markup are turned back into codes when an emotion set is
    // present.
    chat.html = setup_.emotion ? setup_.emotion->PicturesToCodes(text) : text;
    chat.totalPrice = totalPrice;
    chat.font = font;
    chat.isAutoRe = isAutoRe;
    // One TChatUser is reused for both lookups. `imageTo` is set only when the receiver lookup
    // succeeds.
    TChatUser user;
    if (FindUser && FindUser(setup_.userId, &user)) {
        chat.imageFrom = user.levelPicture;
    }
    if (FindUser && FindUser(receiverId, &user)) {
        chat.imageTo = user.levelPicture;
    }
    // The sender sees their own message at once in the private pane, with the receiver picture
    // before the sender picture as ShowChat expects. The host is told afterwards.
    private_->ShowChat(chat.userIdFrom, chat.nickNameFrom, chat.imageTo, chat.imageFrom, Now(),
                       chat.html, font.styles, font.color, font.size, font.name, chat.isStealthily,
                       receiverNick, receiverId);
    input_->Clear();
    // The editor's current font is set again after it is cleared.
    input_->setChatFont(input_->ChatFont());
    input_->setFocus();
    if (OnSendChat) {
        OnSendChat(chat);
    }
}

// Cancelling keeps the old text. Accepting an empty text turns auto reply off, because
// RunAutoReply returns on an empty reply.
void TzovChatMng::EditAutoReply() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("自动回复"), QStringLiteral("输入自动回复内容"),
                              QLineEdit::Normal, autoReply_, &ok);
    if (ok) {
        autoReply_ = text;
    }
}

void TzovChatMng::RunAutoReply(const TIncomingChat& chat) {
    // The client never replies to its own messages, and never when no reply text is set.
    if (chat.senderId == setup_.userId || autoReply_.isEmpty()) {
        return;
    }
    // A message that is itself an automatic reply gets only a notice in the private pane.
    // Otherwise two clients in auto-reply mode would answer each other without end.
    if (chat.isAutoRe) {
        private_->ShowSystemText(
            1, QStringLiteral(
                   "因为您和对方都设置了消息自动回复模式，系统对于此条消息不进行自动回复!"));
        return;
    }
    // The reply uses the editor's font, goes to the sender and is flagged as an auto reply. Going
    // through SendChatText, it is also echoed in the private pane and clears the editor.
    SendChatText(input_->ChatFont(), AutoReplyChatText(autoReply_), 0, chat.senderId,
                 chat.senderNick, true);
}

// ---- tool actions ----------------------------------------------------------------------

bool TzovChatMng::RefuseGuest(const QString& text) {
    // For a guest, the refusal is shown as a kind-3 system message in the private pane (pane 0)
    // and true is returned, which tells the caller to stop.
    if (!IsGuest()) {
        return false;
    }
    ShowSystem(3, 0, QString(), text, kGuestPrefix);
    return true;
}

void TzovChatMng::ChooseFontAction() {
    if (!RefuseGuest(QStringLiteral("游客不能设置字体样式"))) {
        input_->ChooseFont();
    }
}

void TzovChatMng::EmotionAction(const QPoint& screenPoint) {
    if (!RefuseGuest(QStringLiteral("游客不能发送表情"))) {
        input_->ShowEmotions(screenPoint);
    }
}

void TzovChatMng::FlowerAction() {
    if (RefuseGuest(QStringLiteral("游客不能献花"))) {
        return;
    }
    // One of four groups is picked at random. GetTag turns it into the tag that OnFunword sends to
    // the current target. Nothing is sent unless both callbacks are set.
    static const std::array<int, 4> groups = {1100, 1200, 2100, 2200};
    const int group = groups[QRandomGenerator::global()->bounded(4)];
    if (GetTag && OnFunword) {
        OnFunword(targets_.TargetId(), targets_.TargetNick(), GetTag(group));
    }
}

void TzovChatMng::DiceAction() {
    if (RefuseGuest(QStringLiteral("游客不能摇骰了"))) {
        return;
    }
    if (Game) {
        Game();
    }
}

// ---- message operations ------------------------------------------------------------------

void TzovChatMng::ShowPublicChat(const TIncomingChat& c) {
    // Chat with the receiver's picture before the sender's, in the argument order of the pane's
    // ShowChat.
    public_->ShowChat(c.senderId, c.senderNick, c.receiverPicture, c.senderPicture, c.time, c.text,
                      c.font.styles, c.font.color, c.font.size, c.font.name, c.whisper,
                      c.receiverNick, c.receiverId);
}

void TzovChatMng::ShowPrivateChat(const TIncomingChat& c) {
    private_->ShowChat(c.senderId, c.senderNick, c.receiverPicture, c.senderPicture, c.time, c.text,
                       c.font.styles, c.font.color, c.font.size, c.font.name, c.whisper,
                       c.receiverNick, c.receiverId);
    // Only messages shown in the private pane trigger the automatic reply.
    RunAutoReply(c);
}

// Pane 1 is the public pane. Every other value selects the private pane.
void TzovChatMng::ShowSystem(int kind, int pane, const QString& caption, const QString& text,
                             const QString& prefix) {
    (pane == 1 ? public_ : private_)->ShowSystemMessage(kind, prefix, caption, text);
}

void TzovChatMng::ShowUserEnterMessage(int userId, const QString& nick) {
    public_->ShowUserEnter(userId, nick);
}

void TzovChatMng::ShowUserLeaveMessage(int userId, const QString& nick) {
    public_->ShowUserLeave(userId, nick);
}

void TzovChatMng::ShowRoomNoticeText(int userId, const QString& nick, const QString& notice) {
    private_->ShowRoomNotice(userId, nick, notice);
}

void TzovChatMng::AppendLineTo(const QString& html, bool toPrivate) {
    (toPrivate ? private_ : public_)->AppendLine(html);
}

void TzovChatMng::AppendPrivateHtml(const QString& html) {
    // The private pane scrolls only when its scroll setting allows it.
    private_->AppendHtml(html, private_->EnableScroll);
}

void TzovChatMng::ShowInterestMessage(bool toPrivate, int senderId, const QString& senderNick,
                                      const QString& receiverPic, const QString& senderPic,
                                      int funWord, const QString& receiverNick, int receiverId) {
    (toPrivate ? private_ : public_)
        ->ShowInterest(senderId, senderNick, receiverPic, senderPic, funWord, receiverNick,
                       receiverId);
}

void TzovChatMng::ShowGiftMessage(int senderId, const QString& senderNick, bool anonymous,
                                  const QString& receiverPic, const QString& senderPic,
                                  const std::optional<TChatGiftRecord>& gift, const QString& unit,
                                  int count, int copies, const QString& receiverNick,
                                  int receiverId) {
    // A gift to the local user is always shown, even when gifts are hidden.
    if (receiverId != setup_.userId && hideGifts_) {
        return;
    }
    public_->ShowGift(senderId, senderNick, anonymous, receiverPic, senderPic, gift, unit, count,
                      copies, receiverNick, receiverId);
}

void TzovChatMng::ShowGoldCardGiftMessage(int senderId, int receiverId,
                                          const QString& giftPicturePath, const QString& time,
                                          const QString& receiverNick, const QString& senderNick,
                                          int count) {
    private_->ShowGoldCardGift(senderId, receiverId, giftPicturePath, time, receiverNick,
                               senderNick, count);
}

void TzovChatMng::ShowGiftStrip(int senderId, int receiverId, const QString& giftPicturePath,
                                const QString& time, const QString& giftName,
                                const QString& receiverNick, const QString& senderNick, int count) {
    // The gift goes to the one-line marquee below the private pane, not to a chat pane.
    giftStrip_->ShowGiftMarquee(senderId, receiverId, giftPicturePath, time, giftName, receiverNick,
                                senderNick, count);
}

void TzovChatMng::ClearScreen() {
    // Only the two chat panes are cleared. The gift strip keeps its content.
    public_->Clear();
    private_->Clear();
}

}  // namespace zov
