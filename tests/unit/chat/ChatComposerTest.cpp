/*
 * Checks that the chat composer turns each kind of room event into one HTML block of numbered span
 * parts, and that each block matches a hand-built expectation exactly. The fixture composer is
 * given a temporary picture folder with its emotions, local user id 1000 and a stub for fun-word
 * texts. Helper builders rebuild the expected span, link and div markup. Further tests cover
 * receive settings, head-picture lookup, emotion codes with word masking, and a sweep that feeds
 * markup-like strings into every composer entry and scans the output tag by tag. gtest builds a
 * fresh fixture for each test, so settings changed in one test do not leak into another.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ChatFixture.h"
#include "chat/ChatComposer.h"

namespace zov {
namespace {

using test::PictureFolder;

class ComposerTest : public ::testing::Test {
protected:
    // The composer reads pictures from the fixture's Root and emotion codes from its TEmotion, so
    // both must be set before any Show call. UserID 1000 is the id the gift, gold-card and
    // anonymous cases treat as the local user.
    void SetUp() override {
        c.ResPath = pics.Root();
        c.Emotion = &pics.Emotion();
        c.UserID = 1000;
        // Stub for the fun-word texts. Id 4001 yields text both before and after the receiver. Any
        // other id yields only a trailing text, and the "fun word alone" case expects that text in
        // part 3 with no receiver link.
        c.GetInterestingStrs = [](int n) -> std::pair<QString, QString> {
            if (n == 4001) {
                return {QStringLiteral("轻轻拍了拍"), QStringLiteral("的肩膀")};
            }
            return {QString(), QStringLiteral("伸了个懒腰")};
        };
    }
    // Rebuilds one numbered part the way the composer writes it; Span(3, s) gives class "part3".
    static QString Span(int n, const QString& s) {
        return QStringLiteral("<span class=\"part%1\">%2</span>").arg(n).arg(s);
    }
    // Link values are wrapped as link[...] inside the href. arg(link, s) fills %2 and %3 in one
    // pass, so a percent sign inside either text is not substituted again.
    static QString Link(int n, const QString& link, const QString& s) {
        return QStringLiteral("<span class=\"part%1\"><a href=\"link[%2]\">%3</a></span>")
            .arg(n)
            .arg(link, s);
    }
    // Outer block whose class names the message kind, such as PublicMsg or GiveMsg.
    static QString Div(const QString& cls, const QString& inner) {
        return QStringLiteral("<div class=\"%1\">%2</div>").arg(cls, inner);
    }
    PictureFolder pics;
    TChatComposer c;
};

// Each case calls the composer once and pairs its output with the exact markup expected. The case
// name is printed on a mismatch, so the failing kind can be found among the others.
TEST_F(ComposerTest, EveryCompositionBuildsItsBlock) {
    // Img percent-encodes the relative path, so the non-ASCII default-head file name appears
    // encoded in the expected tag.
    const QString head = PictureFolder::Img(QStringLiteral("Resource/默认头像.bmp"));
    const QString vip = PictureFolder::Img(QStringLiteral("Resource/vip.gif"));
    // The loudspeaker case passes type 1 and expects laba_1, while the room-wide gift expects
    // laba_0. Loudspeaker colour 0x0000FF is expected as #ff0000 because ColorToHtml writes the
    // low byte first.
    const QString laba0 = PictureFolder::Img(QStringLiteral("Laba/laba_0.gif"));
    const QString laba1 = PictureFolder::Img(QStringLiteral("Laba/laba_1.gif"));
    const QString rose = PictureFolder::Img(QStringLiteral("Gift30/rose.gif"));
    // The gold-card picture is passed as a full path under Root, yet it is expected as a zovres
    // address relative to the folder.
    const QString card = PictureFolder::Img(QStringLiteral("Gift30/0507_1.gif"));
    // Matches what StyleChatText gives with no style flags and colour 0, as the ChatHtml tests
    // show. That is why the font and decoration slots are empty.
    const QString plainFont = QStringLiteral(
        "<font style=\"font:  11pt; text-decoration:  ; color:#000000; font-family: 宋体;\">");
    const TChatFont font;
    // In the gift cases, the arguments 9 and 2 give two pictures in part 7, while part 8 reports
    // the total of 9. An anonymous gift to someone else shows only 匿名 in part 2, without a link.
    // An anonymous gift to the local user 1000 keeps the sender link and appends 匿名.
    const TChatGiftRecord gift{7, QStringLiteral("玫瑰"), QStringLiteral("rose.gif")};
    struct Case {
        const char* name;
        QString got;
        QString want;
    };
    // A public chat puts the vip level picture in part 1 and shows receiver id 0 as 大家 with no id
    // suffix. A whisper with an unknown picture name puts the default head after " 对 " in part 3.
    // ShowSystemText kinds 1, 2 and 3 land in parts 2, 3 and 4, and any other kind lands in part
    // 1. ShowSystemMessage kind 4 adds a Pay: link in part 4.
    const Case cases[] = {
        {"public chat to everybody",
         c.ShowChat(55, QStringLiteral("小明"), QStringLiteral("大家"), QStringLiteral("vip"),
                    QStringLiteral("12:00:01"), QStringLiteral("你好"), font, false,
                    QStringLiteral("大家"), 0),
         Div(QStringLiteral("PublicMsg"),
             Span(1, vip) + Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral(" 对 ")) +
                 Link(4, QStringLiteral("UserInfo:0"), QStringLiteral("大家")) +
                 Span(5, QStringLiteral(" 说: ")) +
                 Span(6, plainFont + QStringLiteral("你好</font>")) +
                 Span(7, QStringLiteral("(12:00:01)")))},
        {"whisper to a user",
         c.ShowChat(55, QStringLiteral("小明"), QStringLiteral("unknownpic"), QString(),
                    QStringLiteral("t"), QStringLiteral("x"), font, true, QStringLiteral("红"), 66),
         Div(QStringLiteral("WhisperMsg"),
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral(" 对 ") + head) +
                 Link(4, QStringLiteral("UserInfo:66"), QStringLiteral("红(66)")) +
                 Span(5, QStringLiteral(" 悄悄说: ")) +
                 Span(6, plainFont + QStringLiteral("x</font>")) + Span(7, QStringLiteral("(t)")))},
        {"system text kind 1", c.ShowSystemText(1, QStringLiteral("a")),
         Div(QStringLiteral("SystemMsg"), Span(2, QStringLiteral("a")))},
        {"system text kind 2", c.ShowSystemText(2, QStringLiteral("a")),
         Div(QStringLiteral("SystemMsg"), Span(3, QStringLiteral("a")))},
        {"system text kind 3", c.ShowSystemText(3, QStringLiteral("a")),
         Div(QStringLiteral("SystemMsg"), Span(4, QStringLiteral("a")))},
        {"system text other kind", c.ShowSystemText(9, QStringLiteral("a")),
         Div(QStringLiteral("SystemMsg"), Span(1, QStringLiteral("a")))},
        {"system message",
         c.ShowSystemMessage(2, QStringLiteral("【系统】："), QStringLiteral("cap"),
                             QStringLiteral("余额不足")),
         Div(QStringLiteral("SystemMsg2"),
             Span(1, QStringLiteral("【系统】：")) + Span(2, QStringLiteral("余额不足")))},
        {"system message 4 links to payment",
         c.ShowSystemMessage(4, QStringLiteral("P"), QStringLiteral("充值"), QStringLiteral("T")),
         Div(QStringLiteral("SystemMsg4"),
             Span(1, QStringLiteral("P")) + Span(2, QStringLiteral("T")) +
                 Link(4, QStringLiteral("Pay:"), QStringLiteral("充值")))},
        {"user enters", c.ShowUserEnter(55, QStringLiteral("小明")),
         Div(QStringLiteral("InRoomMsg"),
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral(" 进入本房间")))},
        {"user leaves", c.ShowUserLeave(55, QStringLiteral("小明")),
         Div(QStringLiteral("OutRoomMsg"),
             Span(2, QStringLiteral("小明(55)")) + Span(3, QStringLiteral(" 退出房间")))},
        {"room notice", c.ShowRoomNotice(55, QStringLiteral("小明"), QStringLiteral("今晚八点")),
         Div(QStringLiteral("SystemMsg8"),
             Span(3, QStringLiteral("☆房间公告☆： ")) +
                 Span(4, QStringLiteral("--今晚八点 (小明(55)  发布)")))},
        {"fun word with a receiver",
         c.ShowInterest(55, QStringLiteral("小明"), QStringLiteral("vip"), QString(), 4001,
                        QStringLiteral("红"), 66),
         Div(QStringLiteral("InterestMsg"),
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral("轻轻拍了拍") + vip) +
                 Link(4, QStringLiteral("UserInfo:66"), QStringLiteral("红(66)")) +
                 Span(6, QStringLiteral("的肩膀")))},
        {"fun word alone",
         c.ShowInterest(55, QStringLiteral("小明"), QString(), QString(), 12, QStringLiteral("红"),
                        66),
         Div(QStringLiteral("InterestMsg"),
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral("伸了个懒腰")))},
        {"gift",
         c.ShowGift(55, QStringLiteral("小明"), false, QString(), QString(), gift,
                    QStringLiteral(" 朵 "), 9, 2, QStringLiteral("红"), 66),
         QStringLiteral("<div class=\"GiveMsg\">") +
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55)")) +
             Span(3, QStringLiteral("送给")) +
             Link(4, QStringLiteral("UserInfo:66"), QStringLiteral("红(66)")) +
             Span(5, QStringLiteral("：")) + Span(7, rose + rose) +
             Span(8, QStringLiteral(", 共9朵玫瑰")) + QStringLiteral("<BR></div>")},
        {"anonymous gift between others",
         c.ShowGift(55, QStringLiteral("小明"), true, QString(), QStringLiteral("vip"), gift,
                    QStringLiteral("朵"), 1, 1, QStringLiteral("红"), 66),
         QStringLiteral("<div class=\"GiveMsg\">") + Span(2, QStringLiteral("匿名 ")) +
             Span(3, QStringLiteral("送给")) +
             Link(4, QStringLiteral("UserInfo:66"), QStringLiteral("红(66)")) +
             Span(5, QStringLiteral("：")) + Span(7, rose) +
             Span(8, QStringLiteral(", 共1朵玫瑰")) + QStringLiteral("<BR></div>")},
        {"anonymous gift to me",
         c.ShowGift(55, QStringLiteral("小明"), true, QString(), QString(), gift,
                    QStringLiteral("朵"), 1, 1, QStringLiteral("我"), 1000),
         QStringLiteral("<div class=\"GiveMsg\">") +
             Link(2, QStringLiteral("UserInfo:55"), QStringLiteral("小明(55) 匿名 ")) +
             Span(3, QStringLiteral("送给")) +
             Link(4, QStringLiteral("UserInfo:1000"), QStringLiteral("我(1000)")) +
             Span(5, QStringLiteral("：")) + Span(7, rose) +
             Span(8, QStringLiteral(", 共1朵玫瑰")) + QStringLiteral("<BR></div>")},
        {"gold card",
         c.ShowGoldCardGift(55, 66, pics.Root() + QStringLiteral("Gift30/0507_1.gif"),
                            QStringLiteral("24-01-02 03:04:05"), QStringLiteral("红"),
                            QStringLiteral("小明"), 3),
         Div(QStringLiteral("GiveMsg"),
             Span(1, card) + Span(2, QStringLiteral("小明(55)")) +
                 Span(3, QStringLiteral(" 送给 ")) + Span(4, QStringLiteral("红(66)")) +
                 Span(5, QStringLiteral("3张")) + Span(6, QStringLiteral(" 澜朵金卡(3000000)")) +
                 Span(7, QStringLiteral("(24-01-02 03:04:05)")))},
        {"loudspeaker",
         c.ShowLaba(0x0000FF, QStringLiteral("小明:"), 1, QStringLiteral("RoomID:20001"),
                    QStringLiteral("来自(20001)"), QStringLiteral("大家好")),
         QStringLiteral("<div class=\"LabaMsg\">") + Span(1, laba1 + QStringLiteral("小明:")) +
             Span(3, QStringLiteral("<font style=\"color:#ff0000;\">大家好</font>")) +
             Link(4, QStringLiteral("RoomID:20001"), QStringLiteral("来自(20001)")) +
             QStringLiteral("<BR></div>")},
        {"room-wide gift",
         c.ShowAllGift(QStringLiteral("【站】:"), QStringLiteral("感谢支持"),
                       QStringLiteral("RoomID:7"), QStringLiteral("本消息来自(7)房间")),
         Div(QStringLiteral("AllGiftMsg"),
             Span(1, laba0 + QStringLiteral("【站】:")) + Span(3, QStringLiteral("感谢支持")) +
                 Link(4, QStringLiteral("RoomID:7"), QStringLiteral("本消息来自(7)房间")))},
    };
    for (const auto& cs : cases) {
        // EXPECT rather than ASSERT, so every mismatching case is reported in one run.
        EXPECT_EQ(cs.got, cs.want) << cs.name;
    }
}

// Checks the marquee by fragments rather than as a whole, since only the picture cell and the text
// runs are pinned down here.
TEST_F(ComposerTest, GiftMarqueeFillsItsTemplate) {
    // Like the gold card, the picture arrives as a full path under Root and must come out as a
    // zovres address with the middle-alignment style.
    const QString html = c.ShowGiftMarquee(55, 66, pics.Root() + QStringLiteral("Gift30/rose.gif"),
                                           QStringLiteral("t1"), QStringLiteral("玫瑰"),
                                           QStringLiteral("红"), QStringLiteral("小明"), 9);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<marquee ")));
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1\" style=\"vertical-align:middle;\">")
                                  .arg(PictureFolder::Url(QStringLiteral("Gift30/rose.gif")))));
    EXPECT_TRUE(html.contains(QStringLiteral("小明(55) 送给 红(66) 9张 玫瑰 </FONT>")));
    EXPECT_TRUE(html.contains(QStringLiteral("(t1)</FONT>")));
    // A missing picture leaves the cell empty.
    EXPECT_TRUE(c.ShowGiftMarquee(1, 2, QStringLiteral("/nowhere.gif"), {}, {}, {}, {}, 1)
                    .contains(QStringLiteral("<td></td>")));
}

// User texts are placed into templates. If the composer chained QString::arg calls, a %1 inside a
// nickname would be replaced by a later argument. Each expectation therefore requires the literal
// %1%2%3, %7 and %8 to survive unchanged.
TEST_F(ComposerTest, PlaceholdersInTextsStayText) {
    const QString nick = QStringLiteral("%1%2%3");
    EXPECT_TRUE(
        c.ShowGiftMarquee(5, 6, {}, QStringLiteral("%8"), QStringLiteral("%7"), nick, nick, 9)
            .contains(QStringLiteral(">%1%2%3(5) 送给 %1%2%3(6) 9张 %7 </FONT>")));
    const TChatGiftRecord gift{1, QStringLiteral("%1"), QStringLiteral("rose.gif")};
    // Gift name %1 and unit %2 with count 3 must yield ", 共3%2%1" literally.
    EXPECT_TRUE(c.ShowGift(5, nick, false, {}, {}, gift, QStringLiteral("%2"), 3, 1, nick, 6)
                    .contains(QStringLiteral(", 共3%2%1")));
    EXPECT_TRUE(c.ShowChat(5, nick, {}, {}, nick, nick, {}, false, nick, 6)
                    .contains(QStringLiteral(">%1%2%3(5)</a>")));
}

// Flags are switched on one after another on the same composer, so each later check runs with all
// earlier flags still set.
TEST_F(ComposerTest, SettingsSkipTheirMessages) {
    c.DisReceChat = true;
    // A suppressed message comes back as an empty string, not as an empty block.
    EXPECT_TRUE(c.ShowChat(1, {}, {}, {}, {}, QStringLiteral("x"), {}, false, {}, 0).isEmpty());
    c.DisReceComeAndOut = true;
    EXPECT_TRUE(c.ShowUserEnter(1, QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(c.ShowUserLeave(1, QStringLiteral("a")).isEmpty());
    c.DisReceGiveInfo = true;
    // Gifts between others are hidden; a gift to the local user still shows.
    EXPECT_TRUE(c.ShowGift(1, {}, false, {}, {}, std::nullopt, {}, 1, 1, {}, 2).isEmpty());
    EXPECT_FALSE(c.ShowGift(1, {}, false, {}, {}, std::nullopt, {}, 1, 1, {}, 1000).isEmpty());
    // The gold-card variant follows the same rule, keyed on receiver id 2 versus the local 1000.
    EXPECT_TRUE(c.ShowGoldCardGift(1, 2, {}, {}, {}, {}, 1).isEmpty());
    EXPECT_FALSE(c.ShowGoldCardGift(1, 1000, {}, {}, {}, {}, 1).isEmpty());
}

// Head names are trimmed before lookup and must name a picture in Resource, or they fall back to
// the default head. 大家 and the empty name give no picture at all.
TEST_F(ComposerTest, HeadPictureRules) {
    EXPECT_EQ(c.HeadPicture(QStringLiteral(" vip ")),
              PictureFolder::Img(QStringLiteral("Resource/vip.gif")));
    EXPECT_EQ(c.HeadPicture(QStringLiteral("nofile")),
              PictureFolder::Img(QStringLiteral("Resource/默认头像.bmp")));
    EXPECT_EQ(c.HeadPicture(QStringLiteral("大家")), QString());
    EXPECT_EQ(c.HeadPicture(QString()), QString());
    // Names from the network are plain names: paths fall back to the default.
    EXPECT_EQ(c.HeadPicture(QStringLiteral("../../x")),
              PictureFolder::Img(QStringLiteral("Resource/默认头像.bmp")));
}

// The filter masks 坏 as X. kSmile is replaced by its picture at both occurrences. kNoGrid stays
// literal text with its braces because the fixture gives it no grid bitmap.
TEST_F(ComposerTest, ChatTextGetsEmotionsAndMasking) {
    c.SetFilter(QStringLiteral("坏"));
    // arg(kSmile, kWave, kNoGrid) fills %1 to %3 in one pass; %1 appears twice, so kSmile is used
    // twice.
    const QString text =
        QStringLiteral("坏{%1}{%2}{%3}{%1}").arg(test::kSmile, test::kWave, test::kNoGrid);
    const QString body = c.ChatBody(text);
    EXPECT_EQ(body, QStringLiteral("X") + PictureFolder::EmotionImg(test::kSmile) +
                        PictureFolder::EmotionImg(test::kWave) + QLatin1Char('{') + test::kNoGrid +
                        QLatin1Char('}') + PictureFolder::EmotionImg(test::kSmile));
    // Codes of 31 or 33 characters stay text.
    const QString shortCode = QLatin1Char('{') + test::kSmile.left(31) + QLatin1Char('}');
    const QString longCode = QStringLiteral("{") + test::kSmile + QStringLiteral("x}");
    EXPECT_EQ(c.ChatBody(shortCode), shortCode);
    EXPECT_EQ(c.ChatBody(longCode), longCode);
    // The room notice is not masked.
    EXPECT_TRUE(c.ShowRoomNotice(1, QStringLiteral("n"), QStringLiteral("坏"))
                    .contains(QStringLiteral("--坏")));
}

// The only markup a block may carry is what we build.
void ExpectOnlyOurMarkup(const QString& html, const QString& context) {
    // Matches only a < directly followed by letters, so escaped &lt; text and a lone < before a
    // space never count as tags. Group 1 marks a closing tag and group 3 holds the raw attributes.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z]+)([^>]*)>"));
    // Names are lowered before lookup, so the composer's <IMG>, <BR> and <FONT> pass against this
    // lowercase list.
    static const QStringList allowed = {QStringLiteral("div"),     QStringLiteral("span"),
                                        QStringLiteral("a"),       QStringLiteral("img"),
                                        QStringLiteral("font"),    QStringLiteral("br"),
                                        QStringLiteral("marquee"), QStringLiteral("table"),
                                        QStringLiteral("tr"),      QStringLiteral("td")};
    // An href must be exactly link[...] holding one of three numeric kinds or an empty Pay:, the
    // same set CanonicalLinkValue accepts.
    static const QRegularExpression href(
        QStringLiteral("^ href=\"link\\[((UserInfo|PriMic|RoomID):-?[0-9]+|Pay:)\\]\"$"));
    // Pictures must stay under zovres:/ with no quote or angle bracket in the address, optionally
    // followed by the middle-alignment style the marquee uses.
    static const QRegularExpression src(
        QStringLiteral("^ src=\"zovres:/[^\"<>]*\"( style=\"vertical-align:middle;\")?$"));
    static const QRegularExpression cls(QStringLiteral("^ class=\"[A-Za-z0-9]+\"$"));
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(2).toLower();
        const QString attrs = m.captured(3);
        // ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // with the next output.
        ASSERT_TRUE(allowed.contains(name))
            << context.toStdString() << " tag " << name.toStdString();
        // Closing tags and bare tags such as <BR> carry no attributes to check.
        if (!m.captured(1).isEmpty() || attrs.isEmpty()) {
            continue;
        }
        if (name == QLatin1String("a")) {
            EXPECT_TRUE(href.match(attrs).hasMatch())
                << context.toStdString() << attrs.toStdString();
        } else if (name == QLatin1String("img")) {
            EXPECT_TRUE(src.match(attrs).hasMatch())
                << context.toStdString() << attrs.toStdString();
        } else if (name == QLatin1String("div") || name == QLatin1String("span")) {
            EXPECT_TRUE(cls.match(attrs).hasMatch())
                << context.toStdString() << attrs.toStdString();
        } else if (name == QLatin1String("font")) {
            // Exactly two quotes means a single style value whose quoting the input did not break.
            EXPECT_EQ(attrs.count(QLatin1Char('"')), 2) << context.toStdString();
            EXPECT_FALSE(attrs.contains(QLatin1String("url("), Qt::CaseInsensitive));
            EXPECT_FALSE(attrs.contains(QLatin1String("expression"), Qt::CaseInsensitive));
        }
    }
}

// Each string goes into every text argument of every composer entry. That includes the font
// family, both chat modes, kind 4 system messages with their Pay link, and fun word 4001 with its
// two texts.
TEST_F(ComposerTest, HostileInputsNeverBecomeMarkup) {
    const QStringList hostile = {
        QStringLiteral("<script>alert(1)</script>"),
        QStringLiteral("<img src=x onerror=alert(1)>"),
        QStringLiteral("<img src=x onerror=alert(1)"),
        QStringLiteral("\"><img src=x onerror=alert(1)>"),
        QStringLiteral("' onmouseover='alert(1)"),
        QStringLiteral("<a href=\"javascript:alert(1)\">x</a>"),
        QStringLiteral("<style>body{display:none}</style>"),
        QStringLiteral("<div style=\"background:url(http://evil/x)\">"),
        QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;"),
        QStringLiteral("<iframe src=\"http://evil\"></iframe>"),
        QStringLiteral("<svg/onload=alert(1)>"),
        QStringLiteral("<<script>script>alert(1)<</script>/script>"),
        QStringLiteral("x</span></div><script>y</script>"),
        QStringLiteral("link[UserInfo:1]\" onclick=\"x"),
        QStringLiteral("<meta http-equiv=refresh content=0;url=http://evil>"),
    };
    // Reused across iterations; only the name changes, so the other font fields stay at their
    // defaults.
    TChatFont evilFont;
    for (const QString& h : hostile) {
        evilFont.name = h;
        const QStringList outputs = {
            c.ShowChat(1, h, h, h, h, h, evilFont, false, h, 2),
            c.ShowChat(1, h, h, h, h, h, evilFont, true, h, 0),
            c.ShowSystemText(0, h),
            c.ShowSystemMessage(4, h, h, h),
            c.ShowUserEnter(1, h),
            c.ShowUserLeave(1, h),
            c.ShowRoomNotice(1, h, h),
            c.ShowInterest(1, h, h, h, 4001, h, 2),
            c.ShowGift(1, h, false, h, h, TChatGiftRecord{1, h, h}, h, 1, 1, h, 2),
            c.ShowGoldCardGift(1, 2, h, h, h, h, 1),
            c.ShowGiftMarquee(1, 2, h, h, h, h, h, 1),
            c.ShowLaba(0, h, 0, h, h, h),
            c.ShowAllGift(h, h, h, h),
        };
        for (const QString& out : outputs) {
            ExpectOnlyOurMarkup(out, h);
            // An extra case-insensitive guard beside the tag scan, since script is not in the
            // allowed list anyway.
            EXPECT_FALSE(out.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        }
    }
}

}  // namespace
}  // namespace zov
