/*
 * A chat pane built on TkuvWebView. Each Show* call passes its values to the composer, which
 * returns an HTML block. Append skips empty blocks and otherwise appends the block, scrolling when
 * EnableScroll is set. Two calls differ: the gift marquee empties the pane first, and both it and
 * the loudspeaker message always scroll. Clicks on links the composer's format recognises are
 * caught during navigation, resolved into an action and reported through whichever callbacks are
 * set. A small context menu with copy, select-all and clear is built at construction.
 */
#include "chat/WebChat.h"

#include <QCursor>

#include "chat/ChatHtml.h"

namespace zov {

// The menu is parented to the widget, so it is freed with it. Setting PopupMenu makes the base
// contextMenuEvent show this menu instead of WebEngine's own.
TzovWebChat::TzovWebChat(const QString& pictureRoot, const TEmotion* emotion, QWidget* parent)
    : TkuvWebView(pictureRoot, parent) {
    composer_.Emotion = emotion;
    setResPath(pictureRoot);
    menu_ = new QMenu(this);
    copyAction_ = menu_->addAction(QStringLiteral("复制(&C)"), this, [this] { Copy(); });
    selectAllAction_ = menu_->addAction(QStringLiteral("全选(&A)"), this, [this] { SelectAll(); });
    menu_->addSeparator();
    clearAction_ = menu_->addAction(QStringLiteral("清屏(&L)"), this, [this] { Clear(); });
    PopupMenu = menu_;
}

// Backslashes become slashes and a trailing slash is added: "C:\\pic" becomes "C:/pic/". An empty
// path stays empty and gets no slash.
void TzovWebChat::setResPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/'))) {
        p += QLatin1Char('/');
    }
    composer_.ResPath = p;
}

void TzovWebChat::Append(const QString& block, bool scroll) {
    // An empty block neither counts a row nor scrolls.
    if (!block.isEmpty()) {
        AppendHtml(block, scroll);
    }
}

void TzovWebChat::ShowChat(int senderId, const QString& senderNick, const QString& receiverPic,
                           const QString& senderPic, const QString& time, const QString& text,
                           int styles, unsigned color, int size, const QString& fontName,
                           bool whisper, const QString& receiverNick, int receiverId) {
    // The font parameters are bundled into the composer's font record.
    TChatFont font;
    font.name = fontName;
    font.size = size;
    font.color = color;
    font.styles = styles;
    Append(composer_.ShowChat(senderId, senderNick, receiverPic, senderPic, time, text, font,
                              whisper, receiverNick, receiverId),
           EnableScroll);
}

void TzovWebChat::ShowSystemText(int kind, const QString& text) {
    Append(composer_.ShowSystemText(kind, text), EnableScroll);
}

void TzovWebChat::ShowSystemMessage(int number, const QString& prefix, const QString& caption,
                                    const QString& text) {
    Append(composer_.ShowSystemMessage(number, prefix, caption, text), EnableScroll);
}

void TzovWebChat::ShowUserEnter(int userId, const QString& nick) {
    Append(composer_.ShowUserEnter(userId, nick), EnableScroll);
}

void TzovWebChat::ShowUserLeave(int userId, const QString& nick) {
    Append(composer_.ShowUserLeave(userId, nick), EnableScroll);
}

void TzovWebChat::ShowRoomNotice(int userId, const QString& nick, const QString& notice) {
    Append(composer_.ShowRoomNotice(userId, nick, notice), EnableScroll);
}

void TzovWebChat::ShowInterest(int senderId, const QString& senderNick, const QString& receiverPic,
                               const QString& senderPic, int funWord, const QString& receiverNick,
                               int receiverId) {
    Append(composer_.ShowInterest(senderId, senderNick, receiverPic, senderPic, funWord,
                                  receiverNick, receiverId),
           EnableScroll);
}

void TzovWebChat::ShowGift(int senderId, const QString& senderNick, bool anonymous,
                           const QString& receiverPic, const QString& senderPic,
                           const std::optional<TChatGiftRecord>& gift, const QString& unit,
                           int count, int copies, const QString& receiverNick, int receiverId) {
    Append(composer_.ShowGift(senderId, senderNick, anonymous, receiverPic, senderPic, gift, unit,
                              count, copies, receiverNick, receiverId),
           EnableScroll);
}

