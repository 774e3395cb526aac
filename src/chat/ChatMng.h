#pragma once
// TzovChatMng: the chat panel in the middle of a room window. Public pane,
// private pane and gift strip; the input box with its tool strip, button row,
// send and "自动回复" buttons; the place of the gift panel; the chat target,
// the automatic reply text and the per-user font settings. The room window
// calls its Show... operations and answers its On... events.

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "chat/ChatComposer.h"
#include "chat/ChatSettings.h"
#include "protocol/RoomRules.h"

namespace zov {

class TEmotion;
class TzovWebChat;
class TzovWebEdit;

// What the panel needs to know about a user of the room's list.
struct TChatUser {
    QString nick;
    QString levelPicture;  // the level picture name of the user record
};

// A chat message the room window is asked to send.
struct TOutgoingChat {
    int userIdFrom = 0;
    QString nickNameFrom;
    int userIdTo = 0;
    QString nickNameTo;
    bool isStealthily = false;  // whisper
    QString html;               // chat text with emotion codes
    int totalPrice = 0;
    TChatFont font;
    bool isAutoRe = false;
    QString imageFrom;
    QString imageTo;
};

// A chat message received (shown with ShowPublicChat / ShowPrivateChat).
struct TIncomingChat {
    int senderId = 0;
    QString senderNick;
    QString receiverPicture;
    QString senderPicture;
    QString time;
    QString text;  // chat text as received
    TChatFont font;
    bool whisper = false;
    bool isAutoRe = false;
    QString receiverNick;
    int receiverId = 0;
};

struct TChatSetup {
    int userId = 0;
    int userType = 1;     // 1 guest, 2 registered, higher: members
    int managerKind = 0;  // 0: no manager
    QString nickName;
    const TEmotion* emotion = nullptr;
    QString privateBackground;
    QString publicBackground;
    QString privateColor = QStringLiteral("FFFFFF");
    QString publicColor = QStringLiteral("FFFFFF");
    QString pathRes;  // the Picture folder
    QString filter;   // the hall's filter expression
};

class TzovChatMng : public QWidget {
    Q_OBJECT
public:
    // `pathRes` is the installation's Picture folder.
    TzovChatMng(const QString& pathRes, const TEmotion* emotion, QWidget* parent = nullptr);

    void Setup(const TChatSetup& setup);

    // ---- published properties ----
    QString PathRes() const { return pathRes_; }
    int UserID() const { return setup_.userId; }
    QString NickName() const { return setup_.nickName; }
    QString Fliter() const { return setup_.filter; }
    void setFliter(const QString& filter);

    // ---- events ----
    std::function<void(const TOutgoingChat& chat)> OnSendChat;
    std::function<void(int userId, const QString& nick, int funWord)> OnFunword;
    std::function<void(int userId, const QString& nick)> OnBtnCollect;
    std::function<void(int x, int y)> OnSetSkin;
    std::function<void()> ShowSendGiftInfo, ShowReceGiftInfo, ExChangeGift, RoomPost, Game,
        BatchGift;
    std::function<void()> OnClickPay;
    std::function<void(int userId, int x, int y)> OperatePopEvent;
    std::function<void(int userId)> OnReqVideo;
    std::function<void(int roomId)> OnClickInRoom;
    // The room's user list: false when the user is not in the room.
    std::function<bool(int userId, TChatUser* user)> FindUser;
    // The language library: flower group -> fun-word number; fun-word phrases.
    std::function<int(int group)> GetTag;
    void setGetInterestingStrs(std::function<std::pair<QString, QString>(int)> f);

