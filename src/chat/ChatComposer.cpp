/*
 * Turns each chat-pane event into one HTML block through BuildBlock, filling the numbered parts
 * and links of a BlockParts. Every text argument is escaped here. Chat texts instead pass through
 * ChatBody, which masks filtered words while sparing emotion codes, and then swaps emotion codes
 * for pictures. Picture addresses come from CachedPictureUrl, which memoizes PictureUrl lookups
 * per ResPath. The Dis... settings and UserID decide whether a block is returned at all: an empty
 * string means the event is not shown.
 */
#include "chat/ChatComposer.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "chat/Emotion.h"

namespace zov {

namespace {

// A receiver or head-picture name containing this word gets no default head picture.
const QString kEverybody = QStringLiteral("大家");

}  // namespace

// The nickname is escaped and the number appended, for example nick "a<b" with number 7 gives
// "a&lt;b(7)".
QString TChatComposer::UserLabel(const QString& nick, qint64 userId) {
    return HtmlEscape(nick) + QStringLiteral("(%1)").arg(userId);
}

QString TChatComposer::CachedPictureUrl(const QString& absolutePath) const {
    // A change of ResPath drops every cached address, since the same path may resolve differently
    // under a new root.
    if (cachedFor_ != ResPath) {
        pictureUrls_.clear();
        cachedFor_ = ResPath;
    }
    auto it = pictureUrls_.constFind(absolutePath);
    if (it == pictureUrls_.constEnd()) {
        // Past 4096 entries the whole cache is cleared instead of evicting single entries, which
        // keeps memory bounded.
        if (pictureUrls_.size() > 4096) {
            pictureUrls_.clear();
        }
        // Empty results for missing files are cached too, so a missing picture costs one lookup
        // per cache lifetime.
        it = pictureUrls_.insert(absolutePath, PictureUrl(ResPath, absolutePath));
    }
    return *it;
}

QString TChatComposer::PictureImg(const QString& relativePath) const {
    QString rel = relativePath;
    // Backslashes become slashes first, so Windows-style names such as "Gift30\\a.gif" resolve the
    // same way.
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An empty path, or one starting at the root, is refused, so only paths under ResPath are
    // turned into pictures.
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/'))) {
        return {};
    }
    return ImgTag(CachedPictureUrl(ResPath + rel));
}

QString TChatComposer::HeadPicture(const QString& rawName) const {
    const QString name = rawName.trimmed();
    if (name.isEmpty()) {
        return {};
    }
    // A plain name is tried as Resource/<name>.gif, then as .bmp; the first non-empty address
    // wins.
    if (IsPlainPictureName(name)) {
        for (const char* ext : {".gif", ".bmp"}) {
            const QString url =
                CachedPictureUrl(ResPath + QStringLiteral("Resource/") + name + QLatin1String(ext));
            if (!url.isEmpty()) {
                return ImgTag(url);
            }
        }
    }
    // Names containing the everybody word, and plain names with no file, are treated differently:
    // the first get nothing, the second get the default head picture.
    if (name.contains(kEverybody)) {
        return {};
    }
    return PictureImg(QStringLiteral("Resource/默认头像.bmp"));
}

QString TChatComposer::ChatBody(const QString& wireText, bool mask) const {
    const TEmotion* emotion = Emotion;
    // Emotion codes are kept out of masking, so a filter pattern cannot break an emotion code.
    const auto keep = [emotion](const QString& code) {
        return emotion && emotion->HasEmotion(code);
    };
    std::function<QString(const QString&)> masking;
    // Masking runs only when asked and when a filter pattern is active; otherwise ChatTextToHtml
    // gets an empty function.
    if (mask && filter_.IsActive()) {
        masking = [this, keep](const QString& plain) { return filter_.Mask(plain, keep); };
    }
    std::function<QString(const QString&)> pictures;
    // Without an emotion table no picture substitution happens, and emotion codes stay as text.
    if (emotion) {
        pictures = [this, emotion](const QString& html) {
            return emotion->ReplaceEmotions(
                html, [this](const QString& path) { return CachedPictureUrl(path); });
        };
    }
    return ChatTextToHtml(wireText, masking, pictures);
}

