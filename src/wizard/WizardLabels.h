#pragma once
// The texts of the wizard's pages: word-wrapped labels and the red notes.

#include <QLabel>
#include <QStringList>

namespace zov::wizard {

// The property the skins' style sheets select widgets by (as zovchat's).
inline constexpr const char* kSkinRoleProperty = "zovSkinRole";

QLabel* PageLabel(const QString& text, QWidget* parent = nullptr);
// A red note, one line per entry.
QLabel* NoteLabel(const QStringList& lines, QWidget* parent = nullptr);

}  // namespace zov::wizard
