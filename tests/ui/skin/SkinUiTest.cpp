// Every shipped skin themes what it shows so that text reads: the login box's
// links, the font dialog's colour code, the input editor, the chat panes and
// the hall window's frame. Contrast is measured on what is drawn (pixels of
// the real widgets and pages) and, in the panes, on the computed styles.
// Screenshots land in <build>/tests/skin-artifacts/.

#include <gtest/gtest.h>

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "UiTestSupport.h"
#include "chat/Emotion.h"
#include "chat/WebChat.h"
#include "chat/WebEdit.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/LoginForm.h"
#include "session/PasswordVault.h"
#include "session/SetSkin.h"

namespace zov {
namespace {

// Minimum contrast ratio that every measured text must reach under each skin.
constexpr double kReadable = 4.5;
// Subfolder name under which SaveArtifact stores the screenshots.
const QString kArtifacts = QStringLiteral("skin");

// The contrast between an image's most common colour (its background) and
// the pixel farthest from it (the ink of its text).
double InkContrast(const QImage& picture, QColor* background = nullptr) {
    // Converting to RGB32 makes every pixel an opaque QRgb, so equal colours share one key
    // whatever the source format. The most frequent colour counts as background, with ties going
    // to whichever the hash visits first. The result is the largest ratio of any colour against
    // that background. best starts at 1.0, a colour's ratio with itself, so a single-colour image
    // returns 1.0, and an empty one returns 1.0 with black as background. Grey anti-aliasing
    // pixels cannot lower the result.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, ContrastRatio(QColor(it.key()), QColor(common)));
    }
    if (background != nullptr) {
        *background = QColor(common);
    }
    return best;
}

// Parses a computed CSS colour such as "rgb(64, 16, 16)" or "rgba(0, 0, 0, 0.5)". The wrappers and
// ')' are removed, the rest is split at commas, and the first three parts are read as red, green
// and blue; any alpha is ignored. Fewer than three parts give an invalid QColor. The copy is
// needed because remove() changes the string it is called on.
QColor CssColor(const QString& css) {
    const QStringList parts = QString(css)
                                  .remove(QStringLiteral("rgba("))
                                  .remove(QStringLiteral("rgb("))
                                  .remove(u')')
                                  .split(u',');
    return parts.size() >= 3 ? QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                                      parts[2].trimmed().toInt())
                             : QColor();
}

// Parameterised by a skin name given in UTF-8. SetUp installs skins, pictures and Config.ini,
// clears the shared user, makes the skin the global one and selects it by name. TearDown undoes
// all three global changes (skin pointer, style sheet, palette), so the next skin starts from
// defaults.
class SkinUi : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(install_.ok());
        config_.AppPath = install_.Path();
        config_.HallServers = {};
        MyUser() = {};
        skin_ = std::make_unique<TSetSkin>(nullptr, install_.Path());
        SetGlobalSkin(skin_.get());
        int index = -1;
        // The scan keeps the last match. An index still at -1 afterwards means no skin has this
        // name, and the assert reports the parameter.
        for (int i = 0; i < skin_->SkinCount(); ++i) {
            if (skin_->SkinName(i) == Skin()) {
                index = i;
            }
        }
        ASSERT_GE(index, 0) << GetParam();
        ASSERT_TRUE(skin_->SelectSkin(index));
    }
    void TearDown() override {
        SetGlobalSkin(nullptr);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
    QString Shot(const char* what) const {
        // Names the file "<skin>-<what>.png", so the shots of both skins sit side by side.
        return QStringLiteral("%1-%2.png").arg(Skin(), QString::fromUtf8(what));
    }
    QString Skin() const { return QString::fromUtf8(GetParam()); }
    QString PictureDir() const { return install_.Path() + QStringLiteral("Picture/"); }

    uitest::TestInstallation install_{
        {QStringLiteral("Skin"), QStringLiteral("Picture"), QStringLiteral("Config.ini")}};
    TzovChatCFG config_;
    PasswordVault vault_{config_};
    std::unique_ptr<TSetSkin> skin_;
};

