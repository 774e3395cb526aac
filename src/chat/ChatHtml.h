#pragma once
// HTML building blocks of the chat panes: escaping, colours and font styles,
// message blocks, link values and their parsing, word masking, and the
// conversion of chat text from the wire into safe pane markup.
//
// The only markup a pane ever receives is what these functions build: every
// text that comes from the network or from another user is escaped, link
// values must match their kind, and picture addresses are installation
// pictures served through the `zovres:` scheme (see PictureUrl).

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace zov {

// & < > " ' become entities.
QString HtmlEscape(const QString& text);

// Colour with red in the low byte (COLORREF) as "#rrggbb".
QString ColorToHtml(unsigned color);

// Font style bits: 0 bold, 1 italic, 2 underline, 3 strike-out.
enum FontStyleBits : int {
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
    kFontStrikeOut = 8,
};

// Font names that may stand inside a style attribute: at most 15 GBK bytes and
// none of the characters that could leave the attribute or the declaration.
bool IsSafeFontName(const QString& name);

// Wraps already-safe markup in the chat font: the styled text of a message.
// An unsafe font name falls back to "宋体"; the size is kept within 1..72.
QString StyleChatText(const QString& html, int styleBits, unsigned color, int sizePt,
                      const QString& fontName);

// ---- Links -----------------------------------------------------------------

enum class LinkKind : int {
    UserInfo = 0,
    PlayFlash = 1,
    RoomID = 2,
    Pay = 3,
    PriMic = 4,
    Other = 5,
};

// Link values we accept in a block: "UserInfo:", "PriMic:", "RoomID:" followed
// by a decimal number, or "Pay:" alone (blanks around the parts allowed).
// Returns the canonical value ("UserInfo:55"), or an empty string when the
// value is empty or of any other form (then the part gets no link).
QString CanonicalLinkValue(const QString& value);
inline QString UserLink(qint64 userId) {
    return QStringLiteral("UserInfo:%1").arg(userId);
}

// A link found in a navigation target ("link[" + payload + "]", the target may
// be percent-encoded or resolved against the page's address).
struct ParsedLink {
    bool found = false;  // "link[...]" with a payload was present
    LinkKind kind = LinkKind::Other;
    QString value;  // trimmed text after the first ':'
};
ParsedLink ParseLinkTarget(const QString& target);

// What a click on a link asks the pane to report.
struct LinkClick {
    enum class Action { None, SelectUser, ClickInRoom, ClickPay, ReqVideo };
    Action action = Action::None;
    int number = 0;           // user or room number
    bool operatePop = false;  // SelectUser: also open the user menu
};
LinkClick ResolveLinkClick(const ParsedLink& link, int localUserId);

// ---- Message blocks ---------------------------------------------------------

// Parts 1..7 hold markup (already escaped by the caller); link values for
// part2 and part4 are checked with CanonicalLinkValue.
struct BlockParts {
    std::array<QString, 7> part;
    QString link2;
    QString link4;
    QString part8;           // gift total: placed after part7
    bool lineBreak = false;  // "<BR>" before "</div>" (loudspeaker, gift)
};
QString BuildBlock(const QString& className, const BlockParts& parts);

// ---- Chat text ---------------------------------------------------------------

// Chat text as it travels (the editor's "<BR>" line breaks, entities, emotion
// codes) turned into pane markup: line breaks stay, every other tag is
// dropped, entities are decoded and the result escaped; so markup typed by a
// peer is never markup in the pane. `transform` runs on each line's plain
// text before escaping (masking); `afterEscape` on the escaped text
// (emotion pictures).
QString ChatTextToHtml(const QString& wireText,
                       const std::function<QString(const QString&)>& transform = {},
                       const std::function<QString(const QString&)>& afterEscape = {});

// Plain text of chat text: "<BR>" becomes "\n", tags go, entities decoded.
QString ChatTextToPlain(const QString& wireText);

// Plain typed text as chat text: escaped, line breaks as "<BR>".
QString PlainToChatText(const QString& plain);

// The chat text an automatic reply sends, the same in the chat panel, the
// room core and zovbot: the first line of the reply text, without carriage
// returns and without angle brackets ("我不在<b>" sends "我不在b"). The
// receiving panes escape chat text, so nothing here can become markup.
QString AutoReplyChatText(const QString& replyText);

// ---- Word masking ---------------------------------------------------------------

// The server's filter expression. Every distinct match is replaced, in every
// occurrence, by as many "X" as it has characters. The expression runs with a
// match limit: an invalid one masks nothing, a runaway one stops early instead
// of freezing the window.
class TWordFilter {
public:
    void SetPattern(const QString& pattern);
    const QString& Pattern() const { return pattern_; }
    bool IsActive() const { return active_; }
    // `keep` marks spans (emotion codes that become pictures) that are never
    // masked; matches are searched in the text between them.
    QString Mask(const QString& text,
                 const std::function<bool(const QString& code)>& keepEmotion = {}) const;

private:
    QString MaskSegment(const QString& segment) const;
    QString pattern_;
    QRegularExpression regex_;
    bool active_ = false;
};

// Free form for one-off use and tests.
QString MaskFiltered(const QString& text, const QString& filter);

// ---- Pictures ------------------------------------------------------------------

// The URL scheme that serves the installation's Picture folder to the panes.
inline constexpr const char* kPictureScheme = "zovres";

// Address of a file below the picture folder `resPath`, e.g.
// "zovres:/Face/abc.gif"; empty when the file does not exist or lies outside
// the folder.
QString PictureUrl(const QString& resPath, const QString& absolutePath);
// Same for a path relative to the folder ("Resource/x.gif"; "\" allowed).
QString PictureUrlRelative(const QString& resPath, const QString& relativePath);
// Maps an address back to a file below `resPath`; empty when it is not one.
QString PicturePathFromUrl(const QString& resPath, const QString& url);

// Picture names from the network are accepted only as plain names: letters,
// digits, '_' and '-' (any non-ASCII letter), at most 10 GBK bytes.
bool IsPlainPictureName(const QString& name);
// Gift picture file names of the catalogue: a plain name with an extension.
bool IsPlainFileName(const QString& name);

// "<img src=\"...\">" or empty.
QString ImgTag(const QString& url);

}  // namespace zov
