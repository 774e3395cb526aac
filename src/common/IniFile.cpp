/*
 * Keeps an INI file as a vector of its text lines, so every read scans those lines anew and every
 * write edits, inserts or erases single lines and leaves the rest as they were. Load and
 * LoadFromBytes decode the bytes, record the encoding, byte order mark and line-end style, and
 * split the text; ToBytes and Save put it back together in that same style. FindSection,
 * SectionEnd and FindKey find lines by parsing them on the fly with ParseSectionHeader and
 * ParseKeyLine, and every Read and Write method goes through them, so no line index is cached
 * between calls.
 */
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdint>

#include "common/Gbk.h"

namespace zov {
namespace {

// The UTF-8 byte order mark: when present it forces UTF-8 decoding, and ToBytes writes it back.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Called on text that is already trimmed, so indented comment lines count too.
bool IsComment(const QString& trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// Uses Qt's case folding, so non-ASCII letters in names also match case-insensitively.
bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes) {
    // Each step reads one encoded character. The lead byte gives the number of continuation bytes
    // and the top payload bits. The leads 0xC0, 0xC1 and those above 0xF4 fall to the reject
    // branch, because they can only start overlong or out-of-range forms.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the input. For example, a two-byte lead as
        // the final byte (i = size-1, extra = 1) gives i+1 >= size and is rejected.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six payload bits. For example, E4 B8 AD gives 0x4, then
            // 0x138, then 0x4E2D.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Two-byte forms need no range check, since a lead of 0xC2 or more already yields at least
        // 0x80. Three-byte forms must reach 0x800 and must not be surrogates; four-byte forms must
        // lie in 0x10000 to 0x10FFFF.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Enclosing quotes of a value are not part of it, as with the profile API.
QString Unquote(const QString& value) {
    // Only a matching pair is stripped: "abc' and a lone quote stay as they are, and a
    // two-character "" becomes empty.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) {
            return value.mid(1, value.size() - 2);
        }
    }
    return value;
}

}  // namespace

IniFile::IniFile(const QString& path) {
    Load(path);
}

// On failure the path is still kept, and loading no bytes clears the old lines and resets the
// state to UTF-8, LF line ends and no byte order mark, so a later Save creates the file.
bool IniFile::Load(const QString& path) {
    path_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LoadFromBytes({});
        return false;
    }
    const QByteArray data = file.readAll();
    LoadFromBytes(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    return true;
}

void IniFile::LoadFromBytes(std::string_view bytes) {
    lines_.clear();
    utf8Bom_ = bytes.starts_with(kUtf8Bom);
    if (utf8Bom_) {
        bytes.remove_prefix(kUtf8Bom.size());
    }
    QString text;
    // ASCII is tested first as the cheap case. Input that is not well-formed UTF-8 is read as GBK,
    // so GBK bytes that happen to form valid UTF-8 are read as UTF-8.
    if (utf8Bom_ || IsAscii(bytes) || IsValidUtf8(bytes)) {
        encoding_ = Encoding::Utf8;
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } else {
        encoding_ = Encoding::Gbk;
        text = GbkToUnicode(bytes);
    }
    // A single CRLF anywhere makes every line end in CRLF on output, so mixed line ends come out
    // uniform.
    crlf_ = text.contains(QStringLiteral("\r\n"));
    // An empty file has no lines, not one empty line.
    if (text.isEmpty()) {
        return;
    }
    // Splitting on LF and chopping one trailing CR handles both styles. For example, "a\r\nb\r\n"
    // splits into "a\r", "b\r" and "" and ends as the two lines a and b. A CR elsewhere in a line
    // stays.
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        lines_.push_back(std::move(line));
    }
    // A final line end leaves one empty entry that is not a line of its own.
    if (text.endsWith(u'\n')) {
        lines_.pop_back();
    }
}

