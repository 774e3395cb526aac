/*
 * Converts chat text between its wire form, plain text and the markup the chat panes show, and
 * builds the other pieces that go into those panes: escaped text, colours, font wrappers, message
 * blocks, link values, masked words and picture addresses. Wire text is split at break tags, each
 * line has its tags and line feeds removed and its entities decoded, and only then is it escaped.
 * This way any markup a peer typed becomes visible text. Link targets go through ParseLinkTarget
 * and then ResolveLinkClick to become a pane action. Picture addresses and file paths are always
 * resolved to canonical paths and must lie under the canonical picture root.
 */
#include "chat/ChatHtml.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpressionMatchIterator>
#include <QUrl>
#include <algorithm>

#include "common/Gbk.h"

namespace zov {

namespace {

// Matches "<br>", "<BR/>" and "<br />" in any case, with blanks allowed before the slash and the
// closing bracket.
const QRegularExpression& BreakTagRegex() {
    static const QRegularExpression re(QStringLiteral("<br\\s*/?\\s*>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& AnyTagRegex() {
    static const QRegularExpression re(QStringLiteral("<[^>]*>"));
    return re;
}

// Accepts decimal references of up to 7 digits, hex references of up to 6 digits, and names of 2
// to 6 letters. Any other "&...;" is left for the caller to keep as text.
const QRegularExpression& EntityRegex() {
    static const QRegularExpression re(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    return re;
}

const QRegularExpression& EmotionCodeRegex() {
    static const QRegularExpression re(QStringLiteral("\\{[A-Za-z0-9]{32}\\}"));
    return re;
}

// Counts a high surrogate that is followed by a low surrogate as one character, so an emoji
// outside the BMP counts 1 and not 2. A surrogate without its partner counts 1 by itself.
int CodePointCount(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++n;
    }
    return n;
}

// Copies the text between matches and each replacement into `out`. A match with no replacement is
// skipped without moving `last`, so its source text is carried over by the next copy. For example,
// "a&lt;b&foo;" becomes "a<b&foo;".
QString DecodeEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    // Names are looked up after lower-casing, so "&AMP;" decodes to "&" as well.
    static const QHash<QString, QString> named = {
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
    };
    QString out;
    qsizetype last = 0;
    auto it = EntityRegex().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString body = m.captured(1);
        QString replacement;
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint cp =
                (body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X')))
                    ? body.mid(2).toUInt(&ok, 16)
                    : body.mid(1).toUInt(&ok, 10);
            // Zero, surrogate code points and values above 0x10FFFF leave `replacement` null. Such
            // an entity is kept as text, for example "&#9999999;".
            if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                const char32_t c = cp;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            replacement = named.value(body.toLower());
        }
        if (replacement.isNull()) {
            continue;  // unknown entity: stays as text
        }
        out += text.mid(last, m.capturedStart() - last);
        out += replacement;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// Tags are removed before entities are decoded. This order means "&lt;b&gt;" survives as the text
// "<b>" and is not dropped as a tag.
QString StripTagsAndBreaks(QString segment) {
    segment.remove(AnyTagRegex());
    segment.remove(QLatin1Char('\r'));
    segment.remove(QLatin1Char('\n'));
    return DecodeEntities(segment);
}

QString CanonicalRoot(const QString& resPath) {
    const QString root = QFileInfo(resPath).canonicalFilePath();
    return root;
}

}  // namespace

// Escaping ' as well lets the result sit inside single- or double-quoted attributes. The reserve
// leaves room for about one entity in every 8 characters.
QString HtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Swaps the low and high bytes of the COLORREF. For example, 0x00336699 gives r=0x99, g=0x66,
// b=0x33, which prints as "#996633" padded to 6 hex digits.
QString ColorToHtml(unsigned color) {
    const unsigned r = color & 0xFF;
    const unsigned g = (color >> 8) & 0xFF;
    const unsigned b = (color >> 16) & 0xFF;
    return QStringLiteral("#%1").arg((r << 16) | (g << 8) | b, 6, 16, QLatin1Char('0'));
}

bool IsSafeFontName(const QString& name) {
    // The GBK byte count means that 8 CJK characters (16 bytes) are refused while 15 ASCII
    // characters pass. Control characters below 0x20 are refused as well as the listed ones.
    if (name.trimmed().isEmpty() || UnicodeToGbk(name).size() > 15) {
        return false;
    }
    static const QString forbidden = QStringLiteral("\"';<>\\{}()&:/*");
    return std::none_of(name.begin(), name.end(),
                        [](QChar c) { return c.unicode() < 0x20 || forbidden.contains(c); });
}

QString StyleChatText(const QString& html, int styleBits, unsigned color, int sizePt,
                      const QString& fontName) {
    const QString font = IsSafeFontName(fontName) ? fontName.trimmed() : QStringLiteral("宋体");
    const int size = std::clamp(sizePt, 1, 72);
    // The first arg fills %1 and %2 (italic, bold), the second fills the lowest remaining marker
    // %3 (size), and the last fills %4 to %7. Styles that are off become empty words inside the
    // shorthand.
    return QStringLiteral(
               "<font style=\"font:%1 %2 %3pt; text-decoration: %4 %5; color:%6; font-family: "
               "%7;\">")
               .arg((styleBits & kFontItalic) ? QStringLiteral("italic") : QString(),
                    (styleBits & kFontBold) ? QStringLiteral("bold") : QString())
               .arg(size)
               .arg((styleBits & kFontUnderline) ? QStringLiteral("underline") : QString(),
                    (styleBits & kFontStrikeOut) ? QStringLiteral("line-through") : QString(),
                    ColorToHtml(color), HtmlEscape(font)) +
           html + QStringLiteral("</font>");
}

// ---- Links -----------------------------------------------------------------

QString CanonicalLinkValue(const QString& value) {
    // Up to 10 digits can exceed int32, so the parsed value is range-checked below. Leading zeros
    // and blanks are dropped when the value is rebuilt: " UserInfo : 055 " becomes "UserInfo:55".
    static const QRegularExpression numbered(
        QStringLiteral("^\\s*(UserInfo|PriMic|RoomID)\\s*:\\s*(-?[0-9]{1,10})\\s*$"));
    static const QRegularExpression pay(QStringLiteral("^\\s*Pay\\s*:\\s*$"));
    const auto m = numbered.match(value);
    if (m.hasMatch()) {
        bool ok = false;
        const qint64 n = m.captured(2).toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > INT32_MAX) {
            return {};
        }
        return m.captured(1) + QLatin1Char(':') + QString::number(n);
    }
    if (pay.match(value).hasMatch()) {
        return QStringLiteral("Pay:");
    }
    return {};
}

// Example: "about:link[UserInfo:%2055]" decodes to "about:link[UserInfo: 55]", loses "about:" and
// yields kind UserInfo with value "55". A target with no "link[" or with an empty "[]" returns
// found=false.
ParsedLink ParseLinkTarget(const QString& target) {
    ParsedLink link;
    QString t = QUrl::fromPercentEncoding(target.toUtf8());
    if (t.trimmed() == QLatin1String("about:blank")) {
        return link;
    }
    t.remove(QStringLiteral("about:"));
    const qsizetype start = t.indexOf(QLatin1String("link["));
    if (start < 0) {
        return link;
    }
    const qsizetype from = start + 5;
    const qsizetype end = t.indexOf(QLatin1Char(']'), from);
    if (end < 0 || end == from) {
        return link;
    }
    const QString payload = t.mid(from, end - from);
    link.found = true;
    const qsizetype colon = payload.indexOf(QLatin1Char(':'));
    // A payload without a colon still counts as found, with kind Other and an empty value.
    // ResolveLinkClick then turns that into no action, because an empty value fails toInt.
    if (colon < 0) {
        link.kind = LinkKind::Other;
        link.value = QString();
        return link;
    }
    const QString prefix = payload.left(colon + 1).trimmed();
    link.value = payload.mid(colon + 1).trimmed();
    // The array order must match the LinkKind values 0 to 4, because the index found is cast
    // straight to the kind. The compared prefix includes the colon and is trimmed, so "Pay :" does
    // not match "Pay:".
    static const std::array<QString, 5> prefixes = {
        QStringLiteral("UserInfo:"), QStringLiteral("PlayFlash:"), QStringLiteral("RoomID:"),
        QStringLiteral("Pay:"), QStringLiteral("PriMic:")};
    link.kind = LinkKind::Other;
    for (size_t i = 0; i < prefixes.size(); ++i) {
        if (prefix == prefixes[i]) {
            link.kind = static_cast<LinkKind>(i);
            break;
        }
    }
    return link;
}

LinkClick ResolveLinkClick(const ParsedLink& link, int localUserId) {
    LinkClick click;
    if (!link.found) {
        return click;
    }
    bool ok = false;
    switch (link.kind) {
        case LinkKind::UserInfo:
        // An Other link with a numeric value is treated as a user link. The value -1 and the local
        // user are ignored. User 0 is selected without opening the user menu.
        case LinkKind::Other: {
            const int n = link.value.toInt(&ok);
            if (!ok || n == -1 || n == localUserId) {
                return click;
            }
            click.action = LinkClick::Action::SelectUser;
            click.number = n;
            click.operatePop = n != 0;
            return click;
        }
        case LinkKind::RoomID: {
            const int n = link.value.toInt(&ok);
            if (ok) {
                click.action = LinkClick::Action::ClickInRoom;
                click.number = n;
            }
            return click;
        }
        case LinkKind::Pay:
            click.action = LinkClick::Action::ClickPay;
            return click;
        // Video requests follow the same rules as user links, except that 0 is accepted and no
        // popup flag is set.
        case LinkKind::PriMic: {
            const int n = link.value.toInt(&ok);
            if (ok && n != -1 && n != localUserId) {
                click.action = LinkClick::Action::ReqVideo;
                click.number = n;
            }
            return click;
        }
        case LinkKind::PlayFlash:
            return click;
    }
    return click;
}

// ---- Message blocks ---------------------------------------------------------

QString BuildBlock(const QString& className, const BlockParts& parts) {
    // Only part2 and part4 can carry a link, and only when their link value passes
    // CanonicalLinkValue. Part contents are inserted as given, so they must already be escaped.
    QString html = QStringLiteral("<div class=\"%1\">").arg(HtmlEscape(className));
    for (int i = 0; i < 7; ++i) {
        const QString& content = parts.part[static_cast<size_t>(i)];
        if (content.isEmpty()) {
            continue;
        }
        QString link;
        if (i == 1) {
            link = CanonicalLinkValue(parts.link2);
        } else if (i == 3) {
            link = CanonicalLinkValue(parts.link4);
        }
        if (link.isEmpty()) {
            html += QStringLiteral("<span class=\"part%1\">%2</span>").arg(i + 1).arg(content);
        } else {
            // The link and the content are substituted in one multi-argument arg call, so a '%'
            // inside the link value cannot be consumed as a marker by the content substitution.
            html += QStringLiteral("<span class=\"part%1\"><a href=\"link[%2]\">%3</a></span>")
                        .arg(i + 1)
                        .arg(link, content);
        }
    }
    if (!parts.part8.isEmpty()) {
        html += QStringLiteral("<span class=\"part8\">%1</span>").arg(parts.part8);
    }
    if (parts.lineBreak) {
        html += QStringLiteral("<BR>");
    }
    html += QStringLiteral("</div>");
    return html;
}

// ---- Chat text ---------------------------------------------------------------

QString ChatTextToHtml(const QString& wireText,
                       const std::function<QString(const QString&)>& transform,
                       const std::function<QString(const QString&)>& afterEscape) {
    // Example: "a<b>x</b>&lt;i&gt;<br/>y" splits into two lines. The first becomes "ax<i>" after
    // stripping and decoding, and "ax&lt;i&gt;" after escaping. The two lines are joined as
    // "ax&lt;i&gt;<BR>y".
    const QStringList lines = wireText.split(BreakTagRegex());
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines) {
        QString plain = StripTagsAndBreaks(line);
        if (transform) {
            plain = transform(plain);
        }
        QString html = HtmlEscape(plain);
        if (afterEscape) {
            html = afterEscape(html);
        }
        out << html;
    }
    return out.join(QStringLiteral("<BR>"));
}

QString ChatTextToPlain(const QString& wireText) {
    QStringList lines = wireText.split(BreakTagRegex());
    for (QString& line : lines) {
        line = StripTagsAndBreaks(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString PlainToChatText(const QString& plain) {
    QString text = plain;
    // Only CRLF pairs are folded. A lone '\r' stays inside its line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = HtmlEscape(line);
    }
    return lines.join(QStringLiteral("<BR>"));
}

QString AutoReplyChatText(const QString& replyText) {
    // Takes everything before the first '\n'. Removing '\r' also drops the CR of a CRLF ending.
    QString reply = replyText.section(QLatin1Char('\n'), 0, 0);
    reply.remove(QLatin1Char('\r'));
    reply.remove(QLatin1Char('<'));
    reply.remove(QLatin1Char('>'));
    return reply;
}

// ---- Word masking ---------------------------------------------------------------

void TWordFilter::SetPattern(const QString& pattern) {
    // An empty pattern leaves the filter inactive, so Mask returns its text unchanged. The
    // previous expression stays stored but is not used.
    pattern_ = pattern;
    active_ = false;
    if (pattern.isEmpty()) {
        return;
    }
    // The limits bound the work of one match call; a call that hits them
    // fails like a non-match, so a runaway expression ends quickly.
    regex_ =
        QRegularExpression(QStringLiteral("(*LIMIT_MATCH=20000)(*LIMIT_DEPTH=2000)") + pattern);
    active_ = regex_.isValid();
    if (active_) {
        regex_.optimize();
    }
}

// Collects distinct non-empty matches first and then replaces every occurrence of each across the
// whole segment. A match that occurs only once in the iteration still masks all its copies. The
// guard ends the scan after 9999 matches. Example: with the pattern "ab", "abXab" gives "XXXXX".
QString TWordFilter::MaskSegment(const QString& segment) const {
    if (segment.isEmpty()) {
        return segment;
    }
    QStringList distinct;
    auto it = regex_.globalMatch(segment);
    int guard = 0;
    while (it.hasNext() && ++guard < 10000) {
        const QString m = it.next().captured(0);
        if (!m.isEmpty() && !distinct.contains(m)) {
            distinct << m;
        }
    }
    QString out = segment;
    for (const QString& m : distinct) {
        out.replace(m, QString(CodePointCount(m), QLatin1Char('X')));
    }
    return out;
}

// Only emotion codes that `keepEmotion` accepts split the text. A code it rejects stays inside the
// surrounding segment and can be masked like any other text.
QString TWordFilter::Mask(const QString& text,
                          const std::function<bool(const QString&)>& keepEmotion) const {
    if (!active_) {
        return text;
    }
    if (!keepEmotion) {
        return MaskSegment(text);
    }
    QString out;
    qsizetype last = 0;
    auto it = EmotionCodeRegex().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!keepEmotion(m.captured(0).mid(1, 32))) {
            continue;
        }
        out += MaskSegment(text.mid(last, m.capturedStart() - last));
        out += m.captured(0);
        last = m.capturedEnd();
    }
    out += MaskSegment(text.mid(last));
    return out;
}

// Builds a fresh filter on each call, so the expression is compiled every time.
QString MaskFiltered(const QString& text, const QString& filter) {
    TWordFilter f;
    f.SetPattern(filter);
    return f.Mask(text);
}

// ---- Pictures ------------------------------------------------------------------

QString PictureUrl(const QString& resPath, const QString& absolutePath) {
    // Both paths are canonicalised, which resolves "..", symbolic links and letter case on the
    // file system. Then the file must start with root + "/". For example, root "/opt/zov/Picture"
    // and file ".../Face/a b.gif" give "zovres:/Face/a%20b.gif".
    const QString root = CanonicalRoot(resPath);
    const QFileInfo file(absolutePath);
    if (root.isEmpty() || !file.isFile()) {
        return {};
    }
    const QString canonical = file.canonicalFilePath();
    if (!canonical.startsWith(root + QLatin1Char('/'))) {
        return {};
    }
    const QStringList segments = canonical.mid(root.size() + 1).split(QLatin1Char('/'));
    QString url = QString::fromLatin1(kPictureScheme) + QStringLiteral(":");
    for (const QString& s : segments) {
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(s));
    }
    return url;
}

