#pragma once
// Chat panel state that is not a widget: the per-user input font file and the
// chat target list (the selector's items by index; entry 0 is everybody).

#include <QString>
#include <vector>

#include "chat/ChatComposer.h"

namespace zov {

// "[fsBold,fsItalic]" <-> style bits. Reading looks for each name as a
// case-sensitive substring; writing lists the set names in the fixed order.
int ParseFontStyles(const QString& text);
QString FormatFontStyles(int styleBits);

// Picture/<n>/config.ini for a manager (kind > 0), Picture/0/config.ini for
// everybody else. `pathRes` is the Picture folder.
QString FontSettingsPath(const QString& pathRes, int userId, int managerKind);

// [FONTCONFIG] FontName "宋体", FontSize 11, FontColor 0, FontStyles "[]".
TChatFont LoadFontSettings(const QString& path);
bool SaveFontSettings(const QString& path, const TChatFont& font);

class TChatTargetList {
public:
    struct Entry {
        QString idText;  // user number as text
        QString nick;
    };
    TChatTargetList() { Reset(); }

    void Reset();
    // Appends the user when absent and selects the entry; returns its index.
    int SelectChatTarget(int userId, const QString& nick);
    // Selects entry 0 first when the removed entry is selected. Returns the
    // removed index or -1.
    int RemoveChatTarget(int userId);
    // The user (or the program) chose an entry.
    void Select(int index);

    int Selected() const { return selected_; }
    int TargetId() const { return targetId_; }
    const QString& TargetNick() const { return targetNick_; }
    // The whisper switch may be ticked only for a named user.
    bool WhisperAllowed() const { return targetId_ != 0; }
    const std::vector<Entry>& Entries() const { return entries_; }
    int IndexOf(int userId) const;

private:
    std::vector<Entry> entries_;
    int selected_ = 0;
    int targetId_ = 0;
    QString targetNick_;
};

}  // namespace zov
