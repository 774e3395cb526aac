/*
 * Tests the emotion catalogue built by the picture folder fixture. Groups load in file order,
 * faces without a FILEFIXED picture are dropped, and each remaining face maps a case-sensitive
 * code to a picture. Malformed catalogues, and paths that climb out of the Face folder, give no
 * faces. PicturesToCodes turns img tags back into {code} and drops pictures with unknown names.
 * ReplaceEmotions turns known {code} text into img tags and leaves unknown codes as text. The last
 * test checks the installed catalogue only when ZOV_APP_DIR is set.
 */
#include <gtest/gtest.h>

#include "ChatFixture.h"
#include "chat/Emotion.h"

namespace zov {
namespace {

using test::PictureFolder;

TEST(Emotion, LoadsGroupsInFileOrderAndDropsFacesWithoutAGridPicture) {
    PictureFolder pics;
    const TEmotion& e = pics.Emotion();
    ASSERT_EQ(e.Groups().size(), 2u);
    EXPECT_EQ(e.Groups()[0].name, QStringLiteral("默认"));
    ASSERT_EQ(e.Groups()[0].emotions.size(), 1u);  // the face without FILEFIXED is gone
    EXPECT_EQ(e.Groups()[0].emotions[0].tip, QStringLiteral("微笑"));
    // Group 1 starts at image 1 because group 0 kept one face, and ImageCount sums the kept faces
    // across both groups: 1 + 1 = 2.
    EXPECT_EQ(e.Groups()[1].firstImage, 1);
    EXPECT_EQ(e.ImageCount(), 2);
    EXPECT_TRUE(e.HasEmotion(test::kSmile));
    EXPECT_TRUE(e.HasEmotion(test::kWave));
    EXPECT_FALSE(e.HasEmotion(test::kNoGrid));
    EXPECT_FALSE(e.HasEmotion(test::kSmile.toLower()));  // case-sensitive
    TEmotionInfo info;
    EXPECT_TRUE(e.FindEmotion(test::kWave, &info));
    EXPECT_TRUE(
        info.picture.endsWith(QStringLiteral("Face/g/") + test::kWave + QStringLiteral(".gif")));
    // A failed lookup clears info, so the code is empty even though the previous lookup filled it.
    EXPECT_FALSE(e.FindEmotion(QStringLiteral("nope"), &info));
    EXPECT_TRUE(info.code.isEmpty());
    // "fun_interest" is left out of the picker, yet ReplaceEmotions still shows its faces, as the
    // last test shows.
    EXPECT_FALSE(TEmotion::IsOfferedGroup(QStringLiteral("fun_interest")));
    EXPECT_TRUE(TEmotion::IsOfferedGroup(QStringLiteral("默认")));
}

TEST(Emotion, BadCataloguesAreEmpty) {
    PictureFolder pics;
    const QString folder = pics.Root() + QStringLiteral("Face/");
    struct Case {
        const char* name;
        QByteArray xml;
    };
    const QByteArray good = test::FaceXml();
    // Every case must fail to load. The cases are a good catalogue minus its declaration line, a
    // root other than FACESETTING, a comment before the root, empty input, and non-XML bytes.
    const Case cases[] = {
        {"no declaration", good.mid(good.indexOf('\n') + 1)},
        {"wrong root",
         QByteArray("<?xml version=\"1.0\"?><FACES><CUSTOMFACEGROUP name=\"a\"/></FACES>")},
        {"comment before root", QByteArray("<?xml version=\"1.0\"?><!-- x --><FACESETTING/>")},
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x00\x01\xff<<<", 6)},
    };
    for (const auto& c : cases) {
        TEmotion e;
        EXPECT_FALSE(e.LoadFromXml(c.xml, folder)) << c.name;
        // A failed load leaves no groups behind.
        EXPECT_TRUE(e.Groups().empty()) << c.name;
    }
    TEmotion missing;
    EXPECT_FALSE(missing.Load(QStringLiteral("/nonexistent/place")));
}

TEST(Emotion, IdsAndTipsAreCut) {
    PictureFolder pics;
    const QString folder = pics.Root() + QStringLiteral("Face/");
    // The id has text after the code and the tip is 40 characters long. The load keeps only the
    // code prefix of the id and cuts the tip to 30 characters.
    const QByteArray xml = QStringLiteral(
                               "<?xml version=\"1.0\"?><FACESETTING><CUSTOMFACEGROUP name=\"a\">"
                               "<FACE id=\"%1EXTRA\" tip=\"%2\"><FILEFIXED>g/%1.bmp</FILEFIXED>"
                               "<FILEORG>g/%1.gif</FILEORG></FACE></CUSTOMFACEGROUP></FACESETTING>")
                               .arg(test::kSmile, QString(40, QLatin1Char('t')))
                               .toUtf8();
    TEmotion e;
    ASSERT_TRUE(e.LoadFromXml(xml, folder));
    EXPECT_EQ(e.Groups()[0].emotions[0].code, test::kSmile);
    EXPECT_EQ(e.Groups()[0].emotions[0].tip.size(), 30);
}

TEST(Emotion, CataloguePathsStayInsideTheFolder) {
    PictureFolder pics;
    // The FILEFIXED path climbs out of Face/ with backslash ".." steps, so the face is rejected.
    const QByteArray xml =
        QStringLiteral(
            "<?xml version=\"1.0\"?><FACESETTING><CUSTOMFACEGROUP name=\"a\">"
            "<FACE id=\"%1\" tip=\"t\"><FILEFIXED>..\\..\\Resource\\默认头像.bmp</FILEFIXED></FACE>"
            "</CUSTOMFACEGROUP></FACESETTING>")
            .arg(test::kSmile)
            .toUtf8();
    TEmotion e;
    e.LoadFromXml(xml, pics.Root() + QStringLiteral("Face/"));
    EXPECT_FALSE(e.HasEmotion(test::kSmile));
}

TEST(Emotion, PicturesBackToCodesDropForeignPictures) {
    PictureFolder pics;
    const TEmotion& e = pics.Emotion();
    const QString emotionTag = PictureFolder::EmotionImg(test::kSmile);
    struct Case {
        QString in;
        QString out;
    };
    // Repeated tags each become {code}. An img anywhere on disk whose base name is a known code
    // becomes that code. An IMG tag in upper case with an unknown name is still removed, as is a
    // Windows path. Plain text passes through unchanged.
    const Case cases[] = {
        {QStringLiteral("a") + emotionTag + QStringLiteral("b") + emotionTag,
         QStringLiteral("a{%1}b{%1}").arg(test::kSmile)},
        {QStringLiteral("<img src=\"file:///home/me/secret/%1.gif\">").arg(test::kWave),
         QStringLiteral("{%1}").arg(test::kWave)},
        {QStringLiteral("x<IMG src=\"file:///home/me/photo.png\">y"), QStringLiteral("xy")},
        {QStringLiteral("<img src=\"C:\\Users\\me\\a.bmp\">"), QString()},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e.PicturesToCodes(c.in), c.out) << c.in.toStdString();
    }
}

TEST(Emotion, ReplaceTurnsKnownCodesIntoPictures) {
    PictureFolder pics;
    const TEmotion& e = pics.Emotion();
    // kNoGrid has no face in the catalogue, so its braces stay as text, while both smiles become
    // img tags.
    const QString text = QStringLiteral("{%1}x{%2}{%1}").arg(test::kSmile, test::kNoGrid);
    EXPECT_EQ(e.ReplaceEmotions(text, pics.Root()),
              PictureFolder::EmotionImg(test::kSmile) + QStringLiteral("x{") + test::kNoGrid +
                  QStringLiteral("}") + PictureFolder::EmotionImg(test::kSmile));
    // The "_interest" group is not offered in the picker, but shows in chat.
    EXPECT_EQ(e.ReplaceEmotions(QStringLiteral("{%1}").arg(test::kWave), pics.Root()),
              PictureFolder::EmotionImg(test::kWave));
}

TEST(Emotion, ShippedCatalogueHasAnimatedEmotionsInSeveralGroups) {
    const QByteArray app = qgetenv("ZOV_APP_DIR");
    // Without the variable the test is skipped, so it runs only against a real installation.
    if (app.isEmpty()) {
        GTEST_SKIP() << "ZOV_APP_DIR not set";
    }
    TEmotion e(QString::fromLocal8Bit(app));
    int offered = 0;
    int total = 0;
    for (const auto& g : e.Groups()) {
        offered += TEmotion::IsOfferedGroup(g.name) ? 1 : 0;
        for (const auto& info : g.emotions) {
            ++total;
            // Each installed face needs a valid code, a picture whose base name equals the code,
            // and an existing file. The catalogue needs at least two offered groups and sixty
            // faces.
            EXPECT_TRUE(IsEmotionCode(info.code)) << info.code.toStdString();
            EXPECT_EQ(QFileInfo(info.picture).completeBaseName(), info.code);
            EXPECT_TRUE(QFileInfo(info.picture).isFile()) << info.picture.toStdString();
        }
    }
    EXPECT_GE(offered, 2);
    EXPECT_GE(total, 60);
}

}  // namespace
}  // namespace zov
