/*
 * Reads the Face.xml catalogue into groups of emotions and a code index, and converts chat markup
 * between "{code}" tokens and picture tags. Load builds the folder path and passes the file's
 * bytes to LoadFromXml, which walks FACESETTING, CUSTOMFACEGROUP, FACE, FILEORG and FILEFIXED,
 * keeping only faces whose small picture passes LooksLikeBmp. Each kept face advances imageCount_,
 * and each group records the count it started at, so a face's picture-list index is its group's
 * firstImage plus its position. Find, HasEmotion and both conversion methods read only index_ and
 * groups_, which stay fixed until the next load.
 */
#include "chat/Emotion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "chat/ChatHtml.h"

namespace zov {

namespace {

// A relative file name of the catalogue as a path below the folder; empty
// when it tries to leave the folder.
QString CatalogueFile(const QString& folder, QString relative) {
    relative = relative.trimmed();
    // Backslashes become slashes so that Windows-style names split on one separator: "sub\a.bmp"
    // turns into "sub/a.bmp", while "../x.bmp" or "sub/../../x.bmp" holds a ".." part and yields
    // an empty path.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) ||
        relative.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        return {};
    }
    return folder + relative;
}

// Little-endian 32-bit read at byte offset `at`; the caller must have at least at + 4 bytes. The
// top byte is widened to quint32 before its 24-bit shift so that it never lands in the sign bit of
// an int.
quint32 ReadLe32(const QByteArray& b, int at) {
    return static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8) |
           (static_cast<quint8>(b[at + 2]) << 16) |
           (static_cast<quint32>(static_cast<quint8>(b[at + 3])) << 24);
}

}  // namespace

bool LooksLikeBmp(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = f.read(26);
    // 26 bytes cover the 14-byte file header, the info size at offset 14, and the width and height
    // fields at offsets 18 and 22.
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') {
        return false;
    }
    const quint32 infoSize = ReadLe32(head, 14);
    // An info header smaller than 12 bytes matches no bitmap layout.
    if (infoSize < 12) {
        return false;
    }
    const qint32 width = static_cast<qint32>(ReadLe32(head, 18));
    const qint32 height = static_cast<qint32>(ReadLe32(head, 22));
    // A negative height marks rows stored top-down, so only its magnitude is bounded, while width
    // must be positive; either side above 4096 is refused.
    return width > 0 && width <= 4096 && height != 0 && height >= -4096 && height <= 4096;
}

bool IsEmotionCode(const QString& code) {
    // Matches the bare code without braces; the braces belong to the pattern in ReplaceEmotions.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{32}$"));
    return re.match(code).hasMatch();
}

void TEmotion::Clear() {
    groups_.clear();
    index_.clear();
    imageCount_ = 0;
}

bool TEmotion::Load(const QString& appPath) {
    Clear();
    // folder_ ends with a slash so that CatalogueFile can append relative names directly.
    QString folder = QDir(appPath).filePath(QStringLiteral("Picture/Face"));
    folder_ = QDir::cleanPath(folder) + QLatin1Char('/');
    QFile f(folder_ + QStringLiteral("Face.xml"));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    return LoadFromXml(f.readAll(), folder_);
}

bool TEmotion::LoadFromXml(const QByteArray& xml, const QString& folder) {
    // Clearing first means a failed parse leaves an empty catalogue, not the one loaded before.
    Clear();
    folder_ = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QXmlStreamReader reader(xml);
    // The declaration must come first, then the root element directly.
    if (reader.readNext() != QXmlStreamReader::StartDocument ||
        reader.documentVersion().isEmpty()) {
        return false;
    }
    // Only whitespace text may stand between the declaration and the root; a comment, a processing
    // instruction or a root with another name ends the load with nothing.
    for (;;) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Characters && reader.isWhitespace()) {
            continue;
        }
        if (token != QXmlStreamReader::StartElement ||
            reader.name() != QLatin1String("FACESETTING")) {
            return false;
        }
        break;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("CUSTOMFACEGROUP")) {
            reader.skipCurrentElement();
            continue;
        }
        TEmotionGroup group;
        // This is taken before any face is added: a group starting at 10 that keeps three faces
        // owns picture indices 10, 11 and 12.
        group.firstImage = imageCount_;
        group.name = reader.attributes().value(QLatin1String("name")).toString();
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("FACE")) {
                reader.skipCurrentElement();
                continue;
            }
            TEmotionInfo info;
            info.code = reader.attributes().value(QLatin1String("id")).toString().left(32);
            info.tip = reader.attributes().value(QLatin1String("tip")).toString().left(30);
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("FILEORG")) {
                    info.picture = CatalogueFile(folder_, reader.readElementText());
                } else if (reader.name() == QLatin1String("FILEFIXED")) {
                    info.smallPicture = CatalogueFile(folder_, reader.readElementText());
                } else {
                    reader.skipCurrentElement();
                }
            }
            // Every kept emotion has exactly one small picture.
            if (info.smallPicture.isEmpty() || !LooksLikeBmp(info.smallPicture)) {
                continue;
            }
            const int position = static_cast<int>(group.emotions.size());
            // A repeated code keeps the group and position of its first appearance; the later face
            // still takes its own slot in the group and in the image count.
            if (!index_.contains(info.code)) {
                index_.insert(info.code, {static_cast<int>(groups_.size()), position});
            }
            group.emotions.push_back(std::move(info));
            ++imageCount_;
        }
        // Groups are kept even when none of their faces survived, so the group numbers stored in
        // index_ match positions in groups_.
        groups_.push_back(std::move(group));
    }
    // A damaged tail keeps what was read before it.
    return !groups_.empty();
}

