/*
 * Keeps two pieces of chat state apart from the widgets: the user's input font, stored in the
 * FONTCONFIG section of an ini file, and the chat target list. Loading and saving map each font
 * field to one key, with the style bits going through a bracketed list of names. In the target
 * list, entry 0 is everybody and is never removed, and Select is the only place that copies the
 * chosen entry into the cached target id and nick.
 */
#include "chat/ChatSettings.h"

#include <QDir>
#include <array>

#include "common/IniFile.h"

namespace zov {

namespace {

// The order of this table is the order FormatFontStyles writes the names in; ParseFontStyles
// checks all four names whatever their order in the text.
const std::array<std::pair<int, const char*>, 4> kStyleNames = {{
    {kFontBold, "fsBold"},
    {kFontItalic, "fsItalic"},
    {kFontUnderline, "fsUnderline"},
    {kFontStrikeOut, "fsStrikeOut"},
}};

const QString kSection = QStringLiteral("FONTCONFIG");

}  // namespace

// Each name is a case-sensitive substring test, so "[fsItalic,fsBold]" gives bold plus italic, and
// text with no known name gives 0.
int ParseFontStyles(const QString& text) {
    int bits = 0;
    for (const auto& [bit, name] : kStyleNames) {
        if (text.contains(QLatin1String(name))) {
            bits |= bit;
        }
    }
    return bits;
}

// Bold plus underline gives "[fsBold,fsUnderline]"; 0 gives "[]", the same as the loader's
// default.
QString FormatFontStyles(int styleBits) {
    QStringList names;
    for (const auto& [bit, name] : kStyleNames) {
        if (styleBits & bit) {
            names << QLatin1String(name);
        }
    }
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString FontSettingsPath(const QString& pathRes, int userId, int managerKind) {
    // Everyone who is not a manager shares folder 0. With pathRes "/p/Picture", user 57 and kind
    // 2, the path is "/p/Picture/57/config.ini"; cleanPath removes a doubled slash when pathRes
    // ends with one.
    const int folder = managerKind > 0 ? userId : 0;
    return QDir::cleanPath(pathRes + QStringLiteral("/%1/config.ini").arg(folder));
}

TChatFont LoadFontSettings(const QString& path) {
    const IniFile ini(path);
    TChatFont font;
    font.name = ini.ReadString(kSection, QStringLiteral("FontName"), QStringLiteral("宋体"));
    font.size = ini.ReadInteger(kSection, QStringLiteral("FontSize"), 11);
    // Only the low 24 bits are kept, so any higher bits stored in the file are dropped.
    font.color = static_cast<unsigned>(ini.ReadInteger(kSection, QStringLiteral("FontColor"), 0)) &
                 0xFFFFFFu;
    font.styles = ParseFontStyles(
        ini.ReadString(kSection, QStringLiteral("FontStyles"), QStringLiteral("[]")));
    return font;
}

bool SaveFontSettings(const QString& path, const TChatFont& font) {
    IniFile ini(path);
    ini.WriteString(kSection, QStringLiteral("FontName"), font.name);
    ini.WriteInteger(kSection, QStringLiteral("FontSize"), font.size);
    ini.WriteInteger(kSection, QStringLiteral("FontColor"), static_cast<int>(font.color));
    ini.WriteString(kSection, QStringLiteral("FontStyles"), FormatFontStyles(font.styles));
    // Only Save writes the file, and its result is what the caller gets back.
    return ini.Save();
}

// This rebuilds the everybody entry with id "0" and selects it, so targetId_ becomes 0 and
// whispering is not allowed.
void TChatTargetList::Reset() {
    entries_.clear();
    entries_.push_back({QStringLiteral("0"), QStringLiteral("大家")});
    Select(0);
}

// A linear search that parses each idText; an entry whose text is not a number never matches.
int TChatTargetList::IndexOf(int userId) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        bool ok = false;
        const int id = entries_[i].idText.toInt(&ok);
        if (ok && id == userId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A user already in the list is only reselected and keeps the nick stored when it was added.
int TChatTargetList::SelectChatTarget(int userId, const QString& nick) {
    int index = IndexOf(userId);
    if (index < 0) {
        entries_.push_back({QString::number(userId), nick});
        index = static_cast<int>(entries_.size()) - 1;
    }
    Select(index);
    return index;
}

int TChatTargetList::RemoveChatTarget(int userId) {
    const int index = IndexOf(userId);
    // Index 0 is everybody, so it returns -1 just as an unknown user does.
    if (index <= 0) {
        return -1;  // unknown, or everybody, which always stays
    }
    // Switching to everybody before the erase keeps selected_ valid. If the selection is after the
    // removed entry it moves down, so with 3 selected, removing 1 leaves 2 selected.
    if (index == selected_) {
        Select(0);
    }
    entries_.erase(entries_.begin() + index);
    if (selected_ > index) {
        --selected_;
    }
    return index;
}

// An index out of range is ignored and leaves the selection and cached target as they were.
void TChatTargetList::Select(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        return;
    }
    selected_ = index;
    bool ok = false;
    const int id = entries_[static_cast<size_t>(index)].idText.toInt(&ok);
    // An id text that is not a number counts as 0, the same as everybody, so WhisperAllowed turns
    // false.
    targetId_ = ok ? id : 0;
    targetNick_ = entries_[static_cast<size_t>(index)].nick;
}

}  // namespace zov
