/*
 * Tests IniFile, which reads with profile rules. Sections and keys match case-insensitively and
 * the first matching section wins. Lines starting with ; or # are comments. Values are trimmed
 * with their quotes stripped, and integers and booleans are read the way Delphi writes them.
 * Writes edit a line in place, append a new key at the end of its section, and append a new
 * section at the end of the file. The file keeps its line endings and its encoding, either GBK or
 * UTF-8 with a BOM. ReadAll and WriteAll move raw bytes so the encoding checks compare exact
 * bytes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/Gbk.h"
#include "common/IniFile.h"

namespace zov {
namespace {

std::string ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void WriteAll(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// kSample mixes comments, a padded value, a quoted value, a '#' inside a value, a bad integer, and
// a second section that differs only in case.
const std::string kSample =
    "; top comment\r\n"
    "[ServerHall]\r\n"
    "PortHall = 23456 \r\n"
    "# another comment\r\n"
    "Title=\"quoted value\"\r\n"
    "Url=http://h/x?a=1#frag\r\n"
    "\r\n"
    "[Set]\r\n"
    "SkinIndex=2\r\n"
    "Flag=true\r\n"
    "Hex=0x1F\r\n"
    "Bad=12abc\r\n"
    "\r\n"
    "[serverhall]\r\n"
    "PortHall=1\r\n";

TEST(IniFile, ReadsWithProfileSemantics) {
    IniFile ini;
    ini.LoadFromBytes(kSample);
    EXPECT_EQ(ini.ReadInteger("ServerHall", "PortHall", 0), 23456);
    // The later "[serverhall]" is ignored by reads, and Sections lists the name once.
    EXPECT_EQ(ini.ReadInteger("SERVERHALL", "porthall", 0), 23456);  // first section wins
    EXPECT_EQ(ini.ReadString("ServerHall", "Title"), "quoted value");
    // A '#' after other text stays part of the value. Only at the start of a line does it begin a
    // comment.
    EXPECT_EQ(ini.ReadString("ServerHall", "Url"), "http://h/x?a=1#frag");
    EXPECT_EQ(ini.ReadString("ServerHall", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Nowhere", "PortHall", "dflt"), "dflt");
    // "0x1F" reads as 31. "12abc" does not parse as a whole, so the default 7 is returned.
    EXPECT_EQ(ini.ReadInteger("Set", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Set", "Bad", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Set", "Flag", false));
    EXPECT_FALSE(ini.SectionExists("top comment"));
    EXPECT_EQ(ini.SectionKeys("ServerHall"), QStringList({"PortHall", "Title", "Url"}));
    EXPECT_EQ(ini.Sections(), QStringList({"ServerHall", "Set"}));
}

TEST(IniFile, ReadsBooleansAsDelphiWritesThem) {
    // "1", "0" and true or false in any case are read as such, and other numbers read as true. A
    // non-numeric word returns the default, and an empty value with a default of true stays true.
    const struct {
        const char* value;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"1", false, true}, {"0", true, false},    {"true", false, true},   {"False", true, false},
        {"2", false, true}, {"maybe", true, true}, {"maybe", false, false}, {"", true, true},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.LoadFromBytes(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.ReadBool("S", "K", c.defaultValue), c.expected) << c.value;
    }
}

TEST(IniFile, WritingKeepsCommentsOtherKeysLineEndsAndOrder) {
    IniFile ini;
    ini.LoadFromBytes(kSample);
    // The existing key matches case-insensitively but keeps its spelling "SkinIndex". The new
    // boolean is written as 1 after the section's last key, before the blank line. The new section
    // follows a blank line at the end, and all of it uses the file's CRLF endings.
    ini.WriteInteger("set", "skinindex", 5);  // existing key, other spelling
    ini.WriteBool("Set", "NewFlag", true);    // new key in an existing section
    ini.WriteString("Added", "Key", "v");     // new section
    const std::string expected =
        "; top comment\r\n"
        "[ServerHall]\r\n"
        "PortHall = 23456 \r\n"
        "# another comment\r\n"
        "Title=\"quoted value\"\r\n"
        "Url=http://h/x?a=1#frag\r\n"
        "\r\n"
        "[Set]\r\n"
        "SkinIndex=5\r\n"
        "Flag=true\r\n"
        "Hex=0x1F\r\n"
        "Bad=12abc\r\n"
        "NewFlag=1\r\n"
        "\r\n"
        "[serverhall]\r\n"
        "PortHall=1\r\n"
        "\r\n"
        "[Added]\r\n"
        "Key=v\r\n";
    EXPECT_EQ(ini.ToBytes(), expected);
}

TEST(IniFile, DeleteKeyAndEraseSection) {
    IniFile ini;
    ini.LoadFromBytes("[A]\nx=1\ny=2\n[B]\nz=3\n");
    // Deletion matches case-insensitively, and erasing B removes both its header and its keys.
    ini.DeleteKey("a", "X");
    ini.EraseSection("b");
    EXPECT_EQ(ini.ToBytes(), "[A]\ny=2\n");
}

TEST(IniFile, ValuesCannotBreakTheFileStructure) {
    IniFile ini;
    // Line breaks in the value must not begin new lines in the output, so reloading finds only key
    // K and no Injected section.
    ini.WriteString("S", "K", "one\r\n[Injected]\nX=1");
    IniFile again;
    again.LoadFromBytes(ini.ToBytes());
    EXPECT_FALSE(again.SectionExists("Injected"));
    EXPECT_EQ(again.SectionKeys("S"), QStringList({"K"}));
}

TEST(IniFile, GbkFileRoundTripStaysGbk) {
    QTemporaryDir dir;
    const QString path = dir.filePath("UserLevel.ini");
    const std::string original =
        Utf8ToGbk("; 注释\r\n[UserInRoom]\r\n游客=欢迎%s\r\n会员=尊贵的%s\r\n");
    WriteAll(path, original);
    IniFile ini(path);
    // The GBK bytes are detected as Gbk. ReadString returns UTF-8 text, and ReadGbk returns the
    // raw GBK bytes.
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Gbk);
    EXPECT_EQ(ini.SectionKeys("UserInRoom"), QStringList({"游客", "会员"}));
    EXPECT_EQ(ini.ReadString("UserInRoom", "游客"), "欢迎%s");
    EXPECT_EQ(ini.ReadGbk("UserInRoom", "会员"), Utf8ToGbk("尊贵的%s"));
    ini.WriteString("UserInRoom", "管理员", "系统");
    ASSERT_TRUE(ini.Save());
    // Save leaves the original bytes as they were and appends the new key in GBK with CRLF.
    EXPECT_EQ(ReadAll(path), original + Utf8ToGbk("管理员=系统\r\n"));
}

TEST(IniFile, Utf8FileRoundTripStaysUtf8WithItsBom) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Skin.ini");
    const std::string original = "\xEF\xBB\xBF[Skin]\n经典蓝=classic-blue.qss\n";
    WriteAll(path, original);
    IniFile ini(path);
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(ini.ReadString("Skin", "经典蓝"), "classic-blue.qss");
    ini.WriteString("Skin", "夜色", "night.qss");
    ASSERT_TRUE(ini.Save());
    // The BOM and the LF endings are both kept.
    EXPECT_EQ(ReadAll(path), original + "夜色=night.qss\n");
}

TEST(IniFile, MissingFileReadsDefaultsAndSaveCreatesItWithItsFolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("12345/Config.ini");
    IniFile ini;
    // Load fails on the missing file, but the object stays usable. Reads give defaults, Save
    // creates folder 12345, and setOwnerOnly limits the file to owner read and write.
    EXPECT_FALSE(ini.Load(path));
    EXPECT_EQ(ini.ReadInteger("Set", "SkinIndex", 3), 3);
    ini.WriteString("Set", "UserPwd", "AB");
    ini.setOwnerOnly(true);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadAll(path), "[Set]\nUserPwd=AB\n");
    const QFileDevice::Permissions perms = QFileInfo(path).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST(IniFile, SaveFailsCleanlyWhereItCannotWrite) {
    QTemporaryDir dir;
    WriteAll(dir.filePath("file"), "x");
    IniFile ini;
    ini.WriteString("A", "b", "c");
    // The parent path is a regular file, so SaveAs fails and leaves that file's contents
    // untouched.
    EXPECT_FALSE(ini.SaveAs(dir.filePath("file/sub/Config.ini")));  // parent is a file
    EXPECT_EQ(ReadAll(dir.filePath("file")), "x");
}

}  // namespace
}  // namespace zov
