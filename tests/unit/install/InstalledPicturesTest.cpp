// Every picture the client opens by a fixed name from its installation folder
// is there, is read by Qt's image readers, has the size its loader lays out,
// and keeps its surroundings see-through the way its loader expects: fuchsia
// at the corner for strips and badges the client keys out, an alpha channel
// for pictures the client shows as they are. A missing or broken file would
// otherwise only show as an empty button or a fuchsia box.

#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cctype>
#include <ostream>
#include <string>

namespace {

enum class See { Opaque, Keyed, Alpha };

struct Picture {
    const char* path;  // relative to the installation folder, UTF-8
    int width;
    int height;
    See see;
};

// Grouped by the window that loads them.
const Picture kPictures[] = {
    // Login box banner, the registration dialog's 16x16 head strip.
    {"Picture/Resource/HallLogin.bmp", 347, 72, See::Opaque},
    {"Picture/ImgsHead16.bmp", 640, 16, See::Opaque},
    {"Picture/Resource/zovchat.png", 256, 256, See::Alpha},
    // Hall and room tool bars: the 18x18 picture list and the recharge glyph.
    {"Picture/zovControl/0.png", 18, 18, See::Alpha},
    {"Picture/zovControl/1.png", 18, 18, See::Alpha},
    {"Picture/zovControl/2.png", 18, 18, See::Alpha},
    {"Picture/Resource/chongzhi.bmp", 18, 18, See::Alpha},
    // User trees: microphone and head strips, badges, silenced mark, search.
    {"Picture/Resource/ImgsMicType.bmp", 8 * 16, 16, See::Keyed},
    {"Picture/Resource/ImgsHead32.bmp", 1280, 32, See::Keyed},
    {"Picture/Resource/ForbidChat.bmp", 10, 10, See::Keyed},
    {"Picture/Resource/Search.png", 16, 16, See::Alpha},
    {"Picture/Resource/mgr20.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/mgr6.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/mgr2.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/mgr1.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/mgr3.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/游客.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/注册用户.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/会员.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/白银会员.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/黄金会员.bmp", 16, 16, See::Keyed},
    {"Picture/Resource/管理员.bmp", 16, 16, See::Keyed},
    // Chat panes: tool strip, default head, loudspeaker marks, gift, the
    // welcome lines' level pictures.
    {"Picture/Resource/ImgsChatMng.bmp", 12 * 18, 18, See::Keyed},
    {"Picture/Resource/默认头像.bmp", 16, 16, See::Opaque},
    {"Picture/Laba/laba_0.gif", 18, 18, See::Alpha},
    {"Picture/Laba/laba_1.gif", 22, 22, See::Alpha},
    {"Picture/Gift30/0507_1.gif", 30, 30, See::Alpha},
    {"Picture/Rate/游客.gif", 16, 16, See::Opaque},
    {"Picture/Rate/注册用户.gif", 16, 16, See::Opaque},
    {"Picture/Rate/会员.gif", 16, 16, See::Opaque},
    {"Picture/Rate/白银会员.gif", 16, 16, See::Opaque},
    {"Picture/Rate/黄金会员.gif", 16, 16, See::Opaque},
    {"Picture/Rate/管理员.gif", 16, 16, See::Opaque},
    // Room control bar: microphone menu strip, volume and send-audio pictures.
    {"Picture/Resource/ImgsUserMng.bmp", 6 * 16, 16, See::Keyed},
    {"Picture/zovControl/RecVolume.bmp", 20, 20, See::Keyed},
    {"Picture/zovControl/Audio0.bmp", 20, 20, See::Keyed},
    {"Picture/zovControl/Audio1.bmp", 20, 20, See::Keyed},
    {"Picture/zovControl/tiaojieyinliang.bmp", 20, 20, See::Keyed},
    {"Picture/zovControl/quxiaoyinliang.bmp", 20, 20, See::Keyed},
    // Audio/video panels: the switched-off video area and the bar's icons.
    {"Picture/Resource/VideoBack.bmp", 176, 144, See::Opaque},
    {"Picture/Resource/VideoRecv/0.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/1.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/2.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/4.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/5.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/6.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/7.ico", 18, 18, See::Alpha},
    {"Picture/Resource/VideoRecv/12.ico", 18, 18, See::Alpha},
    // Skin style sheets' images.
    {"Skin/classic-blue/check.png", 12, 12, See::Alpha},
    {"Skin/classic-blue/radio.png", 12, 12, See::Alpha},
    {"Skin/classic-blue/arrow-down.png", 10, 10, See::Alpha},
    {"Skin/night/check.png", 12, 12, See::Alpha},
    {"Skin/night/radio.png", 12, 12, See::Alpha},
    {"Skin/night/arrow-down.png", 10, 10, See::Alpha},
};

void PrintTo(const Picture& picture, std::ostream* os) {
    *os << picture.path;
}

QString AppDir() {
    const QByteArray fromEnv = qgetenv("ZOV_APP_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(ZOV_BUILT_APP_DIR) : QString::fromLocal8Bit(fromEnv);
}

class InstalledPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(InstalledPicture, ExistsLoadsAtItsSizeAndKeepsItsSurroundingsSeeThrough) {
    const Picture& want = GetParam();
    const QString path = AppDir() + QLatin1Char('/') + QString::fromUtf8(want.path);
    ASSERT_TRUE(QFileInfo(path).isFile()) << "missing";

    QImageReader reader(path);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.width(), want.width);
    EXPECT_EQ(image.height(), want.height);

    const QColor corner = image.pixelColor(0, 0);
    switch (want.see) {
        case See::Opaque:
            EXPECT_EQ(corner.alpha(), 255);
            break;
        case See::Keyed:
            EXPECT_EQ(corner.rgb(), QColor(255, 0, 255).rgb()) << "the corner is the key colour";
            EXPECT_EQ(corner.alpha(), 255);
            break;
        case See::Alpha:
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_EQ(corner.alpha(), 0) << "the corner is see-through";
            break;
    }
}

std::string CaseName(const ::testing::TestParamInfo<Picture>& info) {
    // gtest names allow only ASCII letters, digits and '_': keep the ASCII
    // parts of the path and number the case for uniqueness.
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.path; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x80 && std::isalnum(u)) {
            name += *c;
        } else if (name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Installation, InstalledPicture, ::testing::ValuesIn(kPictures), CaseName);

}  // namespace
