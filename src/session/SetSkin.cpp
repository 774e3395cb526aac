#include "session/SetSkin.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QWidget>

#include "common/IniFile.h"

namespace zov {
namespace {

TSetSkin* gSkinObject = nullptr;

const QString kSkinSection = QStringLiteral("Skin");

}  // namespace

TSetSkin::TSetSkin(QObject* owner, const QString& appPath) : QObject(owner), appPath_(appPath) {
    if (!appPath_.endsWith(u'/')) {
        appPath_ += u'/';
    }
    const IniFile list(appPath_ + QStringLiteral("Skin/Skin.ini"));
    const QString defaultFile = QString::fromLatin1(kDefaultSkinFile);
    for (const QString& name : list.SectionKeys(kSkinSection)) {
        names_.push_back(name);
        files_.push_back(list.ReadString(kSkinSection, name, defaultFile));
    }
    const IniFile config(appPath_ + QStringLiteral("Config.ini"));
    SelectSkin(config.ReadInteger(QStringLiteral("Set"), QStringLiteral("SkinIndex"), 0));
}

QString TSetSkin::SkinName(int index) const {
    return index >= 0 && index < names_.size() ? names_[index] : QString();
}

bool TSetSkin::SelectSkin(int index) {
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
    QString sheet = QString::fromUtf8(file.readAll());
    sheet.replace(QStringLiteral("$SKIN_DIR"), skinDir);
    styleSheet_ = sheet;
    index_ = index;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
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
    for (QWidget* part : widget->findChildren<QWidget*>()) {
        style->unpolish(part);
        style->polish(part);
    }
    widget->update();
}

TSetSkin* gSkin() {
    return gSkinObject;
}

void SetGlobalSkin(TSetSkin* skin) {
    gSkinObject = skin;
}

}  // namespace zov
