// Chat text and catalogues from outside: whatever the bytes, building a block
// never crashes and never lets markup through that we did not build; link
// targets parse without reading past their text; Face.xml loads or is empty.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "chat/ChatComposer.h"
#include "chat/ChatHtml.h"
#include "chat/Emotion.h"
#include "common/Gbk.h"

namespace {

// Aborts, so the fuzzer records a crash, when the generated HTML holds a tag name outside the
// allowed list, an opening a tag whose attributes are not exactly one link href, or javascript:
// anywhere inside a tag.
void CheckOnlyOurMarkup(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z]+)([^>]*)>"));
    static const QRegularExpression allowed(
        QStringLiteral("^(div|span|a|img|IMG|font|FONT|BR|marquee|table|tr|td)$"));
    // Anchored at both ends: ` href="link[UserInfo:-12]"` and ` href="link[Pay:]"` pass, but an
    // extra attribute or another quote form fails.
    static const QRegularExpression href(
        QStringLiteral("^ href=\"link\\[((UserInfo|PriMic|RoomID):-?[0-9]+|Pay:)\\]\"$"));
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!allowed.match(m.captured(2)).hasMatch()) {
            std::abort();
        }
        // Closing tags, where captured(1) is "/", skip the href check.
        if (m.captured(2) == QLatin1String("a") && m.captured(1).isEmpty() &&
            !href.match(m.captured(3)).hasMatch()) {
            std::abort();
        }
        if (m.captured(3).contains(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Empty input has no selector byte, and inputs over 4096 bytes are skipped.
    if (size == 0 || size > 4096) {
        return 0;
    }
    // The first byte picks the path by data[0] % 4: 0 loads the rest as an emotion catalogue, 1
    // decodes it as UTF-8, and 2 or 3 decode it as GBK.
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    if (data[0] % 4 == 0) {
        zov::TEmotion emotion;
        emotion.LoadFromXml(bytes, QStringLiteral("/nonexistent/Face/"));
        return 0;
    }
    const QString text = data[0] % 4 == 1
                             ? QString::fromUtf8(bytes)
                             : zov::GbkToUnicode(std::string_view(
                                   bytes.constData(), static_cast<size_t>(bytes.size())));
    zov::TChatComposer c;
    c.ResPath = QStringLiteral("/nonexistent/Picture/");
    c.UserID = 1000;
    // Selector 3 takes the filter list from the input's first 40 characters; the others use a
    // fixed list.
    c.SetFilter(data[0] % 4 == 3 ? text.left(40) : QStringLiteral("abc|坏"));
    zov::TChatFont font;
    font.name = text.left(16);
    // The first byte's low bit sets this flag, so selectors 1 and 3 take one branch and 2 the
    // other.
    CheckOnlyOurMarkup(c.ShowChat(1, text, text, text, text, text, font, data[0] & 1, text, 2));
    CheckOnlyOurMarkup(c.ShowSystemMessage(4, text, text, text));
    CheckOnlyOurMarkup(c.ShowRoomNotice(1, text, text));
    CheckOnlyOurMarkup(c.ShowLaba(0, text, 0, text, text, text));
    CheckOnlyOurMarkup(c.ShowAllGift(text, text, text, text));
    CheckOnlyOurMarkup(c.ShowGift(1, text, true, text, text, zov::TChatGiftRecord{911, text, text},
                                  text, 1, 3, text, 2));
    CheckOnlyOurMarkup(c.ShowGiftMarquee(1, 2, text, text, text, text, text, 1));
    // The link results are discarded: only crashes and sanitizer faults count here.
    const zov::ParsedLink link = zov::ParseLinkTarget(text);
    zov::ResolveLinkClick(link, 1000);
    zov::CanonicalLinkValue(text);
    return 0;
}