// These pointers into groups_ stay valid until the next Load, LoadFromXml or Clear.
std::vector<const TEmotionInfo*> TEmotion::AllEmotions() const {
    std::vector<const TEmotionInfo*> all;
    for (const auto& g : groups_) {
        for (const auto& e : g.emotions) {
            all.push_back(&e);
        }
    }
    return all;
}

const TEmotionInfo* TEmotion::Find(const QString& code) const {
    // The returned pointer points into groups_ and is valid only until the catalogue is loaded
    // again.
    const auto it = index_.constFind(code);
    if (it == index_.constEnd()) {
        return nullptr;
    }
    return &groups_[static_cast<size_t>(it->first)].emotions[static_cast<size_t>(it->second)];
}

bool TEmotion::FindEmotion(const QString& code, TEmotionInfo* info) const {
    const TEmotionInfo* found = Find(code);
    // A null `info` makes this a plain existence test; on a miss, *info is reset to an empty
    // TEmotionInfo.
    if (info) {
        *info = found ? *found : TEmotionInfo{};
    }
    return found != nullptr;
}

QString TEmotion::ReplaceEmotions(const QString& html, const QString& resPath) const {
    return ReplaceEmotions(html,
                           [&resPath](const QString& path) { return PictureUrl(resPath, path); });
}

QString TEmotion::ReplaceEmotions(const QString& html,
                                  const std::function<QString(const QString&)>& pictureUrl) const {
    static const QRegularExpression re(QStringLiteral("\\{[A-Za-z0-9]{32}\\}"));
    // With no catalogue or no brace, nothing can match, so the input is returned untouched.
    if (index_.isEmpty() || !html.contains(QLatin1Char('{'))) {
        return html;
    }
    QHash<QString, QString> done;  // match -> replacement (empty: stays text)
    QString out;
    // `last` marks the end of the input already copied to out.
    qsizetype last = 0;
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString match = m.captured(0);
        auto known = done.constFind(match);
        // Each distinct token is looked up once per call; repeats reuse the cached replacement.
        if (known == done.constEnd()) {
            QString replacement;
            // mid(1, 32) drops the braces, so "{" + 32 characters + "}" gives the 32-character
            // code.
            if (const TEmotionInfo* info = Find(match.mid(1, 32))) {
                const QString url = pictureUrl(info->picture);
                // An empty address from the callback leaves the token as text, the same as an
                // unknown code.
                if (!url.isEmpty()) {
                    replacement = QStringLiteral("<IMG src=\"%1\">").arg(HtmlEscape(url));
                }
            }
            known = done.insert(match, replacement);
        }
        // Skipping without moving `last` leaves the token inside the next copied span, so it stays
        // as text.
        if (known->isEmpty()) {
            continue;
        }
        out += html.mid(last, m.capturedStart() - last);
        out += *known;
        last = m.capturedEnd();
    }
    // Copies the text after the last replaced token, or the whole input when nothing was replaced.
    out += html.mid(last);
    return out;
}

QString TEmotion::PicturesToCodes(const QString& html) const {
    static const QRegularExpression re(QStringLiteral("<IMG\\b[^>]*>"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("src\\s*=\\s*[\"']?([^\"' >]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        // The src value runs up to the first quote, space or '>'; a tag without src yields an
        // empty name.
        QString address = src.match(m.captured(0)).captured(1);
        // Slashes become backslashes so the file name is the last backslash-separated part for
        // both addresses and Windows paths: src="zovres:/Face/abc.gif" gives "abc.gif", and the
        // code tried is "abc".
        address.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString fileName = address.section(QLatin1Char('\\'), -1);
        // Only the part before the first dot is kept, so "abc.big.gif" also tries "abc".
        const QString name = fileName.section(QLatin1Char('.'), 0, 0);
        out += html.mid(last, m.capturedStart() - last);
        // The tag itself is never copied: a known code replaces it, and anything else leaves
        // nothing in its place.
        if (HasEmotion(name)) {
            out += QLatin1Char('{') + name + QLatin1Char('}');
        }
        last = m.capturedEnd();
    }
    out += html.mid(last);
    return out;
}

}  // namespace zov
