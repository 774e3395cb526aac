#pragma once
// The message compositions of a chat pane: each room event becomes one HTML
// block (see BuildBlock). Pure functions of the pane's settings and their
// arguments; an empty result means "not shown" (a Dis... setting). The pane
// widget (TzovWebChat) only appends what this returns.
//
// Every text argument is plain text from the network, another user or the
// server: it is escaped here. Chat texts are chat text on the wire (with
// "<BR>" and emotion codes) and go through ChatTextToHtml.

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "chat/ChatHtml.h"

namespace zov {

class TEmotion;

// The part of a gift catalogue record a pane needs.
struct TChatGiftRecord {
    int giftNo = 0;
    QString name;
    QString picture;  // large picture file name, in Picture/Gift30/
};

struct TChatFont {
    QString name = QStringLiteral("宋体");
    int size = 11;
    unsigned color = 0;  // red in the low byte
    int styles = 0;      // FontStyleBits
};

class TChatComposer {
public:
    // Pane settings (the view's published properties).
    QString ResPath;  // the Picture folder, with a trailing separator
    const TEmotion* Emotion = nullptr;
    int UserID = 0;
    bool DisReceChat = false;
    bool DisReceComeAndOut = false;
    bool DisReceGiveInfo = false;
    // Fun-word phrases (outside language library): number -> (between, after).
    std::function<std::pair<QString, QString>(int)> GetInterestingStrs;

    void SetFilter(const QString& pattern) { filter_.SetPattern(pattern); }
    const QString& Filter() const { return filter_.Pattern(); }

    // ---- compositions ---------------------------------------------------------
    QString ShowChat(int senderId, const QString& senderNick, const QString& receiverPic,
                     const QString& senderPic, const QString& time, const QString& text,
                     const TChatFont& font, bool whisper, const QString& receiverNick,
                     int receiverId) const;
    // kind 1, 2, 3 place the text in part2, part3, part4; other kinds in part1.
    QString ShowSystemText(int kind, const QString& text) const;
    QString ShowSystemMessage(int number, const QString& prefix, const QString& caption,
                              const QString& text) const;
    QString ShowUserEnter(int userId, const QString& nick) const;
    QString ShowUserLeave(int userId, const QString& nick) const;
    QString ShowRoomNotice(int userId, const QString& nick, const QString& notice) const;
    QString ShowInterest(int senderId, const QString& senderNick, const QString& receiverPic,
                         const QString& senderPic, int funWord, const QString& receiverNick,
                         int receiverId) const;
    QString ShowGift(int senderId, const QString& senderNick, bool anonymous,
                     const QString& receiverPic, const QString& senderPic,
                     const std::optional<TChatGiftRecord>& gift, const QString& unit, int count,
                     int copies, const QString& receiverNick, int receiverId) const;
    QString ShowGoldCardGift(int senderId, int receiverId, const QString& giftPicturePath,
                             const QString& time, const QString& receiverNick,
                             const QString& senderNick, int count) const;
    QString ShowGiftMarquee(int senderId, int receiverId, const QString& giftPicturePath,
                            const QString& time, const QString& giftName,
                            const QString& receiverNick, const QString& senderNick,
                            int count) const;
    // `kind` picks Picture/Laba/laba_<kind>.gif; the message is chat text.
    QString ShowLaba(unsigned color, const QString& leading, int kind, const QString& linkValue,
                     const QString& caption, const QString& message) const;
    QString ShowAllGift(const QString& text, const QString& trailing, const QString& linkValue,
                        const QString& caption) const;

    // ---- helpers ---------------------------------------------------------------
    // "nick(number)", or the nickname alone for number 0 when asked.
    static QString UserLabel(const QString& nick, qint64 userId);
    // Head picture fragment for a picture name from a user record.
    QString HeadPicture(const QString& name) const;
    // Chat text to pane markup: masked (outside emotions), escaped, emotions.
    QString ChatBody(const QString& wireText, bool mask = true) const;
    // Picture below ResPath, as "<img src=...>", empty when missing.
    QString PictureImg(const QString& relativePath) const;

    // Most picture copies one gift line shows.
    static constexpr int kMaxGiftCopies = 50;

    // Address of a picture file (full path), cached: installation pictures
    // do not change while the program runs, and looking them up costs system
    // calls on every message otherwise.
    QString CachedPictureUrl(const QString& absolutePath) const;

private:
    TWordFilter filter_;
    mutable QHash<QString, QString> pictureUrls_;
    mutable QString cachedFor_;
};

}  // namespace zov