QString TChatComposer::ShowChat(int senderId, const QString& senderNick, const QString& receiverPic,
                                const QString& senderPic, const QString& time, const QString& text,
                                const TChatFont& font, bool whisper, const QString& receiverNick,
                                int receiverId) const {
    if (DisReceChat) {
        return {};
    }
    BlockParts p;
    p.part[0] = HeadPicture(senderPic);
    p.part[1] = UserLabel(senderNick, senderId);
    p.link2 = UserLink(senderId);
    // Chat to everybody names "大家" without number or picture.
    p.part[2] = QStringLiteral(" 对 ") + (receiverId == 0 ? QString() : HeadPicture(receiverPic));
    p.part[3] = receiverId == 0 ? HtmlEscape(receiverNick) : UserLabel(receiverNick, receiverId);
    p.link4 = UserLink(receiverId);
    p.part[4] = whisper ? QStringLiteral(" 悄悄说: ") : QStringLiteral(" 说: ");
    p.part[5] = StyleChatText(ChatBody(text), font.styles, font.color, font.size, font.name);
    p.part[6] = QStringLiteral("(") + HtmlEscape(time) + QStringLiteral(")");
    return BuildBlock(whisper ? QStringLiteral("WhisperMsg") : QStringLiteral("PublicMsg"), p);
}

QString TChatComposer::ShowSystemText(int kind, const QString& text) const {
    BlockParts p;
    // Kinds 1 to 3 select that part index; any other kind, such as 0, 7 or -1, falls back to index
    // 0.
    const int index = (kind >= 1 && kind <= 3) ? kind : 0;
    p.part[static_cast<size_t>(index)] = HtmlEscape(text);
    return BuildBlock(QStringLiteral("SystemMsg"), p);
}

QString TChatComposer::ShowSystemMessage(int number, const QString& prefix, const QString& caption,
                                         const QString& text) const {
    BlockParts p;
    p.part[0] = HtmlEscape(prefix);
    p.part[1] = HtmlEscape(text);
    // Only message number 4 carries a caption, linked to "Pay:".
    if (number == 4) {
        p.part[3] = HtmlEscape(caption);
        p.link4 = QStringLiteral("Pay:");
    }
    return BuildBlock(QStringLiteral("SystemMsg%1").arg(number), p);
}

QString TChatComposer::ShowUserEnter(int userId, const QString& nick) const {
    if (DisReceComeAndOut) {
        return {};
    }
    BlockParts p;
    p.part[1] = UserLabel(nick, userId);
    p.link2 = UserLink(userId);
    p.part[2] = QStringLiteral(" 进入本房间");
    return BuildBlock(QStringLiteral("InRoomMsg"), p);
}

// The leave block has no user link, unlike the enter block.
QString TChatComposer::ShowUserLeave(int userId, const QString& nick) const {
    if (DisReceComeAndOut) {
        return {};
    }
    BlockParts p;
    p.part[1] = UserLabel(nick, userId);
    p.part[2] = QStringLiteral(" 退出房间");
    return BuildBlock(QStringLiteral("OutRoomMsg"), p);
}

QString TChatComposer::ShowRoomNotice(int userId, const QString& nick,
                                      const QString& notice) const {
    BlockParts p;
    p.part[2] = QStringLiteral("☆房间公告☆： ");
    // The notice is shown with its emotions but is not masked.
    p.part[3] = QStringLiteral("--") + ChatBody(notice, false) + QStringLiteral(" (") +
                UserLabel(nick, userId) + QStringLiteral("  发布)");
    return BuildBlock(QStringLiteral("SystemMsg8"), p);
}

