/*
 * Declares a chat pane. Most of its published properties read and write fields of its
 * TChatComposer, so a change applies to blocks composed after it. Events are optional
 * std::function callbacks, and an unset one is skipped when a link is clicked. The context menu
 * and its actions are exposed so callers can reach them.
 */
#pragma once
// TzovWebChat: a chat pane. Turns room events into message blocks (built by
// TChatComposer), appends them, and reports clicks on its links by kind.

#include <QPoint>
#include <functional>
#include <optional>

#include "chat/ChatComposer.h"
#include "chat/WebBrowser.h"

namespace zov {

class TEmotion;

class TzovWebChat : public TkuvWebView {
    Q_OBJECT
public:
    TzovWebChat(const QString& pictureRoot, const TEmotion* emotion, QWidget* parent = nullptr);

    // ---- published properties ----
    const TEmotion* Emotion() const { return composer_.Emotion; }
    // Only blocks built after this call use the new emotion set.
    void setEmotion(const TEmotion* emotion) { composer_.Emotion = emotion; }
    QString ResPath() const { return composer_.ResPath; }
    void setResPath(const QString& path);
    int UserID() const { return composer_.UserID; }
    void setUserID(int id) { composer_.UserID = id; }
    QString Filter() const { return composer_.Filter(); }
    void setFilter(const QString& pattern) { composer_.SetFilter(pattern); }
    bool DisReceChat() const { return composer_.DisReceChat; }
    void setDisReceChat(bool v) { composer_.DisReceChat = v; }
    bool DisReceComeAndOut() const { return composer_.DisReceComeAndOut; }
    void setDisReceComeAndOut(bool v) { composer_.DisReceComeAndOut = v; }
    bool DisReceGiveInfo() const { return composer_.DisReceGiveInfo; }
    void setDisReceGiveInfo(bool v) { composer_.DisReceGiveInfo = v; }
    // Read by most Show* calls and AppendLine. ShowGiftMarquee and ShowLaba scroll regardless.
    bool EnableScroll = true;
    // The callback is moved into the composer, replacing any earlier one.
    void setGetInterestingStrs(std::function<std::pair<QString, QString>(int)> f) {
        composer_.GetInterestingStrs = std::move(f);
    }

    // ---- events ----
    std::function<void(int userId, QString& nick)> OnGetUserNick;
    // Called with the clicked number and the nick after OnGetUserNick has filled it in, or the
    // fixed nick for number 0.
    std::function<void(TzovWebChat* sender, int userId, const QString& nick)> OnSelectUser;
    // x and y are the cursor's global screen coordinates at the moment of the click.
    std::function<void(int userId, int x, int y)> OperatePop;
    // Receives the number resolved from the clicked link.
    std::function<void(int roomId)> OnClickInRoom;
    std::function<void(int userId)> OnReqVideo;
    std::function<void(TzovWebChat* sender)> OnClickPay;

    // ---- operations ----
    void ShowChat(int senderId, const QString& senderNick, const QString& receiverPic,
                  const QString& senderPic, const QString& time, const QString& text, int styles,
                  unsigned color, int size, const QString& fontName, bool whisper,
                  const QString& receiverNick, int receiverId);
    void ShowSystemText(int kind, const QString& text);
    void ShowSystemMessage(int number, const QString& prefix, const QString& caption,
                           const QString& text);
    void ShowUserEnter(int userId, const QString& nick);
    void ShowUserLeave(int userId, const QString& nick);
    void ShowRoomNotice(int userId, const QString& nick, const QString& notice);
    void ShowInterest(int senderId, const QString& senderNick, const QString& receiverPic,
                      const QString& senderPic, int funWord, const QString& receiverNick,
                      int receiverId);
    void ShowGift(int senderId, const QString& senderNick, bool anonymous,
                  const QString& receiverPic, const QString& senderPic,
                  const std::optional<TChatGiftRecord>& gift, const QString& unit, int count,
                  int copies, const QString& receiverNick, int receiverId);
    void ShowGoldCardGift(int senderId, int receiverId, const QString& giftPicturePath,
                          const QString& time, const QString& receiverNick,
                          const QString& senderNick, int count);
    void ShowGiftMarquee(int senderId, int receiverId, const QString& giftPicturePath,
                         const QString& time, const QString& giftName, const QString& receiverNick,
                         const QString& senderNick, int count);
    void ShowLaba(unsigned color, const QString& leading, const QString& backgroundPicture,
                  int kind, const QString& linkValue, const QString& caption,
                  const QString& message);
    void ShowAllGift(const QString& text, const QString& trailing, const QString& linkValue,
                     const QString& caption);
    // Our own markup (built by the room's code with its texts escaped).
    void AppendLine(const QString& html);

    // Read-only access, so callers can inspect settings without changing them behind the setters.
    const TChatComposer& Composer() const { return composer_; }
    // The menu and its actions belong to the widget and live as long as it does.
    QMenu* ContextMenu() const { return menu_; }
    QAction* CopyAction() const { return copyAction_; }
    QAction* SelectAllAction() const { return selectAllAction_; }
    QAction* ClearAction() const { return clearAction_; }

protected:
    bool OnNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                      bool isMainFrame) override;

private:
    // Shared by the Show* calls: skips empty blocks, otherwise calls AppendHtml.
    void Append(const QString& block, bool scroll);
    void ReportLink(const QString& target);

    // Holds the settings the properties expose and builds every block the pane shows.
    TChatComposer composer_;
    QMenu* menu_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* selectAllAction_ = nullptr;
    QAction* clearAction_ = nullptr;
};

}  // namespace zov