std::string IniFile::ToBytes() const {
    QString text;
    // Every line, the last one included, gets a line end, so a file that had no final line end
    // gains one when saved.
    const QString eol = crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n");
    for (const QString& line : lines_) {
        text += line;
        text += eol;
    }
    std::string out;
    // GBK output never carries the byte order mark, even after setEncoding switched a file that
    // had one.
    if (encoding_ == Encoding::Gbk) {
        out = UnicodeToGbk(text);
    } else {
        if (utf8Bom_) {
            out = kUtf8Bom;
        }
        const QByteArray utf8 = text.toUtf8();
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    return out;
}

bool IniFile::Save() const {
    // An object that was never given a path does not write.
    if (path_.isEmpty()) {
        return false;
    }
    const QFileInfo info(path_);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit. Each failure
    // path calls cancelWriting, which leaves the existing file as it was.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // If the owner-only permissions cannot be set, the save is abandoned rather than written with
    // wider access.
    if (ownerOnly_ && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const std::string bytes = ToBytes();
    // A short write counts as a failure.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IniFile::SaveAs(const QString& path) {
    path_ = path;
    return Save();
}

// Text after the first ']' is ignored, so "[Main] ; note" names Main, and "[]" gives an empty
// name. A line with no ']' is not a header, so it stays part of the section before it.
bool IniFile::ParseSectionHeader(const QString& line, QString* name) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'[')) {
        return false;
    }
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0) {
        return false;
    }
    *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

// Blank lines, comments and lines starting with '[' are never keys, and eq <= 0 rejects lines with
// no '=' or starting with one. Only the first '=' splits: "a = b=c" gives key a and value b=c. A
// trailing "; note" stays part of the value.
bool IniFile::ParseKeyLine(const QString& line, QString* key, QString* value) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || IsComment(trimmed) || trimmed.startsWith(u'[')) {
        return false;
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0) {
        return false;
    }
    *key = trimmed.left(eq).trimmed();
    *value = Unquote(trimmed.mid(eq + 1).trimmed());
    return !key->isEmpty();
}

// The first matching header wins, so key lookups never see a later duplicate of the same section.
int IniFile::FindSection(const QString& section) const {
    const QString wanted = section.trimmed();
    QString name;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (ParseSectionHeader(lines_[i], &name) && SameName(name, wanted)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int IniFile::SectionEnd(int headerLine) const {
    QString name;
    // headerLine must be a valid index from FindSection.
    for (std::size_t i = static_cast<std::size_t>(headerLine) + 1; i < lines_.size(); ++i) {
        if (ParseSectionHeader(lines_[i], &name)) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(lines_.size());
}

IniFile::KeyLine IniFile::FindKey(const QString& section, const QString& key) const {
    KeyLine found;
    const int header = FindSection(section);
    if (header < 0) {
        return found;
    }
    const QString wanted = key.trimmed();
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        QString k;
        QString v;
        if (ParseKeyLine(lines_[static_cast<std::size_t>(i)], &k, &v) && SameName(k, wanted)) {
            found.line = i;
            // Keeps the file's own spelling of the key; WriteString reuses it, so a rewrite keeps
            // the original case.
            found.key = k;
            found.value = v;
            return found;
        }
    }
    return found;
}

bool IniFile::SectionExists(const QString& section) const {
    return FindSection(section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(section, key).line >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    const KeyLine found = FindKey(section, key);
    return found.line >= 0 ? found.value : defaultValue;
}

std::string IniFile::ReadGbk(const QString& section, const QString& key,
                             std::string_view defaultGbk) const {
    const KeyLine found = FindKey(section, key);
    // The value is re-encoded to GBK through Unicode, whatever the file's encoding; the default is
    // returned as given, with no conversion.
    return found.line >= 0 ? UnicodeToGbk(found.value) : std::string(defaultGbk);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const KeyLine found = FindKey(section, key);
    if (found.line < 0) {
        return defaultValue;
    }
    bool ok = false;
    const QString& text = found.value;
    int value = 0;
    // The prefix alone picks the base: "0x1F" gives 31, "$ff" gives 255, and "12abc" or a value
    // out of int range gives the default.
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        value = text.mid(2).toInt(&ok, 16);
    } else if (text.startsWith(u'$')) {  // Delphi's hexadecimal prefix
        value = text.mid(1).toInt(&ok, 16);
    } else {
        value = text.toInt(&ok, 10);
    }
    return ok ? value : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const KeyLine found = FindKey(section, key);
    if (found.line < 0) {
        return defaultValue;
    }
    // The value is lowercased first, so "TRUE" and "On" also match. Any other integer is true when
    // nonzero ("2" gives true), and other text such as "maybe" gives the default.
    const QString v = found.value.toLower();
    if (v == u"1" || v == u"true" || v == u"yes" || v == u"on") {
        return true;
    }
    if (v == u"0" || v == u"false" || v == u"no" || v == u"off") {
        return false;
    }
    bool ok = false;
    const int number = v.toInt(&ok);
    return ok ? number != 0 : defaultValue;
}

QStringList IniFile::SectionKeys(const QString& section) const {
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0) {
        return keys;
    }
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        QString k;
        QString v;
        if (ParseKeyLine(lines_[static_cast<std::size_t>(i)], &k, &v) &&
            !keys.contains(k, Qt::CaseInsensitive)) {
            keys.push_back(k);
        }
    }
    return keys;
}