TEST_P(SkinUi, LoginBoxLinksRead) {
    TfrmLogin login(config_, MyUser(), vault_);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    // Both links are measured on their grabbed pixels after the window is exposed, so the skin's
    // real colours are what count.
    for (QLabel* link : {login.llbRegister, login.LabDelUser}) {
        SCOPED_TRACE(link->text().toStdString());
        EXPECT_GE(InkContrast(link->grab().toImage()), kReadable);
    }
    uitest::SaveArtifact(login, kArtifacts, Shot("login"));
}

TEST_P(SkinUi, InputEditorTextReadsWhateverColourWasChosen) {
    TEmotion emotion(install_.Path());
    // The chosen colours include black, near-black, white and pure blue, and all must read on the
    // skin's editor background. FontColor must still return the chosen value, so only what is
    // drawn may change.
    for (const unsigned chosen : {0x000000u, 0x202020u, 0xFFFFFFu, 0x0000FFu}) {
        SCOPED_TRACE(chosen);
        TzovWebEdit editor(&emotion);
        editor.resize(300, 60);
        editor.setFontColor(chosen);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        editor.insertPlainText(QStringLiteral("晚上好 hello"));
        // A visible caret could be the pixel farthest from the background and hide unreadable
        // text, so it is made zero-width.
        editor.setCursorWidth(0);  // the cursor is no text
        QTest::qWait(50);
        EXPECT_GE(InkContrast(editor.viewport()->grab().toImage()), kReadable);
        // What is sent keeps the colour the user chose.
        EXPECT_EQ(editor.FontColor(), chosen);
        if (chosen == 0) {
            uitest::SaveArtifact(editor, kArtifacts, Shot("editor"));
        }
    }
}

TEST_P(SkinUi, FontDialogColourCodeReadsOnItsColour) {
    TEmotion emotion(install_.Path());
    for (const unsigned chosen : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FFFFu, 0x808080u}) {
        SCOPED_TRACE(chosen);
        TzovWebEdit editor(&emotion);
        editor.setFontColor(chosen);
        double contrast = 0;
        QString code;
        // ChooseFont runs a modal dialog and returns only when it closes, so this check is queued
        // first and runs inside the dialog's loop. It waits up to 5 s for a visible modal QDialog,
        // measures the button whose text starts with '#', and rejects the dialog so ChooseFont
        // returns. If no dialog appears, code stays empty and the checks after ChooseFont fail.
        // The editor serves as context, so the timer is dropped if the editor goes first.
        QTimer::singleShot(0, &editor, [&] {
            QDialog* dialog = nullptr;
            uitest::WaitFor(
                [&] {
                    dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    return dialog != nullptr && dialog->isVisible();
                },
                5000);
            if (dialog == nullptr) {
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text().startsWith(u'#')) {
                    code = button->text();
                    contrast = InkContrast(button->grab().toImage());
                }
            }
            if (chosen == 0) {
                uitest::SaveArtifact(*dialog, kArtifacts, Shot("font-dialog"));
            }
            dialog->reject();
        });
        editor.ChooseFont();
        EXPECT_FALSE(code.isEmpty());
        EXPECT_GE(contrast, kReadable) << code.toStdString();
    }
}