QString TChatComposer::ShowInterest(int senderId, const QString& senderNick,
                                    const QString& receiverPic, const QString& senderPic,
                                    int funWord, const QString& receiverNick,
                                    int receiverId) const {
    std::pair<QString, QString> phrases;
    // Without a phrase source both phrases stay empty, which leads to the branch that shows only
    // the second phrase.
    if (GetInterestingStrs) {
        phrases = GetInterestingStrs(funWord);
    }
    BlockParts p;
    p.part[0] = HeadPicture(senderPic);
    p.part[1] = UserLabel(senderNick, senderId);
    p.link2 = UserLink(senderId);
    // An empty first phrase means the fun word has no receiver, so the receiver picture, label and
    // link are left out.
    if (!phrases.first.isEmpty()) {
        p.part[2] = HtmlEscape(phrases.first) + HeadPicture(receiverPic);
        p.part[3] = UserLabel(receiverNick, receiverId);
        p.link4 = UserLink(receiverId);
        p.part[5] = HtmlEscape(phrases.second);
    } else {
        p.part[2] = HtmlEscape(phrases.second);
    }
    return BuildBlock(QStringLiteral("InterestMsg"), p);
}

QString TChatComposer::ShowGift(int senderId, const QString& senderNick, bool anonymous,
                                const QString& receiverPic, const QString& senderPic,
                                const std::optional<TChatGiftRecord>& gift, const QString& unit,
                                int count, int copies, const QString& receiverNick,
                                int receiverId) const {
    // Gifts to this user are always shown; gifts between other users are hidden when
    // DisReceGiveInfo is set.
    if (receiverId != UserID && DisReceGiveInfo) {
        return {};
    }
    QString giftImg;
    QString giftName;
    if (gift) {
        giftName = gift->name;
        // Only a plain file name gets a picture, so the gift record cannot point outside Gift30.
        if (IsPlainFileName(gift->picture)) {
            giftImg = PictureImg(QStringLiteral("Gift30/") + gift->picture);
        }
    }
    const bool namedGift = gift && gift->giftNo == 911;
    QString senderText = UserLabel(senderNick, senderId);
    QString senderLink = UserLink(senderId);
    QString senderImg = HeadPicture(senderPic);
    QString extra;
    // Anonymity never hides anything from the sender. The receiver still sees the real sender,
    // followed by an anonymous marker. Other users see only the marker, and lose the picture and
    // link unless the gift is number 911.
    if (anonymous && senderId != UserID) {
        if (receiverId == UserID) {
            extra = QStringLiteral(" 匿名 ");
        } else {
            senderText = QStringLiteral("匿名 ");
            if (!namedGift) {
                senderImg.clear();
                senderLink.clear();
            }
        }
    }
    // Gift number 911 never shows the sender's head picture, whatever the anonymity.
    if (namedGift) {
        senderImg.clear();
    }
    BlockParts p;
    p.part[0] = senderImg;
    p.part[1] = senderText + extra;
    p.link2 = senderLink;
    p.part[2] = QStringLiteral("送给") + HeadPicture(receiverPic);
    p.part[3] = UserLabel(receiverNick, receiverId);
    p.link4 = UserLink(receiverId);
    p.part[4] = QStringLiteral("：");
    // The copy count is kept between 1 and kMaxGiftCopies: 0 shows one picture and 120 shows 50.
    // With no gift picture the loop adds nothing.
    const int shown = std::clamp(copies, 1, kMaxGiftCopies);
    for (int i = 0; i < shown && !giftImg.isEmpty(); ++i) {
        p.part[6] += giftImg;
    }
    // Unit and name go through one arg call, so a percent sequence in either is not substituted
    // again.
    p.part8 = QStringLiteral(", 共%1%2%3")
                  .arg(count)
                  .arg(HtmlEscape(unit.trimmed()), HtmlEscape(giftName));
    p.lineBreak = true;
    return BuildBlock(QStringLiteral("GiveMsg"), p);
}

