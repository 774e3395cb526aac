/*
 * Loads the skins listed in Skin/Skin.ini and applies them to the application. The constructor
 * reads the name-to-file list and selects the index saved in Config.ini. SelectSkin loads that
 * file's style sheet, reads the skin's optional colours and page style, and resets the palette
 * from the one captured at construction. It applies both when a QApplication exists, then saves
 * the index and emits SkinChanged. Free helpers compute contrast with the WCAG relative-luminance
 * formula and move a colour toward the text colour until it reads against a background.
 */
#include "session/SetSkin.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "common/IniFile.h"

namespace zov {
namespace {

// Not owned here; it stays null until SetGlobalSkin is called.
TSetSkin* gSkinObject = nullptr;

const QString kSkinSection = QStringLiteral("Skin");

// "#rrggbb" (or "rrggbb") from the skin's section; invalid when absent or malformed.
QColor IniColor(const QString& skinDir, const QString& skinName, const QString& key) {
    if (skinName.isEmpty()) {
        return {};
    }
    const IniFile list(skinDir + QStringLiteral("/Skin.ini"));
    QString value = list.ReadString(skinName, key, QString()).trimmed();
    // A value without the leading '#' gets one, so "1e90ff" becomes "#1e90ff". A three-digit
    // "#fff", or an empty value, fails the pattern and yields an invalid colour.
    if (!value.startsWith(u'#')) {
        value.prepend(u'#');
    }
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return hex.match(value).hasMatch() ? QColor(value) : QColor();
}

// Converts an sRGB channel to linear light, as the WCAG relative-luminance definition does.
double Channel(double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

// 4.5:1 reads; a little more leaves room for the thin, smoothed strokes of
// small Chinese characters, which never reach their full colour on screen.
constexpr double kReadableContrast = 5.5;

}  // namespace

TSetSkin::TSetSkin(QObject* owner, const QString& appPath)
    : QObject(owner), appPath_(appPath), basePalette_(QGuiApplication::palette()) {
    // A trailing slash is added so every path below can be appended directly.
    if (!appPath_.endsWith(u'/')) {
        appPath_ += u'/';
    }
    const IniFile list(appPath_ + QStringLiteral("Skin/Skin.ini"));
    const QString defaultFile = QString::fromLatin1(kDefaultSkinFile);
    // One skin per key of [Skin], in file order; kDefaultSkinFile is passed as ReadString's
    // fallback.
    for (const QString& name : list.SectionKeys(kSkinSection)) {
        names_.push_back(name);
        files_.push_back(list.ReadString(kSkinSection, name, defaultFile));
    }
    const IniFile config(appPath_ + QStringLiteral("Config.ini"));
    // Selecting here also rewrites SkinIndex, so an out-of-range saved index is stored back as 0
    // once that skin loads.
    SelectSkin(config.ReadInteger(QStringLiteral("Set"), QStringLiteral("SkinIndex"), 0));
}

QString TSetSkin::SkinName(int index) const {
    return index >= 0 && index < names_.size() ? names_[index] : QString();
}

bool TSetSkin::SelectSkin(int index) {
    // An index out of range becomes 0. With no listed skins files_ is empty, and the default file
    // is used.
    if (index < 0 || index > SkinCount() - 1) {
        index = 0;
    }
    QString fileName =
        index < files_.size() ? files_[index] : QString::fromLatin1(kDefaultSkinFile);
    fileName.replace(u'\\', u'/');
    // The name comes from a file: it must stay a file of the Skin folder.
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == u"..") {
        return false;
    }
    const QString skinDir = appPath_ + QStringLiteral("Skin");
    QFile file(skinDir + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Replacing $SKIN_DIR lets the sheet name images of the Skin folder by absolute path.
    QString sheet = QString::fromUtf8(file.readAll());
    sheet.replace(QStringLiteral("$SKIN_DIR"), skinDir);
    styleSheet_ = sheet;
    // index_ and styleSheet_ change only after the file was read. A failed select returns false
    // and keeps the previous skin and the saved index.
    index_ = index;
    ReadSkinSection(skinDir);
    // Without a QApplication the sheet is only kept in styleSheet_, but the index is still saved
    // and the signal still emitted.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Starting from basePalette_ drops a previous skin's link colour when the new skin names
        // none.
        QPalette palette = basePalette_;
        const QColor link = IniColor(skinDir, names_.value(index), QStringLiteral("Link"));
        if (link.isValid()) {
            palette.setColor(QPalette::Link, link);
            palette.setColor(QPalette::LinkVisited, link);
        }
        QApplication::setPalette(palette);
        app->setStyleSheet(styleSheet_);
    }
    IniFile config(appPath_ + QStringLiteral("Config.ini"));
    config.WriteInteger(QStringLiteral("Set"), QStringLiteral("SkinIndex"), index);
    config.Save();
    emit SkinChanged(index);
    return true;
}

void TSetSkin::SetSkinRole(QWidget* widget, const QString& role) {
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(kRoleProperty, role);
    // Property selectors are matched when a widget is polished; the widget's
    // own parts (a tab widget's tab bar) match rules naming it as ancestor.
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    // findChildren is recursive, so every descendant is re-polished, not only direct children.
    for (QWidget* part : widget->findChildren<QWidget*>()) {
        style->unpolish(part);
        style->polish(part);
    }
    widget->update();
}

void TSetSkin::ReadSkinSection(const QString& skinDir) {
    const QString name = names_.value(index_);
    // Absent keys give invalid colours and an empty pageStyle_, so each skin starts from nothing
    // rather than from the previous skin's values.
    pageBackground_ = IniColor(skinDir, name, QStringLiteral("PageBackground"));
    pageText_ = IniColor(skinDir, name, QStringLiteral("PageText"));
    pageStyle_.clear();
    if (name.isEmpty()) {
        return;
    }
    const IniFile list(skinDir + QStringLiteral("/Skin.ini"));
    const QString css = list.ReadString(name, QStringLiteral("PageStyle"), QString()).trimmed();
    if (css.isEmpty() || css.contains(u'/') || css.contains(u'\\') || css == u"..") {
        return;  // a file of the Skin folder only
    }
    QFile file(skinDir + u'/' + css);
    if (file.open(QIODevice::ReadOnly)) {
        pageStyle_ = QString::fromUtf8(file.readAll());
    }
}

// Ranges from 1 for equal luminance up to 21; black on white gives (1 + 0.05) / (0 + 0.05) = 21.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColor(const QColor& color, const QColor& background, const QColor& text) {
    // With no valid background there is nothing to check against, so the colour is returned
    // unchanged.
    if (!background.isValid() || ContrastRatio(color, background) >= kReadableContrast) {
        return color;
    }
    // Tries 1/8 to 7/8 of the way toward text; pure blue (0,0,255) toward black at step 4 gives
    // (0,0,127). If no mix reaches kReadableContrast, the text colour itself is returned.
    for (int step = 1; step < 8; ++step) {
        const double t = step / 8.0;
        const QColor mixed(static_cast<int>(color.red() + (text.red() - color.red()) * t),
                           static_cast<int>(color.green() + (text.green() - color.green()) * t),
                           static_cast<int>(color.blue() + (text.blue() - color.blue()) * t));
        if (ContrastRatio(mixed, background) >= kReadableContrast) {
            return mixed;
        }
    }
    return text;
}

TSetSkin* gSkin() {
    return gSkinObject;
}

void SetGlobalSkin(TSetSkin* skin) {
    gSkinObject = skin;
}

}  // namespace zov