void TzovWebChat::ShowGoldCardGift(int senderId, int receiverId, const QString& giftPicturePath,
                                   const QString& time, const QString& receiverNick,
                                   const QString& senderNick, int count) {
    Append(composer_.ShowGoldCardGift(senderId, receiverId, giftPicturePath, time, receiverNick,
                                      senderNick, count),
           EnableScroll);
}

void TzovWebChat::ShowGiftMarquee(int senderId, int receiverId, const QString& giftPicturePath,
                                  const QString& time, const QString& giftName,
                                  const QString& receiverNick, const QString& senderNick,
                                  int count) {
    // The pane is emptied first, so only the latest marquee is shown. It scrolls whatever
    // EnableScroll says.
    Clear();
    Append(composer_.ShowGiftMarquee(senderId, receiverId, giftPicturePath, time, giftName,
                                     receiverNick, senderNick, count),
           true);
}

void TzovWebChat::ShowLaba(unsigned color, const QString& leading, const QString& backgroundPicture,
                           int kind, const QString& linkValue, const QString& caption,
                           const QString& message) {
    // Each loudspeaker message may change the pane's background picture; setBackground clears it
    // for an unusable value.
    setBackground(backgroundPicture);
    Append(composer_.ShowLaba(color, leading, kind, linkValue, caption, message), true);
}

void TzovWebChat::ShowAllGift(const QString& text, const QString& trailing,
                              const QString& linkValue, const QString& caption) {
    Append(composer_.ShowAllGift(text, trailing, linkValue, caption), EnableScroll);
}

void TzovWebChat::AppendLine(const QString& html) {
    // This goes straight to AppendHtml, so even an empty html adds a line break and counts as a
    // row.
    AppendHtml(html + QStringLiteral("<BR>"), EnableScroll);
}

// Recognised link targets are reported and cancelled whatever the navigation type. Every other
// request follows the base rules, which cancel clicked links and open web links outside the pane.
bool TzovWebChat::OnNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                               bool isMainFrame) {
    const QString target = url.toString();
    if (ParseLinkTarget(target).found) {
        ReportLink(target);
        return false;
    }
    return TkuvWebView::OnNavigation(url, type, isMainFrame);
}

void TzovWebChat::ReportLink(const QString& target) {
    // The target is parsed again here. Resolution takes our own UserID into account.
    const ParsedLink link = ParseLinkTarget(target);
    const LinkClick click = ResolveLinkClick(link, composer_.UserID);
    // The cursor position is read once, when the click is reported, and later gives the
    // coordinates for OperatePop.
    const QPoint mouse = QCursor::pos();
    switch (click.action) {
        case LinkClick::Action::None:
            return;
        case LinkClick::Action::SelectUser: {
            QString nick;
            // Number 0 gets a fixed nick without asking OnGetUserNick. Without that callback, the
            // nick for any other number stays empty.
            if (click.number == 0) {
                nick = QStringLiteral("大家");
            } else if (OnGetUserNick) {
                OnGetUserNick(click.number, nick);
            }
            // An encoded space in the nick is turned back into a real space before it is reported.
            nick.replace(QStringLiteral("%20"), QStringLiteral(" "));
            if (OnSelectUser) {
                OnSelectUser(this, click.number, nick);
            }
            // The operate popup opens only when the resolved click asks for it and a handler is
            // set.
            if (click.operatePop && OperatePop) {
                OperatePop(click.number, mouse.x(), mouse.y());
            }
            return;
        }
        case LinkClick::Action::ClickInRoom:
            if (OnClickInRoom) {
                OnClickInRoom(click.number);
            }
            return;
        case LinkClick::Action::ClickPay:
            if (OnClickPay) {
                OnClickPay(this);
            }
            return;
        case LinkClick::Action::ReqVideo:
            if (OnReqVideo) {
                OnReqVideo(click.number);
            }
            return;
    }
}

}  // namespace zov
