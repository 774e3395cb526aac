#include <gtest/gtest.h>

#include <string>

#include "common/Gbk.h"
#include "common/TextUtils.h"

namespace zov {
namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(StripAngleBrackets, RemovesEveryBracketAndCutsAtTheFirstCrLf) {
    const Case cases[] = {
        {"plain", "plain"},
        {"<b>nick</b>", "bnick/b"},
        {"a<>b>>", "ab"},
        {"first\r\nsecond", "first"},
        {"<x>\r\n<y>", "x"},
        {"lone\nfeed\rcarriage", "lone\nfeed\rcarriage"},  // only the CR LF pair cuts
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripAngleBrackets(c.in), c.out) << c.in;
    }
    // GBK double-byte text never loses a byte: '<' and '>' are never trail bytes.
    const std::string gbk = Utf8ToGbk("<昵称>测试");
    EXPECT_EQ(GbkToUtf8(StripAngleBrackets(gbk)), "昵称测试");
}

TEST(StripTagsLine, RemovesTagsWhileTheFirstCloseFollowsTheFirstOpenThenCutsTheLine) {
    const Case cases[] = {
        {"<b>bold</b> text", "bold text"},
        {"a<b", "a<b"},              // no '>' at all
        {"a>b<c>d", "a>b<c>d"},      // first '>' stands before the first '<': stop
        {"<a<b>>c", ">c"},           // removes "<a<b>" then stops at the lone '>'
        {"x<y>z\r\nnext<q>", "xz"},  // tags first, then the line is cut
        {"<>empty", "empty"},
        {"\r\nall cut", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripTagsLine(c.in), c.out) << c.in;
    }
}

TEST(StripTags, RemovesTagsAndEveryCrLfPair) {
    const Case cases[] = {
        {"<font color=red>hi</font>\r\nthere\r\n", "hithere"},
        {"a\r\n\r\nb", "ab"},
        {"keep\nlf", "keep\nlf"},
        {"{0123456789abcdef0123456789ABCDEF}", "{0123456789abcdef0123456789ABCDEF}"},
        {"a>b<c", "a>b<c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StripTags(c.in), c.out) << c.in;
    }
}

TEST(TruncateText, NeverSplitsADoubleByteCharacter) {
    const std::string room = Utf8ToGbk("聊天室ab");  // 3 x 2 bytes + 2
    ASSERT_EQ(room.size(), 8u);
    const struct {
        std::string in;
        std::size_t n;
        std::string out;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 12, "abc"},
        {room, 12, room},
        {room, 8, room},
        {room, 7, room.substr(0, 7)},
        {room, 5, room.substr(0, 4)},  // byte 5 would split the third character
        {room, 1, ""},
        {"a" + room, 2, "a"},  // 'a' then a lead byte that does not fit
        {"   ", 5, ""},        // blank after trimming
        {"\t \r\n", 5, ""},
        {"", 5, ""},
        {" ab", 2, " a"},  // a text that is not blank keeps its own bytes
        {std::string("x\xA0"), 5, std::string("x\xA0")},  // lone lead byte at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruncateText(c.in, c.n), c.out) << "n=" << c.n;
    }
    // Byte 160 exactly starts a double-byte character, 159 does not.
    EXPECT_EQ(TruncateText(std::string("\xA0\x41"), 1), "");
    EXPECT_EQ(TruncateText(std::string("\x9F\x41"), 1), std::string("\x9F"));
}

TEST(HasControlChars, FindsControlBytesAndLetsLineBreaksPassWhenAsked) {
    const struct {
        std::string text;
        bool plain;      // allowLineBreaks false
        bool multiLine;  // allowLineBreaks true
    } cases[] = {
        {"小李 abc", false, false},
        {"a\x1b]0;owned\x07", true, true},  // terminal title escape
        {"a\tb", true, true},
        {"line\r\nline", true, false},
        {"del\x7f", true, true},
        {std::string("nul\0x", 5), true, true},
        {"\xc4\xe3\xba\xc3", false, false},  // GBK "你好"
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasControlChars(c.text), c.plain) << c.text;
        EXPECT_EQ(HasControlChars(c.text, true), c.multiLine) << c.text;
    }
}

TEST(EscapeControlChars, EscapesWhatATerminalWouldActOn) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"注册小李 plain", "注册小李 plain"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"back\\slash", "back\\\\slash"},
        {"c1 \xc2\x9b x", "c1 \\u009b x"},   // CSI as a C1 character
        {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},  // U+00A0 is no control
        {"bad \x9b\xff", "bad \\x9b\\xff"},  // not UTF-8
        {"cut \xe4\xbd", "cut \\xe4\\xbd"},  // sequence cut short
        {"del\x7f", "del\\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlChars(c.in), c.out) << c.in;
    }
}

TEST(CutGbk, KeepsWholeCharactersAndDropsALoneLeadByteAtTheEnd) {
    const std::string room = Utf8ToGbk("聊天室ab");  // 3 x 2 bytes + 2
    const struct {
        std::string in;
        std::size_t n;
        std::string out;
    } cases[] = {
        {room, 8, room},
        {room, 5, room.substr(0, 4)},
        {room, 0, ""},
        {"   ", 2, "  "},                      // no trimming
        {std::string("x\xA0"), 5, "x"},        // lone lead byte at the end
        {std::string("\x9F\x41"), 1, "\x9F"},  // 159 is a single byte
        {std::string("\xA0\x41"), 1, ""},      // 160 starts a pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutGbk(c.in, c.n), c.out) << "n=" << c.n;
    }
}

TEST(CleanNickName, StripsBracketsCutsTheLineAndTheWidth) {
    const std::string wide = Utf8ToGbk("一二三四五六七八九十一二三四五六");  // 32 bytes
    const Case cases[] = {
        {"<b>Tom</b>", "bTom/b"},
        {"Tom\r\nEve", "Tom"},
        {std::string(40, 'x'), std::string(30, 'x')},
        {wide, wide.substr(0, 30)},
        {"a" + wide, "a" + wide.substr(0, 28)},  // the 15th character would pass byte 30
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanNickName(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace zov
