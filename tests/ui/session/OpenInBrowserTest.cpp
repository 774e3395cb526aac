// A web address the client cannot hand to a browser is shown to copy, not
// silently dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "UiTestSupport.h"
#include "session/PlainMessageBox.h"

namespace zov {
namespace {

TEST(OpenInBrowser, WithoutABrowserTheAddressIsShownToCopy) {
    // No browser can start: nothing on the path, no desktop's own opener.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray path = qgetenv("PATH");
    struct RestorePath {
        QByteArray value;
        ~RestorePath() { qputenv("PATH", value); }
    } restore{path};
    qputenv("PATH", empty.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DE");

    const QUrl url(QStringLiteral("http://127.0.0.1:8080/recharge?pay=10004,1001,x"));
    QString shown;
    Qt::TextInteractionFlags flags;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            flags = label->textInteractionFlags();
        box->accept();
    });
    OpenInBrowser(nullptr, url);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(kNoBrowserText))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(url.toString(QUrl::FullyEncoded))) << shown.toStdString();
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
}

}  // namespace
}  // namespace zov
