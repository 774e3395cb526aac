/*
 * Makes Chinese (China) the process-wide default locale, installs Qt's own catalogues for it, and
 * sets the window icon and desktop file name. A missing catalogue or icon is logged under the
 * zov.session.locale category and does not stop start-up.
 */
#include "session/AppLocale.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace zov {
namespace {

Q_LOGGING_CATEGORY(lcAppLocale, "zov.session.locale")

}  // namespace

bool LoadQtTranslations(QApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    // Each catalogue gets its own translator parented to the application, so an installed one
    // lives as long as the application, and a failed one is deleted at once. Only qtbase decides
    // the result: a missing qtwebengine catalogue still returns true.
    for (const char* catalogue : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"),
                             folder)) {
            QApplication::installTranslator(translator);
            base = base || QLatin1String(catalogue) == QLatin1String("qtbase");
        } else {
            qCInfo(lcAppLocale) << "no Chinese Qt translation" << catalogue << "in" << folder;
            delete translator;
        }
    }
    return base;
}

void SetApplicationIcon(QApplication& app, const QString& appPath) {
    const QString path = appPath + QStringLiteral("Picture/Resource/zovchat.png");
    if (QFile::exists(path)) {
        app.setWindowIcon(QIcon(path));
    } else {
        qCInfo(lcAppLocale) << "no application icon at" << path;
    }
    // The desktop file name is set whether or not the icon was found.
    app.setDesktopFileName(QStringLiteral("zovchat"));
}

}  // namespace zov