TEST_P(SkinUi, ChatPaneTextReadsOnTheSkinsBackground) {
    TEmotion emotion(install_.Path());
    // The pane loads the install's style.css over a white background, then shows two chats, a
    // system line and an entry. Waiting for the last entered name ensures the earlier lines are in
    // the page before any styles are read.
    TzovWebChat pane(PictureDir(), &emotion);
    pane.resize(600, 300);
    pane.setCssFile(PictureDir() + QStringLiteral("style.css"));
    pane.setBgcolor(QStringLiteral("FFFFFF"));  // what UserLevel.ini's [BGCOLOR] gives
    pane.setUserID(1000);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(uitest::WaitFor([&] { return pane.IsLoaded(); }));
    // A sender's black words, a dark blue one, and the panes' own kinds.
    pane.ShowChat(55, QStringLiteral("小明"), {}, {}, QStringLiteral("12:00"),
                  QStringLiteral("黑色的字"), 0, 0x000000, 12, QStringLiteral("宋体"), false,
                  QStringLiteral("大家"), 0);
    // 0x401010 is dark blue when read in Windows colour order, with blue in the high byte.
    pane.ShowChat(56, QStringLiteral("小红"), {}, {}, QStringLiteral("12:01"),
                  QStringLiteral("深蓝的字"), 0, 0x401010, 12, QStringLiteral("宋体"), false,
                  QStringLiteral("大家"), 0);
    pane.ShowSystemText(0, QStringLiteral("系统消息"));
    pane.ShowUserEnter(57, QStringLiteral("小刚"));
    ASSERT_TRUE(uitest::WaitForPageText(&pane, QStringLiteral("小刚")));

    // Computed styles: every element that holds text against the body.
    const QVariant styles = uitest::EvalScript(
        &pane,
        QStringLiteral("(function(){var out=[],bg=getComputedStyle(document.body).backgroundColor;"
                       "var all=document.body.querySelectorAll('*');for(var i=0;i<all.length;i++){"
                       "var e=all[i],own='';for(var n=e.firstChild;n;n=n.nextSibling)"
                       "if(n.nodeType==3)own+=n.data;if(!own.trim())continue;"
                       "out.push([own.trim(),getComputedStyle(e).color,bg]);}"
                       "return JSON.stringify(out);})()"));
    // For every element with its own non-blank text, the script returns the text, its computed
    // colour and the body's background, as JSON. At least the four shown lines are expected. Each
    // colour is checked against the body background, not against any nearer background.
    const QJsonArray rows = QJsonDocument::fromJson(styles.toString().toUtf8()).array();
    ASSERT_GE(rows.size(), 4);
    for (const auto& row : rows) {
        const QJsonArray r = row.toArray();
        EXPECT_GE(ContrastRatio(CssColor(r[1].toString()), CssColor(r[2].toString())), kReadable)
            << r[0].toString().toStdString() << ' ' << r[1].toString().toStdString() << " on "
            << r[2].toString().toStdString();
    }

    // Pixels: the black words as drawn, and the pane's background.
    const QVariant rect = uitest::EvalScript(
        &pane,
        QStringLiteral("(function(){var e=document.querySelector('.part6');"
                       "var r=e.getBoundingClientRect();"
                       "return [r.left,r.top,r.width,r.height].map(Math.round).join(',');})()"));
    // The first .part6 element's box, rounded to whole pixels, is taken as the black words. The
    // 200 ms wait lets the page finish painting before the grab is cropped to that box.
    const QStringList box = rect.toString().split(u',');
    ASSERT_EQ(box.size(), 4);
    QTest::qWait(200);
    const QImage shown = pane.grab().toImage();
    const QRect words(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
    EXPECT_GE(InkContrast(shown.copy(words)), kReadable);
    // A point 20 px in from the right and 5 px up from the bottom stands for the pane's
    // background. It is compared only when the skin defines a page background.
    const QColor corner = shown.pixelColor(shown.width() - 20, shown.height() - 5);
    if (skin_->PageBackground().isValid()) {
        EXPECT_EQ(corner.name(), skin_->PageBackground().name());
    }
    uitest::SaveArtifact(pane, kArtifacts, Shot("chat-pane"));
}

TEST_P(SkinUi, HallFrameAndStatusRead) {
    TfrmRoomHall hall(config_, MyUser(), vault_);
    hall.ShowMessage = [](const QString&, const QString&) {};
    hall.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hall));
    QTest::qWait(300);
    const QImage shown = hall.grab().toImage();
    // The status panel's rectangle is mapped into the window's coordinates and then shrunk by 2 px
    // on each side to leave out its border.
    const QRect status(hall.PnlLogin->mapTo(&hall, QPoint(0, 0)), hall.PnlLogin->size());
    EXPECT_GE(InkContrast(shown.copy(status.adjusted(2, 2, -2, -2))), kReadable);
    if (skin_->PageBackground().isValid()) {
        // The frame's point (10,10) must show the skin's page background when one is set.
        const QPoint inFrame = hall.wbHall->mapTo(&hall, QPoint(10, 10));
        EXPECT_EQ(shown.pixelColor(inFrame).name(), skin_->PageBackground().name());
    }
    uitest::SaveArtifact(hall, kArtifacts, Shot("hall"));
    // ForceClose is set before close(), which otherwise asks for confirmation first.
    hall.Rooms().ForceClose = true;
    hall.close();
}

// The two shipped skins are given by name. The generator turns them into ASCII test names, classic
// for index 0 and night for any other, because googletest names hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ShippedSkins, SkinUi, ::testing::Values("经典蓝", "夜色"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "classic" : "night");
                         });

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true, .globals = true});
}
