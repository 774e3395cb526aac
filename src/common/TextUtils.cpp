#include "common/TextUtils.h"

namespace zov {
namespace {

constexpr std::string_view kCrLf = "\r\n";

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
        if (open == std::string::npos || close == std::string::npos || close < open) {
            return text;
        }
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
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string TruncateText(std::string_view text, std::size_t maxBytes) {
    if (TrimText(text).empty()) {
        return {};
    }
    std::size_t cut = 0;
    while (cut < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[cut]) >= 160 ? 2 : 1;
        if (cut + width > maxBytes) {
            break;
        }
        cut += width;
    }
    return std::string(text.substr(0, std::min(cut, text.size())));
}

}  // namespace zov
