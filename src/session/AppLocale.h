#pragma once
// The client's look as a whole: Qt's own texts in Chinese (message box
// buttons 确定/取消, the standard dialogs) and the application icon.

class QApplication;
class QString;

namespace zov {

// Installs Qt's Simplified Chinese translations (qtbase, qtwebengine) from
// Qt's translation folder and makes Chinese (China) the default locale.
// False when qtbase_zh_CN is not installed (Debian qt6-translations-l10n);
// Qt's texts then stay English.
bool LoadQtTranslations(QApplication& app);

// The window and task bar icon: Picture/Resource/zovchat.png of the
// installation, when present.
void SetApplicationIcon(QApplication& app, const QString& appPath);

}  // namespace zov