QString TChatComposer::ShowGoldCardGift(int senderId, int receiverId,
                                        const QString& giftPicturePath, const QString& time,
                                        const QString& receiverNick, const QString& senderNick,
                                        int count) const {
    // Same visibility rule as ShowGift: hidden only for other users' gifts when DisReceGiveInfo is
    // set.
    if (receiverId != UserID && DisReceGiveInfo) {
        return {};
    }
    BlockParts p;
    p.part[0] = ImgTag(CachedPictureUrl(giftPicturePath));
    p.part[1] = UserLabel(senderNick, senderId);
    p.part[2] = QStringLiteral(" 送给 ");
    p.part[3] = UserLabel(receiverNick, receiverId);
    p.part[4] = QStringLiteral("%1张").arg(count);
    // Widened to 64 bits before multiplying, so large counts do not overflow int. For example, 3
    // cards show 3000000.
    p.part[5] = QStringLiteral(" 澜朵金卡(%1)").arg(static_cast<qint64>(count) * 1000000);
    p.part[6] = QStringLiteral("(") + HtmlEscape(time) + QStringLiteral(")");
    return BuildBlock(QStringLiteral("GiveMsg"), p);
}

QString TChatComposer::ShowGiftMarquee(int senderId, int receiverId, const QString& giftPicturePath,
                                       const QString& time, const QString& giftName,
                                       const QString& receiverNick, const QString& senderNick,
                                       int count) const {
    const QString url = CachedPictureUrl(giftPicturePath);
    // A missing picture leaves out the img tag entirely. The address is escaped because it sits
    // inside an attribute.
    const QString img = url.isEmpty()
                            ? QString()
                            : QStringLiteral("<img src=\"%1\" style=\"vertical-align:middle;\">")
                                  .arg(HtmlEscape(url));
    // Concatenated, not chained arg(): a nickname holding "%3" must stay text.
    return QStringLiteral("<marquee scrollamount=1 scrolldelay=1 align=\"left\"><table><tr><td>") +
           img +
           QStringLiteral(
               "</td><td nowrap><FONT style=\"FONT-SIZE:10pt;\" face=Verdana "
               "color=#ff0000>") +
           HtmlEscape(senderNick) + QStringLiteral("(%1) 送给 ").arg(senderId) +
           HtmlEscape(receiverNick) + QStringLiteral("(%1) %2张 ").arg(receiverId).arg(count) +
           HtmlEscape(giftName) +
           QStringLiteral(" </FONT><FONT style=\"FONT-SIZE:8pt;color:#0000ff;\">(") +
           HtmlEscape(time) + QStringLiteral(")</FONT></td></tr></table></marquee>");
}

QString TChatComposer::ShowLaba(unsigned color, const QString& leading, int kind,
                                const QString& linkValue, const QString& caption,
                                const QString& message) const {
    BlockParts p;
    // Only kinds 0 to 255 get a picture; any other kind shows the message without one.
    const QString picture = (kind >= 0 && kind <= 255)
                                ? PictureImg(QStringLiteral("Laba/laba_%1.gif").arg(kind))
                                : QString();
    p.part[0] = picture + HtmlEscape(leading);
    // The message passes through ChatBody, so it is masked and gets emotions, unlike the escaped
    // leading text and caption.
    p.part[2] = QStringLiteral("<font style=\"color:%1;\">").arg(ColorToHtml(color)) +
                ChatBody(message) + QStringLiteral("</font>");
    p.part[3] = HtmlEscape(caption);
    p.link4 = linkValue;
    p.lineBreak = true;
    return BuildBlock(QStringLiteral("LabaMsg"), p);
}

QString TChatComposer::ShowAllGift(const QString& text, const QString& trailing,
                                   const QString& linkValue, const QString& caption) const {
    BlockParts p;
    // Always uses the laba_0 picture, followed by the escaped text.
    p.part[0] = PictureImg(QStringLiteral("Laba/laba_0.gif")) + HtmlEscape(text);
    p.part[2] = HtmlEscape(trailing);
    p.part[3] = HtmlEscape(caption);
    p.link4 = linkValue;
    return BuildBlock(QStringLiteral("AllGiftMsg"), p);
}

}  // namespace zov
