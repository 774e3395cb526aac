/*
 * Cuts GBK text to at most n bytes without splitting a two-byte character, and cleans room
 * nicknames with that cut.
 */
#include "room/RoomTexts.h"

#include "common/TextUtils.h"
#include "room/RoomRecords.h"

namespace zov {

std::string CutGbk(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 160 ? 2 : 1;
        // Stops before a character that would pass n or the end of the text; e.g. n=3 over two
        // two-byte characters keeps 2 bytes.
        if (end + width > n || end + width > text.size()) {
            break;
        }
        end += width;
    }
    return std::string(text.substr(0, end));
}

std::string CleanNickName(std::string_view nick) {
    return CutGbk(StripAngleBrackets(nick), TUserInfoUserMng::kNickNameWidth);
}

}  // namespace zov