QStringList IniFile::Sections() const {
    QStringList sections;
    QString name;
    for (const QString& line : lines_) {
        // name is read only after ParseSectionHeader returns true, which is when it has just been
        // written.
        if (ParseSectionHeader(line, &name) && !sections.contains(name, Qt::CaseInsensitive)) {
            sections.push_back(name);
        }
    }
    return sections;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString cleanKey = key.trimmed();
    // A line end inside a value would break the file's structure.
    QString cleanValue = value;
    // Line ends inside the value become spaces, so "a\r\nb" is stored as "a  b".
    cleanValue.replace(u'\r', u' ').replace(u'\n', u' ');
    const KeyLine found = FindKey(section, cleanKey);
    if (found.line >= 0) {
        // The whole line is rewritten, so any indentation and spacing around '=' the old line had
        // is lost.
        lines_[static_cast<std::size_t>(found.line)] = found.key + u'=' + cleanValue;
        return;
    }
    const QString newLine = cleanKey + u'=' + cleanValue;
    int header = FindSection(section);
    if (header < 0) {
        // A new section goes at the end of the file. One blank line goes before it, unless the
        // file is empty or already ends in a blank line.
        if (!lines_.empty() && !lines_.back().trimmed().isEmpty()) {
            lines_.emplace_back();
        }
        lines_.push_back(u'[' + section.trimmed() + u']');
        lines_.push_back(newLine);
        return;
    }
    // After the last non-blank line of the section, so blank separators and
    // the next section stay where they are.
    int insertAt = header + 1;
    const int end = SectionEnd(header);
    // For example, with the header at 2, keys at 3 and 4, a blank line at 5 and the next header at
    // 6, insertAt becomes 5, so the key goes before the blank line. In an empty section it goes
    // right after the header.
    for (int i = header + 1; i < end; ++i) {
        if (!lines_[static_cast<std::size_t>(i)].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    lines_.insert(lines_.begin() + insertAt, newLine);
}

void IniFile::WriteGbk(const QString& section, const QString& key, std::string_view gbk) {
    // The value is stored as Unicode; ToBytes encodes it again in the file's encoding.
    WriteString(section, key, GbkToUnicode(gbk));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
    const KeyLine found = FindKey(section, key);
    if (found.line >= 0) {
        // Only the first matching line is removed; a later duplicate of the key then becomes the
        // value that reads return.
        lines_.erase(lines_.begin() + found.line);
    }
}

void IniFile::EraseSection(const QString& section) {
    const int header = FindSection(section);
    if (header < 0) {
        return;
    }
    // Removes the header and every line up to the next header, comments and blank lines included,
    // and only for the first matching section.
    lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
}

}  // namespace zov
