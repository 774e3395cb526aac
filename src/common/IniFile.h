#pragma once
// INI files of the installation (Config.ini, site.ini, UserLevel.ini,
// LoginInfo.dat, AVSet.ini, the per-user config files, Skin.ini).
//
// Semantics follow the Windows profile functions the files were made for:
// section and key names compare case-insensitively, the first matching
// section and key win, values are trimmed and lose one pair of enclosing
// quotes, a missing file, section or key yields the caller's default.
//
// Files are read as UTF-8 when their bytes are valid UTF-8, otherwise as GBK
// (code page 936). Writing changes only the lines it must: other sections,
// keys, comments (lines starting with ';' or '#'), blank lines, the line-end
// style and the file's encoding are kept. Save() replaces the file
// atomically (QSaveFile), so a crash never leaves a half-written file.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

class IniFile {
public:
    enum class Encoding { Utf8, Gbk };

    IniFile() = default;
    // Loads the file when it exists; a missing or unreadable file reads empty
    // and Save() creates it.
    explicit IniFile(const QString& path);

    // Returns false when the file does not exist or cannot be read; the
    // object is then empty but keeps the path for Save().
    bool Load(const QString& path);
    // Parses raw file bytes (detecting the encoding); the path is unchanged.
    void LoadFromBytes(std::string_view bytes);
    // Writes to the loaded path; creates missing parent folders. Returns
    // false when the file could not be written.
    bool Save() const;
    bool SaveAs(const QString& path);
    // The bytes Save() would write.
    std::string ToBytes() const;

    const QString& path() const { return path_; }
    // UTF-8 unless the file held non-ASCII text that is not valid UTF-8.
    Encoding encoding() const { return encoding_; }
    void setEncoding(Encoding encoding) { encoding_ = encoding; }
    // Files holding something private (a remembered password) are saved
    // readable and writable by their owner alone (0600).
    void setOwnerOnly(bool ownerOnly) { ownerOnly_ = ownerOnly; }

    // Reads.
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    // The value as GBK bytes (for wire texts and byte-counted fields).
    std::string ReadGbk(const QString& section, const QString& key,
                        std::string_view defaultGbk = {}) const;
    // Decimal or 0x-hexadecimal integer; the default when absent or not a
    // number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // "1"/"0" as the original writes them; also true/false, yes/no, on/off.
    // Any other value yields the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    // Key names of the section in file order (first spelling of each key).
    QStringList SectionKeys(const QString& section) const;
    // Section names in file order.
    QStringList Sections() const;

    // Writes (in memory until Save()).
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteGbk(const QString& section, const QString& key, std::string_view gbk);
    void WriteInteger(const QString& section, const QString& key, int value);
    // Writes "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

private:
    struct KeyLine {
        int line = -1;
        QString key;
        QString value;
    };
    // Index of the header line of the first matching section, or -1.
    int FindSection(const QString& section) const;
    // End of a section: index of the next section header or the line count.
    int SectionEnd(int headerLine) const;
    // The first matching key line of the section, line -1 when absent.
    KeyLine FindKey(const QString& section, const QString& key) const;
    static bool ParseKeyLine(const QString& line, QString* key, QString* value);
    static bool ParseSectionHeader(const QString& line, QString* name);

    QString path_;
    std::vector<QString> lines_;
    Encoding encoding_ = Encoding::Utf8;
    bool crlf_ = false;
    bool utf8Bom_ = false;
    bool ownerOnly_ = false;
};

}  // namespace zov