QString PictureUrlRelative(const QString& resPath, const QString& relativePath) {
    QString rel = relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes are turned into slashes before the absolute-path test, so a drive path like
    // "C:\x.gif" is refused. An escape through "..", however, is caught only by the root check
    // inside PictureUrl.
    if (rel.isEmpty() || QDir::isAbsolutePath(rel)) {
        return {};
    }
    return PictureUrl(resPath, QDir(resPath).filePath(rel));
}

QString PicturePathFromUrl(const QString& resPath, const QString& url) {
    const QUrl u(url);
    if (u.scheme() != QLatin1String(kPictureScheme)) {
        return {};
    }
    // The path is fully decoded, which reverses the per-segment percent-encoding done by
    // PictureUrl. The rebuilt file then goes through the same existence and containment checks.
    const QString rel = u.path(QUrl::FullyDecoded);
    const QString root = CanonicalRoot(resPath);
    if (root.isEmpty() || rel.isEmpty()) {
        return {};
    }
    const QFileInfo file(root + QLatin1Char('/') + rel);
    if (!file.isFile()) {
        return {};
    }
    const QString canonical = file.canonicalFilePath();
    if (!canonical.startsWith(root + QLatin1Char('/'))) {
        return {};
    }
    return canonical;
}

bool IsPlainPictureName(const QString& name) {
    if (name.isEmpty() || UnicodeToGbk(name).size() > 10) {
        return false;
    }
    // ASCII characters are limited to letters, digits, '_' and '-'. Non-ASCII characters must be
    // letters or numbers. Both tests run on UTF-16 units.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() >= 0x80
                   ? c.isLetterOrNumber()
                   : (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'));
    });
}

bool IsPlainFileName(const QString& name) {
    // The name part allows the range U+0080 to U+FFFF without a further class check. The optional
    // extension has 1 to 5 alphanumerics after a single dot.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9_\\-\\x{80}-\\x{FFFF}]+(\\.[A-Za-z0-9]{1,5})?$"));
    return !name.isEmpty() && UnicodeToGbk(name).size() <= 20 && re.match(name).hasMatch();
}

QString ImgTag(const QString& url) {
    if (url.isEmpty()) {
        return {};
    }
    // The URL is escaped because it sits inside a double-quoted attribute.
    return QStringLiteral("<img src=\"%1\">").arg(HtmlEscape(url));
}

}  // namespace zov
