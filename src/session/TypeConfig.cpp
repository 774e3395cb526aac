/*
 * Loads the user-type settings from an INI file and fills in welcome formats. The constructor
 * keeps UserTypes and WelcomeTexts parallel, one entry per key of [UserInRoom] in file order, so
 * an index from IndexOfType selects the matching format for WelcomeText and FormatWelcome.
 * FillWelcomeFormat does the filling, and FormatWelcome falls back to the built-in format when a
 * stored one is refused.
 */
#include "session/TypeConfig.h"

#include <QStringList>

#include "common/AppPaths.h"
#include "common/Gbk.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"

namespace zov {

std::string TzovTypeCFG::DefaultWelcomeText() {
    return Utf8ToGbk(kDefaultWelcomeUtf8);
}

TzovTypeCFG::TzovTypeCFG(const QString& path) {
    const IniFile ini(path.isEmpty() ? AppPaths::File(QStringLiteral("UserLevel.ini")) : path);
    LogoName = ini.ReadGbk(QStringLiteral("LogoName"), QStringLiteral("LogoName"));
    const QString bg = QStringLiteral("BGCOLOR");
    GiftBgColor = ini.ReadGbk(bg, QStringLiteral("Gift"), "FFFFFF");
    PubChatBgColor = ini.ReadGbk(bg, QStringLiteral("PubChat"), "FFFFFF");
    PriChatBgColor = ini.ReadGbk(bg, QStringLiteral("PriChat"), "FFFFFF");
    const QString section = QStringLiteral("UserInRoom");
    const std::string defaultWelcome = DefaultWelcomeText();
    // A key with no value gets the built-in format, so the two vectors grow together on every key.
    for (const QString& key : ini.SectionKeys(section)) {
        UserTypes.push_back(UnicodeToGbk(key));
        WelcomeTexts.push_back(ini.ReadGbk(section, key, defaultWelcome));
    }
}

int TzovTypeCFG::IndexOfType(std::string_view key) const {
    // Both sides are compared as Unicode, so case folding works on decoded characters rather than
    // GBK bytes; with duplicate keys the first match wins.
    const QString wanted = GbkToUnicode(TrimText(key));
    for (std::size_t i = 0; i < UserTypes.size(); ++i) {
        if (GbkToUnicode(UserTypes[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TzovTypeCFG::WelcomeText(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= WelcomeTexts.size()) {
        return {};
    }
    return WelcomeTexts[static_cast<std::size_t>(index)];
}

std::string TzovTypeCFG::FormatWelcome(int index, const WelcomeArgs& args) const {
    if (index < 0 || static_cast<std::size_t>(index) >= WelcomeTexts.size()) {
        return {};
    }
    if (auto text = FillWelcomeFormat(WelcomeTexts[static_cast<std::size_t>(index)], args)) {
        return *text;
    }
    // value_or gives empty text if the built-in format is refused as well.
    return FillWelcomeFormat(DefaultWelcomeText(), args).value_or(std::string());
}

std::optional<std::string> TzovTypeCFG::FillWelcomeFormat(std::string_view format,
                                                          const WelcomeArgs& args) {
    const std::string* texts[] = {&args.ratePicture, &args.title, &args.link, &args.name};
    constexpr int kPlaceholders = 4;
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= format.size()) {
            return std::nullopt;  // a lone '%' at the end
        }
        const char conversion = format[++i];
        // "%%" writes one percent sign and does not count as a placeholder.
        if (conversion == '%') {
            out.push_back('%');
            continue;
        }
        // A fifth placeholder is refused before any argument is read.
        if (used == kPlaceholders) {
            return std::nullopt;
        }
        // %d is accepted only as the fourth placeholder. With an empty picture, title "VIP", link
        // "x" and userId 7, "%s%s %s(%d)" gives "VIP x(7)". A %d earlier, or a width digit or any
        // other character after '%', is refused.
        if (conversion == 's') {
            out += *texts[used];
        } else if (conversion == 'd' && used == kPlaceholders - 1) {
            out += std::to_string(args.userId);
        } else {
            return std::nullopt;
        }
        ++used;
    }
    // Fewer than four placeholders are refused too.
    if (used != kPlaceholders) {
        return std::nullopt;
    }
    return out;
}

}  // namespace zov
