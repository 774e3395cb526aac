/*
 * Tests the free helpers behind chat markup: escaping, colour and font styling, link values and
 * clicks, block assembly, word masking, conversion of wire text to HTML, automatic reply text, and
 * picture-name checks. Most tests are tables of input and expected output run in a loop, streaming
 * the input on failure so the failing row is named. Link handling is checked in three stages.
 * CanonicalLinkValue filters what may be written into an href, ParseLinkTarget reads a clicked
 * target back, and ResolveLinkClick maps the parsed link to an action for local user 1000.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "chat/ChatHtml.h"

namespace zov {
namespace {

// All five characters <, >, &, double quote and single quote are replaced; the single quote
// becomes the numeric &#39;.
TEST(ChatHtml, EscapesEveryMarkupCharacter) {
    EXPECT_EQ(HtmlEscape(QStringLiteral("<a href='x'>\"&\"</a>")),
              QStringLiteral("&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;"));
}

// Input is read as 0xBBGGRR, so the low byte becomes the first pair: 0x123456 gives #563412.
TEST(ChatHtml, ColoursAreWrittenRedFirst) {
    EXPECT_EQ(ColorToHtml(0x0000FF), QStringLiteral("#ff0000"));
    EXPECT_EQ(ColorToHtml(0xFF0000), QStringLiteral("#0000ff"));
    EXPECT_EQ(ColorToHtml(0x123456), QStringLiteral("#563412"));
    EXPECT_EQ(ColorToHtml(0), QStringLiteral("#000000"));
}

// Italic precedes bold in the font slot, and underline precedes line-through in the decoration
// slot.
TEST(ChatHtml, StyledTextFillsThePlaceholdersInOrder) {
    EXPECT_EQ(StyleChatText(QStringLiteral("hi"),
                            kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut, 0x0000FF, 12,
                            QStringLiteral("宋体")),
              QStringLiteral("<font style=\"font:italic bold 12pt; text-decoration: underline "
                             "line-through; color:#ff0000; font-family: 宋体;\">hi</font>"));
    // With no flags both slots stay empty, which leaves the double space after "font:" and the
    // lone space before the semicolon.
    EXPECT_EQ(StyleChatText(QStringLiteral("hi"), 0, 0, 9, QStringLiteral("Verdana")),
              QStringLiteral("<font style=\"font:  9pt; text-decoration:  ; color:#000000; "
                             "font-family: Verdana;\">hi</font>"));
}

TEST(ChatHtml, UnsafeFontNamesFallBackAndSizesStayReasonable) {
    // Quotes, angle brackets, semicolons, braces, url( and the empty name all fall back to 宋体. So
    // does the 16-letter name, which shows that names of that length are refused.
    for (const char* name : {"x\";color:red", "a<b", "x;}", "url(x)", "", "abcdefghijklmnop"}) {
        const QString html = StyleChatText(QStringLiteral("t"), 0, 0, 10, QString::fromUtf8(name));
        EXPECT_TRUE(html.contains(QStringLiteral("font-family: 宋体;"))) << name;
    }
    // Oversized point sizes are clamped: 100000 becomes 72pt.
    EXPECT_TRUE(StyleChatText(QStringLiteral("t"), 0, 0, 100000, QStringLiteral("Arial"))
                    .contains(QStringLiteral(" 72pt")));
}

// Spaces around the value and after the colon are dropped. The number must be whole and fit, so
// 99999999999 is rejected. Pay: takes no value at all, and unlisted kinds such as PlayFlash are
// refused.
TEST(ChatHtml, LinkValuesMustMatchTheirKind) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"UserInfo:55", "UserInfo:55"},
        {" UserInfo: 55 ", "UserInfo:55"},
        {"PriMic:-1", "PriMic:-1"},
        {"RoomID:20001", "RoomID:20001"},
        {"Pay:", "Pay:"},
        {"Pay: ", "Pay:"},
        {"", ""},
        {"   ", ""},
        {"UserInfo:", ""},
        {"UserInfo:5x", ""},
        {"UserInfo:99999999999", ""},
        {"Pay:http://evil", ""},
        {"PlayFlash:3", ""},
        {"javascript:alert(1)", ""},
        {"RoomID:1\" onclick=\"x", ""},
        {"http://example.com/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalLinkValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// link[ may follow any prefix, and the target is percent-decoded before parsing, as %5B and %20
// show. An unknown kind parses as Other, and a value with no colon parses as Other with an empty
// value. Empty brackets or a missing ] mean no link was found.
TEST(ChatHtml, LinkTargetsAreParsedByKind) {
    struct Case {
        const char* target;
        bool found;
        LinkKind kind;
        const char* value;
    };
    const Case cases[] = {
        {"zovres:/link[UserInfo:55]", true, LinkKind::UserInfo, "55"},
        {"about:link[RoomID:12]", true, LinkKind::RoomID, "12"},
        {"zovres:/link%5B%20UserInfo:%207%5D", true, LinkKind::UserInfo, "7"},
        {"link[Pay:]", true, LinkKind::Pay, ""},
        {"link[PriMic:9]", true, LinkKind::PriMic, "9"},
        {"link[PlayFlash:3]", true, LinkKind::PlayFlash, "3"},
        {"link[Whatever:42]", true, LinkKind::Other, "42"},
        {"link[noColon]", true, LinkKind::Other, ""},
        {"link[]", false, LinkKind::Other, ""},
        {"link[UserInfo:5", false, LinkKind::Other, ""},
        {"about:blank", false, LinkKind::Other, ""},
        {"https://example.com/", false, LinkKind::Other, ""},
    };
    for (const auto& c : cases) {
        const ParsedLink link = ParseLinkTarget(QString::fromUtf8(c.target));
        EXPECT_EQ(link.found, c.found) << c.target;
        if (c.found) {
            EXPECT_EQ(link.kind, c.kind) << c.target;
            EXPECT_EQ(link.value, QString::fromUtf8(c.value)) << c.target;
        }
    }
}

TEST(ChatHtml, LinkClicksReportByKind) {
    using A = LinkClick::Action;
    struct Case {
        const char* target;
        A action;
        int number;
        bool pop;
    };
    const int local = 1000;
    // Id 0 selects without the popup. The local id and negative ids give no action, and Other
    // links act like user links. PlayFlash parses but maps to no action.
    const Case cases[] = {
        {"link[UserInfo:55]", A::SelectUser, 55, true},
        {"link[UserInfo:0]", A::SelectUser, 0, false},
        {"link[UserInfo:1000]", A::None, 0, false},  // the local user
        {"link[UserInfo:-1]", A::None, 0, false},
        {"link[UserInfo:abc]", A::None, 0, false},
        {"link[Other:77]", A::SelectUser, 77, true},
        {"link[RoomID:20001]", A::ClickInRoom, 20001, false},
        {"link[RoomID:x]", A::None, 0, false},
        {"link[Pay:]", A::ClickPay, 0, false},
        {"link[PriMic:12]", A::ReqVideo, 12, false},
        {"link[PriMic:1000]", A::None, 0, false},
        {"link[PlayFlash:3]", A::None, 0, false},
    };
    for (const auto& c : cases) {
        const LinkClick click =
            ResolveLinkClick(ParseLinkTarget(QString::fromUtf8(c.target)), local);
        EXPECT_EQ(click.action, c.action) << c.target;
        if (c.action != A::None) {
            EXPECT_EQ(click.number, c.number) << c.target;
            EXPECT_EQ(click.operatePop, c.pop) << c.target;
        }
    }
}

// part is zero-based, so part[0] renders as class part1. Empty parts are left out, and only parts
// 2 and 4 can carry links. A blank link4 leaves part 4 as plain text.
TEST(ChatHtml, BlocksKeepThePartOrderAndLinkOnlyParts2And4) {
    BlockParts p;
    p.part[0] = QStringLiteral("P1");
    p.part[1] = QStringLiteral("P2");
    p.link2 = QStringLiteral("UserInfo:5");
    p.part[3] = QStringLiteral("P4");
    p.link4 = QStringLiteral("  ");
    p.part[6] = QStringLiteral("P7");
    EXPECT_EQ(
        BuildBlock(QStringLiteral("PublicMsg"), p),
        QStringLiteral("<div class=\"PublicMsg\"><span class=\"part1\">P1</span>"
                       "<span class=\"part2\"><a href=\"link[UserInfo:5]\">P2</a></span>"
                       "<span class=\"part4\">P4</span><span class=\"part7\">P7</span></div>"));
    // part8 follows part7, and lineBreak adds <BR> before the closing div. An unsafe link4 is
    // dropped just like a blank one.
    p.part8 = QStringLiteral("T");
    p.lineBreak = true;
    p.link4 = QStringLiteral("javascript:x");
    EXPECT_TRUE(BuildBlock(QStringLiteral("GiveMsg"), p)
                    .endsWith(QStringLiteral("<span class=\"part4\">P4</span><span class=\"part7\">"
                                             "P7</span><span class=\"part8\">T</span><BR></div>")));
}

// The filter is a regular expression, and each match is replaced by one X per character. For
// example, "坏蛋" gives XX and a.c covers any middle letter.
TEST(ChatHtml, WordMaskingReplacesEveryOccurrenceCharacterForCharacter) {
    struct Case {
        const char* filter;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"abc", "xabcyabc", "xXXXyXXX"},
        {"", "xabcyabc", "xabcyabc"},
        {"坏蛋", "你是坏蛋吗坏蛋", "你是XX吗XX"},
        {"a.c", "abc adc abc", "XXX XXX XXX"},
        {"fuck|shit", "oh shit and fuck", "oh XXXX and XXXX"},
        {"x*", "axb", "aXb"},                     // empty matches are skipped
        {"(unclosed", "(unclosed", "(unclosed"},  // invalid: masks nothing
        {"😀", "a😀b", "aXb"},                      // a character outside the BMP counts once
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskFiltered(QString::fromUtf8(c.in), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.out))
            << c.filter;
    }
}

// (a+)+$ on forty a's followed by ! backtracks exponentially. The filter gives up and returns the
// text unmasked.
TEST(ChatHtml, RunawayFilterStopsInsteadOfFreezing) {
    const QString text = QString(40, QLatin1Char('a')) + QStringLiteral("!");
    TWordFilter filter;
    filter.SetPattern(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(filter.IsActive());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(filter.Mask(text), text);
    // Without the match limit this takes longer than the age of the universe.
    EXPECT_LT(t.elapsed(), 5000);
}

// code is 32 characters long, the length of an emotion code, and contains abc ten times.
TEST(ChatHtml, MaskingLeavesKnownEmotionCodesAlone) {
    const QString code = QStringLiteral("abcabcabcabcabcabcabcabcabcabcab");
    TWordFilter filter;
    filter.SetPattern(QStringLiteral("abc"));
    const auto known = [&](const QString& c) { return c == code; };
    // When the callback accepts the code, only the text outside the braces is masked.
    EXPECT_EQ(filter.Mask(QStringLiteral("abc{") + code + QStringLiteral("}abc"), known),
              QStringLiteral("XXX{") + code + QStringLiteral("}XXX"));
    // Unknown codes are ordinary text.
    EXPECT_EQ(filter
                  .Mask(QStringLiteral("{") + code + QStringLiteral("}"),
                        [](const QString&) { return false; })
                  .count(QLatin1Char('X')),
              30);
}

// Peer HTML is stripped to its text, any BR form becomes <BR>, and CR and LF are dropped. Known
// entities are decoded and re-escaped, and an unknown entity keeps its ampersand escaped.
TEST(ChatHtml, ChatTextKeepsLineBreaksAndShowsPeerMarkupAsText) {
    struct Case {
        const char* wire;
        const char* html;
    };
    const Case cases[] = {
        {"hi", "hi"},
        {"<b>hi</b>", "hi"},
        {"a<BR>b<br/>c<Br >d", "a<BR>b<BR>c<BR>d"},
        {"&lt;b&gt;x&amp;y", "&lt;b&gt;x&amp;y"},
        {"&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<img src=x onerror=alert(1)", "&lt;img src=x onerror=alert(1)"},
        {"> <script>x</script>", "&gt; x"},
        {"a\r\nb", "ab"},
        {"&#60;i&#x3E;", "&lt;i&gt;"},
        {"&nbsp;x&unknown;", " x&amp;unknown;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatTextToHtml(QString::fromUtf8(c.wire)), QString::fromUtf8(c.html)) << c.wire;
    }
    // PlainToChatText goes the other way, escaping text and turning newlines into <BR>;
    // ChatTextToPlain reverses it exactly.
    EXPECT_EQ(PlainToChatText(QStringLiteral("a<b>\n&c")), QStringLiteral("a&lt;b&gt;<BR>&amp;c"));
    EXPECT_EQ(ChatTextToPlain(PlainToChatText(QStringLiteral("x < y\n\"z\""))),
              QStringLiteral("x < y\n\"z\""));
}

// Only the first line is kept, and angle brackets are deleted rather than escaped. A reply that
// starts with a line break therefore sends nothing.
TEST(ChatHtml, AutomaticReplyTextIsOneLineWithoutAngleBrackets) {
    // The panel, the room core and zovbot send the same text for one reply.
    const struct {
        const char* reply;
        const char* sent;
    } cases[] = {
        {"我不在<b>", "我不在b"},
        {"back <soon>\r\nsecond line", "back soon"},
        {"a&b \"c\"", "a&b \"c\""},  // the receiving panes escape it
        {"<script>x</script>", "scriptx/script"},
        {"\nonly after a break", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutoReplyChatText(QString::fromUtf8(c.reply)), QString::fromUtf8(c.sent))
            << c.reply;
    }
}

// Picture names allow letters, digits, underscore, hyphen and non-ASCII letters. Dots, separators,
// colons, spaces, percent signs and the 17-letter name are refused. File names may carry an
// extension but no path or parent reference.
TEST(ChatHtml, PlainNamesOnly) {
    for (const char* ok : {"vip", "VIP_1", "会员", "a-b"}) {
        EXPECT_TRUE(IsPlainPictureName(QString::fromUtf8(ok))) << ok;
    }
    for (const char* bad :
         {"", "../x", "a/b", "a\\b", "C:x", "x.gif", "averyverylongname", "a b", "%2e%2e"}) {
        EXPECT_FALSE(IsPlainPictureName(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_TRUE(IsPlainFileName(QStringLiteral("rose.gif")));
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("../rose.gif")));
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("..")));
}

}  // namespace
}  // namespace zov
