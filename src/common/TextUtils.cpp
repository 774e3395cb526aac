/*
 * Byte-level cleaners for GBK texts, plus control-character checks and escaping for UTF-8. The
 * three tag and bracket strippers share RemoveTags and CutBeforeCrLf. CutGbk and TruncateText
 * share GbkCutPoint and differ only in whether a lone lead byte at the end is kept. CleanNickName
 * chains StripAngleBrackets and then CutGbk.
 */
#include "common/TextUtils.h"

namespace zov {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Only a CR directly followed by LF cuts; a lone CR or LF stays in the text.
std::string CutBeforeCrLf(std::string text) {
    const std::size_t pos = text.find(kCrLf);
    if (pos != std::string::npos) {
        text.resize(pos);
    }
    return text;
}

std::string RemoveTags(std::string_view input) {
    std::string text(input);
    for (;;) {
        const std::size_t open = text.find('<');
        const std::size_t close = text.find('>');
        // Each pass pairs the first '<' with the first '>'. If that '>' comes before the '<', the
        // loop stops even when a later tag exists, so "a>b<c>" comes back unchanged.
        if (open == std::string::npos || close == std::string::npos || close < open) {
            return text;
        }
        // Example: for "x<b>y", open is 1 and close is 3, so three bytes are erased, leaving "xy".
        text.erase(open, close - open + 1);
    }
}

}  // namespace

std::string StripAngleBrackets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '<' && c != '>') {
            out.push_back(c);
        }
    }
    return CutBeforeCrLf(std::move(out));
}

std::string StripTagsLine(std::string_view text) {
    return CutBeforeCrLf(RemoveTags(text));
}

std::string StripTags(std::string_view text) {
    std::string stripped = RemoveTags(text);
    std::string out;
    out.reserve(stripped.size());
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (stripped.compare(i, kCrLf.size(), kCrLf) == 0) {
            // This skips the LF as well as the CR, so "a\r\nb" becomes "ab"; a lone CR or LF is
            // copied.
            ++i;
            continue;
        }
        out.push_back(stripped[i]);
    }
    return out;
}

std::string TrimText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The comparison is on the unsigned byte, so GBK bytes of 128 and up are never trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

namespace {

// Where a GBK text is cut to at most maxBytes without splitting a character:
// a byte of 160 or more leads a two-byte character. A lead byte that ends
// the text without its second byte is kept when keepLoneLead is set.
std::size_t GbkCutPoint(std::string_view text, std::size_t maxBytes, bool keepLoneLead) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 160 ? 2 : 1;
        // Example: with "ab" followed by a two-byte character and maxBytes 3, end goes 0, 1, 2;
        // then 2 + 2 > 3 stops the cut at 2.
        if (end + width > maxBytes) {
            break;
        }
        // This test runs after the limit test, so a lone final lead byte is kept only when
        // maxBytes leaves room for two bytes. For "a" plus a lead byte, maxBytes 2 cuts at 1,
        // while maxBytes 3 keeps both bytes.
        if (end + width > text.size()) {
            if (keepLoneLead) {
                end = text.size();
            }
            break;
        }
        end += width;
    }
    return end;
}

}  // namespace

std::string CutGbk(std::string_view text, std::size_t maxBytes) {
    return std::string(text.substr(0, GbkCutPoint(text, maxBytes, false)));
}

std::string CleanNickName(std::string_view nick) {
    return CutGbk(StripAngleBrackets(nick), kNickNameBytes);
}

std::string TruncateText(std::string_view text, std::size_t maxBytes) {
    // Only the blank test uses the trimmed text; the result is cut from the untrimmed text, so
    // surrounding spaces survive.
    if (TrimText(text).empty()) {
        return {};
    }
    return std::string(text.substr(0, GbkCutPoint(text, maxBytes, true)));
}

bool HasControlChars(std::string_view text, bool allowLineBreaks) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (allowLineBreaks && (byte == '\r' || byte == '\n')) {
            continue;
        }
        // When allowLineBreaks is false, CR and LF count as control characters like any other byte
        // below 32.
        if (byte < 32 || byte == 127) {
            return true;
        }
    }
    return false;
}

std::string EscapeControlChars(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    auto hexByte = [&out](const char* prefix, unsigned char byte) {
        out += prefix;
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // C0 controls and DEL become "\x" plus two lowercase hex digits, for example byte 9
        // becomes \x09.
        if (byte < 32 || byte == 127) {
            hexByte("\\x", byte);
            ++i;
            continue;
        }
        if (byte == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (byte < 128) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is kept (C1 controls escaped); any
        // other byte is escaped on its own.
        const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 0;
        // The length comes from the lead byte. Continuation bytes, C0, C1 and F5 and above give a
        // length of 0, and a sequence running past the end fails; either way the byte is escaped
        // alone.
        bool wellFormed = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            wellFormed = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        if (wellFormed && length == 3) {
            const auto second = static_cast<unsigned char>(utf8[i + 1]);
            // This rejects overlong three-byte forms (E0 followed by a byte below A0) and
            // surrogates (ED followed by A0 or more).
            wellFormed = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        } else if (wellFormed && length == 4) {
            const auto second = static_cast<unsigned char>(utf8[i + 1]);
            // This rejects overlong four-byte forms (F0 followed by a byte below 90) and code
            // points past U+10FFFF (F4 followed by 90 or more).
            wellFormed = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
        }
        if (!wellFormed) {
            hexByte("\\x", byte);
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(utf8[i + 1]);
        if (byte == 0xC2 && second < 0xA0) {
            hexByte("\\u00", second);  // U+0080..U+009F
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace zov
