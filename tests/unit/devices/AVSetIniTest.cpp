// AVSet.ini: what the chat client reads of what the wizard wrote, in either
// encoding, with the file's other lines kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "common/AppPaths.h"
#include "common/Gbk.h"
#include "media/devices/AVSetIni.h"

using namespace zov;
using namespace zov::devices;

namespace {

// Each test runs against a fresh temporary directory that serves as the installation folder, so
// reads and writes of AVSet.ini stay inside it.
class AVSetIni : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Pointing AppPaths at the temporary directory is what makes ReadVideoDrvIndex and the
        // writers find the test's file.
        AppPaths::SetAppPath(dir_.path());
    }
    // Clearing the path afterwards keeps this fixture's directory, which goes away with the
    // fixture, out of any later test.
    void TearDown() override { AppPaths::SetAppPath(QString()); }

    // Writes raw bytes so a case can choose GBK or UTF-8 text and CR LF or LF line ends; an ASSERT
    // failure here returns only from this helper, not from the test.
    void WriteFile(const std::string& bytes) {
        QFile file(dir_.filePath(QStringLiteral("AVSet.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string FileBytes() {
        QFile file(dir_.filePath(QStringLiteral("AVSet.ini")));
        // A missing file reads as an empty string, so the callers' find checks fail on it.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    QTemporaryDir dir_;
};

TEST_F(AVSetIni, VideoDrvIndexReadsWhatTheFileHoldsAndZeroWhenMissing) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file at all
        int expected;
    };
    // A missing file, section or key, or a value that is not a number, all read 0, while negative
    // values come back unchanged. The last case shows that section and key names match regardless
    // of case and that spaces around '=' are accepted.
    const Case cases[] = {
        {"no file", std::nullopt, 0},
        {"empty file", "", 0},
        {"no section", "[Other]\r\nVideoDrvIndex=3\r\n", 0},
        {"no key", "[AVSet]\r\nAudioInDrvIndex=2\r\n", 0},
        {"not a number", "[AVSet]\r\nVideoDrvIndex=abc\r\n", 0},
        {"none chosen", "[AVSet]\r\nVideoDrvIndex=-1\r\n", -1},
        {"no selection", "[AVSet]\r\nVideoDrvIndex=-2\r\n", -2},
        {"third camera", "[AVSet]\r\nVideoDrvIndex=2\r\nAudioInDrvIndex=0\r\n", 2},
        {"key case", "[avset]\r\nvideodrvindex = 1\r\n", 1},
    };
    for (const Case& c : cases) {
        // Removing the file first keeps one case's file from being read by the next case.
        QFile::remove(dir_.filePath(QStringLiteral("AVSet.ini")));
        if (c.file) {
            WriteFile(*c.file);
        }
        EXPECT_EQ(ReadVideoDrvIndex(), c.expected) << c.name;
    }
}

TEST_F(AVSetIni, EachWriterChangesItsOneKeyAndKeepsTheFilesOtherLinesAndEncoding) {
    struct Case {
        const char* name;
        std::string before;
    };
    const std::string chinese = UnicodeToGbk(QStringLiteral("; 摄像头设置"));
    const Case cases[] = {
        {"no file", ""},
        {"GBK with a comment and another section",
         chinese + "\r\n[AVSet]\r\nVideoDrvIndex=5\r\n[Other]\r\nKeep=1\r\n"},
        {"UTF-8 with a comment", "; 摄像头设置\n[AVSet]\nAudioOutDrvIndex=9\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(dir_.filePath(QStringLiteral("AVSet.ini")));
        if (!c.before.empty()) {
            WriteFile(c.before);
        }
        // The three writers run one after another on the same file, so each must keep the keys the
        // others wrote.
        ASSERT_TRUE(WriteVideoDrvIndex(-1)) << c.name;
        ASSERT_TRUE(WriteAudioInDrvIndex(0)) << c.name;
        ASSERT_TRUE(WriteAudioOutDrvIndex(-2)) << c.name;
        EXPECT_EQ(ReadVideoDrvIndex(), -1) << c.name;
        const std::string after = FileBytes();
        EXPECT_NE(after.find("AudioInDrvIndex=0"), std::string::npos) << c.name;
        EXPECT_NE(after.find("AudioOutDrvIndex=-2"), std::string::npos) << c.name;
        if (c.before.find("Keep=1") != std::string::npos) {
            EXPECT_NE(after.find("[Other]\r\nKeep=1"), std::string::npos) << c.name;
        }
        // rfind with position 0 is a starts-with check: a file that began with the GBK comment and
        // CR LF must still begin with them after the writes.
        if (c.before.rfind(chinese, 0) == 0) {
            EXPECT_EQ(after.rfind(chinese + "\r\n", 0), 0U) << c.name << ": stays GBK";
        }
        if (c.before.rfind("; 摄像头设置\n", 0) == 0) {
            EXPECT_EQ(after.rfind("; 摄像头设置\n", 0), 0U) << c.name << ": stays UTF-8";
        }
    }
}

TEST_F(AVSetIni, BothProgramsFindTheFileInTheInstallationFolder) {
    EXPECT_EQ(AVSetPath(), AppPaths::AppPath() + QStringLiteral("AVSet.ini"));
    ASSERT_TRUE(WriteVideoDrvIndex(4));
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("AVSet.ini"))));
}

TEST_F(AVSetIni, AnUnwritableFolderIsReportedNotHidden) {
    // The app path now lies under AVSet.ini, and WriteFile below puts a plain file at that name.
    // The folder the writer would need cannot exist, so the write must return false.
    AppPaths::SetAppPath(dir_.filePath(QStringLiteral("AVSet.ini/inside")));
    WriteFile("[AVSet]\r\n");  // a file where the folder would have to be
    EXPECT_FALSE(WriteVideoDrvIndex(1));
}

}  // namespace