    // ---- message operations ----
    void ShowPublicChat(const TIncomingChat& chat);
    void ShowPrivateChat(const TIncomingChat& chat);
    // pane 0 private, 1 public.
    void ShowSystem(int kind, int pane, const QString& caption, const QString& text,
                    const QString& prefix = QStringLiteral("【系统】："));
    void ShowUserEnterMessage(int userId, const QString& nick);
    void ShowUserLeaveMessage(int userId, const QString& nick);
    void ShowRoomNoticeText(int userId, const QString& nick, const QString& notice);
    void AppendLineTo(const QString& html, bool toPrivate);
    void AppendPrivateHtml(const QString& html);
    void ShowInterestMessage(bool toPrivate, int senderId, const QString& senderNick,
                             const QString& receiverPic, const QString& senderPic, int funWord,
                             const QString& receiverNick, int receiverId);
    // Public pane; skipped when the receiver is someone else and "屏蔽送礼" is on.
    void ShowGiftMessage(int senderId, const QString& senderNick, bool anonymous,
                         const QString& receiverPic, const QString& senderPic,
                         const std::optional<TChatGiftRecord>& gift, const QString& unit, int count,
                         int copies, const QString& receiverNick, int receiverId);
    void ShowGoldCardGiftMessage(int senderId, int receiverId, const QString& giftPicturePath,
                                 const QString& time, const QString& receiverNick,
                                 const QString& senderNick, int count);
    void ShowGiftStrip(int senderId, int receiverId, const QString& giftPicturePath,
                       const QString& time, const QString& giftName, const QString& receiverNick,
                       const QString& senderNick, int count);
    void SelectChatTarget(int userId, const QString& nick);
    void RemoveChatTarget(int userId);
    // "清屏": both panes, not the gift strip.
    void ClearScreen();

    // Sends typed or automatic text (see OnSendChat).
    void SendChatText(const TChatFont& font, const QString& text, int totalPrice, int receiverId,
                      const QString& receiverNick, bool isAutoRe);

    // ---- state ----
    const QString& AutoReplyText() const { return autoReply_; }
    void setAutoReplyText(const QString& text) { autoReply_ = text; }
    bool HideGifts() const { return hideGifts_; }
    bool ShowLoudspeaker() const { return showLaba_; }
    int ChatTargetId() const { return targets_.TargetId(); }
    QString ChatTargetNick() const { return targets_.TargetNick(); }
    bool IsGuest() const {
        return IsRoomGuest(static_cast<std::int16_t>(setup_.userType),
                           static_cast<std::int16_t>(setup_.managerKind));
    }
    QString FontSettingsFile() const;

    // ---- parts (room window, tests, demo) ----
    TzovWebChat* PublicPane() const { return public_; }
    TzovWebChat* PrivatePane() const { return private_; }
    TzovWebChat* GiftStrip() const { return giftStrip_; }
    TzovWebEdit* InputBox() const { return input_; }
    QComboBox* TargetSelector() const { return targetBox_; }
    QCheckBox* WhisperBox() const { return whisper_; }
    QPushButton* SendButton() const { return send_; }
    QPushButton* AutoReplyButton() const { return autoReplyButton_; }
    QToolButton* ToolButton(int index) const { return tools_[static_cast<size_t>(index)]; }
    QMenu* SettingsMenu() const { return settingsMenu_; }
    QMenu* GiftInfoMenu() const { return giftInfoMenu_; }
    // The gift panel's place (256 x 140); the gift panel fills it.
    QWidget* GiftPanelHost() const { return giftHost_; }
    QToolButton* RowButton(const QString& caption) const;

    // Tool actions (also what the buttons do).
    void ChooseFontAction();
    void EmotionAction(const QPoint& screenPoint);
    void FlowerAction();
    void DiceAction();
    void EditAutoReply();

private:
    void BuildLayout();
    QWidget* BuildToolStrip();
    QWidget* BuildButtonRow();
    void BuildMenus();
    void WirePane(TzovWebChat* pane);
    void SyncTargetBox();
    void TargetChosen(int index);
    QIcon StripIcon(int cell) const;
    bool RefuseGuest(const QString& text);
    void RunAutoReply(const TIncomingChat& chat);
    static QString Now();

    QString pathRes_;
    TChatSetup setup_;
    TChatTargetList targets_;
    QString autoReply_;
    bool hideGifts_ = false;
    bool showLaba_ = true;
    QImage strip_;

    TzovWebChat* public_ = nullptr;
    TzovWebChat* private_ = nullptr;
    TzovWebChat* giftStrip_ = nullptr;
    TzovWebEdit* input_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QComboBox* targetBox_ = nullptr;
    QCheckBox* whisper_ = nullptr;
    std::array<QToolButton*, 6> tools_{};
    std::vector<QToolButton*> rowButtons_;
    QPushButton* send_ = nullptr;
    QPushButton* autoReplyButton_ = nullptr;
    QWidget* giftHost_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QMenu* giftInfoMenu_ = nullptr;
    bool syncing_ = false;
};

}  // namespace zov
