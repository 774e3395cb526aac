#pragma once
// Cleaning and cutting of texts received from servers and users. All texts are
// GBK byte strings: '<', '>', CR and LF never occur inside a GBK double-byte
// character, so the cleaners work byte by byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace zov {

// Removes every '<' and '>' and cuts the text before its first CR LF. Applied
// to every received nickname (which is then cut to 30 bytes).
std::string StripAngleBrackets(std::string_view text);

// While a '<' exists and the first '>' stands after it, removes the run from
// that '<' to that '>' inclusive; then cuts before the first CR LF. Applied
// to room notices, the room description and system announcements.
std::string StripTagsLine(std::string_view text);

// The same tag removal as StripTagsLine, then every CR LF pair is removed
// (the text continues on the same line).
std::string StripTags(std::string_view text);

// Empty when the text is blank after trimming; otherwise the longest prefix
// of at most maxBytes bytes that does not split a double-byte character (a
// byte of 160 or more starts a two-byte character).
std::string TruncateText(std::string_view text, std::size_t maxBytes);

// The longest prefix of at most maxBytes bytes that does not split a GBK
// double-byte character (a lead byte of 160 or more takes the next byte with
// it; a lead byte without its second byte at the end is dropped).
std::string CutGbk(std::string_view text, std::size_t maxBytes);

// The widest nickname anyone shows, in GBK bytes.
inline constexpr std::size_t kNickNameBytes = 30;

// A nickname from the network or a user as everyone shows it: angle brackets
// removed, cut before the first CR LF and to kNickNameBytes (never inside a
// character).
std::string CleanNickName(std::string_view nick);

// Spaces and control characters (bytes up to 32) removed at both ends, as the
// original's Trim does.
std::string TrimText(std::string_view text);

// Whether a GBK or UTF-8 text holds a control character: a byte below 32 or
// 127 (neither occurs inside a multi-byte character of either encoding).
// allowLineBreaks lets CR and LF pass (a multi-line field such as a note).
bool HasControlChars(std::string_view text, bool allowLineBreaks = false);

// A UTF-8 text made safe for a terminal: control characters (C0, DEL and
// C1) become \xNN, bytes that are not UTF-8 too, a backslash becomes two;
// everything else is kept.
std::string EscapeControlChars(std::string_view utf8);

}  // namespace zov
