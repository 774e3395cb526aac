/*
 * Builds a throwaway picture tree in a temporary directory that the chat tests point the composer
 * at, and loads its emotion list once on construction. Static helpers compute the zovres address
 * and the img markup expected for a picture, so tests can compare output against the same
 * encoding.
 */
#pragma once
// A small Picture folder for chat tests: default head, one level picture,
// loudspeaker and gift pictures, and a Face.xml with two good emotions and
// one whose grid bitmap is missing.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "chat/ChatComposer.h"
#include "chat/Emotion.h"

namespace zov::test {

// Three 32-character emotion codes. The composer tests also derive 31- and 33-character variants
// from kSmile.
inline const QString kSmile = QStringLiteral("0123456789abcdefABCDEF0123456789");
inline const QString kWave = QStringLiteral("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ1");
inline const QString kNoGrid = QStringLiteral("NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");

inline QByteArray TinyBmp() {
    // 14-byte file header + 40-byte info header of a 1x1 24-bit picture.
    QByteArray b(58, '\0');
    b[0] = 'B';
    b[1] = 'M';
    b[2] = 58;
    b[10] = 54;
    b[14] = 40;
    b[18] = 1;
    b[22] = 1;
    b[26] = 1;
    b[28] = 24;
    return b;
}

// Creates the parent folders first, since QFile does not create directories; the file is closed
// when f goes out of scope.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// %1, %2 and %3 are filled in one arg call, so kSmile and kNoGrid sit in the first group and kWave
// in fun_interest. File paths use a backslash separator, and the FACE nested inside OTHER names no
// files.
inline QByteArray FaceXml() {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<FACESETTING>\n"
               " <CUSTOMFACEGROUP name=\"默认\">\n"
               "  <FACE id=\"%1\" tip=\"微笑\"><FILEORG>g\\%1.gif</FILEORG>"
               "<FILEFIXED>g\\%1.bmp</FILEFIXED></FACE>\n"
               "  <FACE id=\"%3\" tip=\"没有小图\"><FILEORG>g\\%3.gif</FILEORG>"
               "<FILEFIXED>g\\missing.bmp</FILEFIXED></FACE>\n"
               "  <OTHER><FACE id=\"skipped\"/></OTHER>\n"
               " </CUSTOMFACEGROUP>\n"
               " <CUSTOMFACEGROUP name=\"fun_interest\">\n"
               "  <FACE id=\"%2\" tip=\"挥手\"><FILEORG>g\\%2.gif</FILEORG>"
               "<FILEFIXED>g\\%2.bmp</FILEFIXED></FACE>\n"
               " </CUSTOMFACEGROUP>\n"
               "</FACESETTING>\n")
        .arg(kSmile, kWave, kNoGrid)
        .toUtf8();
}

class PictureFolder {
public:
    // Load is given the temporary directory itself, with the Picture folder below it. Every file
    // must therefore exist before Load runs.
    PictureFolder() {
        root_ = dir_.path() + QStringLiteral("/Picture/");
        WriteFile(root_ + QStringLiteral("Resource/默认头像.bmp"), TinyBmp());
        WriteFile(root_ + QStringLiteral("Resource/vip.gif"), "GIF89a");
        WriteFile(root_ + QStringLiteral("Laba/laba_0.gif"), "GIF89a");
        WriteFile(root_ + QStringLiteral("Laba/laba_1.gif"), "GIF89a");
        WriteFile(root_ + QStringLiteral("Gift30/rose.gif"), "GIF89a");
        WriteFile(root_ + QStringLiteral("Gift30/0507_1.gif"), "GIF89a");
        WriteFile(root_ + QStringLiteral("style.css"), "body{}");
        for (const QString& code : {kSmile, kWave, kNoGrid}) {
            WriteFile(root_ + QStringLiteral("Face/g/") + code + QStringLiteral(".gif"), "GIF89a");
        }
        // kNoGrid gets a gif but no bmp, which matches its FILEFIXED entry naming a missing file.
        WriteFile(root_ + QStringLiteral("Face/g/") + kSmile + QStringLiteral(".bmp"), TinyBmp());
        WriteFile(root_ + QStringLiteral("Face/g/") + kWave + QStringLiteral(".bmp"), TinyBmp());
        WriteFile(root_ + QStringLiteral("Face/Face.xml"), FaceXml());
        emotion_.Load(dir_.path());
    }
    const QString& Root() const { return root_; }
    QString AppPath() const { return dir_.path(); }
    const TEmotion& Emotion() const { return emotion_; }
    // The address a picture below the folder gets in a pane.
    static QString Url(const QString& relative) {
        QString url = QStringLiteral("zovres:");
        for (const QString& s : relative.split(QLatin1Char('/'))) {
            url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(s));
        }
        return url;
    }
    static QString Img(const QString& relative) {
        return QStringLiteral("<img src=\"%1\">").arg(Url(relative));
    }
    // Uses an uppercase IMG tag and no style, the form expected for emotion pictures in chat
    // bodies.
    static QString EmotionImg(const QString& code) {
        return QStringLiteral("<IMG src=\"%1\">")
            .arg(Url(QStringLiteral("Face/g/") + code + QStringLiteral(".gif")));
    }

private:
    // Removed with its contents when the folder object is destroyed, so each fixture starts from
    // fresh files.
    QTemporaryDir dir_;
    QString root_;
    TEmotion emotion_;
};

}  // namespace zov::test
