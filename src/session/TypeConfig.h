#pragma once
// TzovTypeCFG: the user-type settings of UserLevel.ini: the loudspeaker logo
// name, the background colours of the chat views, and per user type (the
// level names of [UserInRoom], in file order) the welcome format shown when a
// user of that type enters a room. Texts are GBK byte strings.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

class TzovTypeCFG {
public:
    // The built-in welcome format (UTF-8 source text; WelcomeTexts hold GBK).
    static constexpr const char* kDefaultWelcomeUtf8 =
        "<FONT STYLE=\"font: 10pt 黑体; color:red\"><b>【系统】: %s欢迎 %s %s(%d) "
        "进入房间<b></FONT>";

    // What a welcome format is filled with, in placeholder order: the rate
    // picture ("<img src=...>" or empty), the title, the link target
    // ("link[ UserInfo:n]") and the label ("nick(n)"). The fourth placeholder
    // may also be %d: it then takes the user number.
    struct WelcomeArgs {
        std::string ratePicture;
        std::string title;
        std::string link;
        std::string name;
        std::int32_t userId = 0;
    };

    // Loads the file (AppPath's UserLevel.ini when the path is empty).
    explicit TzovTypeCFG(const QString& path = QString());

    std::string LogoName;
    std::string GiftBgColor = "FFFFFF";
    std::string PubChatBgColor = "FFFFFF";
    std::string PriChatBgColor = "FFFFFF";
    std::vector<std::string> UserTypes;
    std::vector<std::string> WelcomeTexts;

    // Position of the trimmed key among UserTypes (case-insensitive, as INI
    // keys are), or -1.
    int IndexOfType(std::string_view key) const;
    // The raw welcome format, empty when the index is out of range.
    std::string WelcomeText(int index) const;
    // The welcome format of that type filled with the arguments; a format
    // that FormatWelcome refuses is replaced by the built-in one. Empty when
    // the index is out of range.
    std::string FormatWelcome(int index, const WelcomeArgs& args) const;

    // Fills a welcome format. Accepted: exactly four placeholders, the first
    // three %s and the fourth %s or %d, and "%%" for a percent sign. Anything
    // else (another conversion, widths, positions, too few or too many
    // placeholders) is refused: nullopt, never a crash or a read of a missing
    // argument.
    static std::optional<std::string> FillWelcomeFormat(std::string_view format,
                                                        const WelcomeArgs& args);
    static std::string DefaultWelcomeText();
};

}  // namespace zov
