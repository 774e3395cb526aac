// zovtool as operators and scripts use it: output and exit status.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <cstdlib>

#include "TestBytes.h"
#include "common/Gbk.h"
#include "transport/Coding.h"
#include "transport/EnvelopeKeys.h"

namespace zov {
namespace {

// Result of one zovtool run; status stays -1 when the process times out or ends abnormally, so
// such a run fails every status check.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs zovtool from the directory named by ZOV_APP_DIR, or from the current directory when that is
// unset, and waits up to 30 seconds.
ToolRun Tool(const QStringList& args) {
    const char* appDir = std::getenv("ZOV_APP_DIR");
    QProcess process;
    process.start(QString::fromUtf8(appDir ? appDir : ".") + "/zovtool", args);
    ToolRun run;
    // A crash or timeout returns the default run: status -1 and no output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    // Standard output is trimmed so results compare as bare hex or text; standard error is kept as
    // written for failure messages.
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().trimmed().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(ZovToolTest, MalformedInputExitsWithTwoAndSaysWhy) {
    // Missing or unknown commands and options, bad hex, wrong lengths, an out-of-range start byte,
    // a ticket key of the wrong length and a user number that is not an unsigned 32-bit value must
    // all exit with status 2, explain on standard error and print nothing on standard output.
    const QStringList cases[] = {
        {},
        {"no-such-command"},
        {"encrypt"},
        {"encrypt", "XYZ"},
        {"encrypt", "ABC"},
        {"encrypt", "00", "--unknown"},
        {"decrypt", "00"},
        {"decrypt", "0000000008000000"},  // states 8 bytes, carries 4
        {"decode-param", "zz", "key"},
        {"decode-param", "00112233", "key"},
        {"decode-param", "0000000000000000AA", "key"},
        {"decode-param", "0000000000000000", "key", "--selector", "3"},
        {"encode-param", "text", "key", "--selector"},
        {"md5hex"},
        {"scramble-ticket", "123", "--ticket-key", "0011"},
        {"scramble-ticket", "123", "--start", "256"},
        {"unscramble-ticket", "ABC"},
        {"start-params", "abc", "pw"},
        {"start-params", "4294967296", "pw"},
        {"start-params", "-5", "pw"},
    };
    for (const QStringList& args : cases) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.empty()) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.empty()) << args.join(' ').toStdString();
    }
}

TEST(ZovToolTest, EnvelopeRoundTrip) {
    // The 9-byte record seals to 20 bytes, printed as 40 hex digits, and decrypt must give back
    // the same hex; an empty record still seals to four zero bytes.
    const ToolRun sealed = Tool({"encrypt", "5C930C00E8030000AB"});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out.size(), 2u * 20);
    const ToolRun opened = Tool({"decrypt", QString::fromStdString(sealed.out)});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "5C930C00E8030000AB");
    EXPECT_EQ(Tool({"encrypt", ""}).out, "00000000");
    // Another key does not open it as the same record.
    const ToolRun other = Tool({"decrypt", QString::fromStdString(sealed.out), "--key", "x"});
    EXPECT_NE(other.out, "5C930C00E8030000AB");
}

TEST(ZovToolTest, ParamsDigestAndTickets) {
    // The MD5 of "abc" is the standard test digest, printed in lowercase hex.
    EXPECT_EQ(Tool({"md5hex", "abc"}).out, "900150983cd24fb0d6963f7d28e17f72");
    // Command-line text is UTF-8; the digest is of its GBK bytes, as the client computes it.
    EXPECT_EQ(Tool({"md5hex", QString::fromUtf8("密码")}).out, MD5Hex(Utf8ToGbk("密码")));

    // encode-param takes UTF-8 text, and its output decrypts under the same key to the GBK bytes
    // of that text; decode-param with --text converts back to UTF-8.
    const ToolRun encoded = Tool({"encode-param", QString::fromUtf8("大厅.example"), "hopsa#!!*"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(TextBeforeZero(DecryptParam(encoded.out, "hopsa#!!*")), Utf8ToGbk("大厅.example"));
    const ToolRun text =
        Tool({"decode-param", QString::fromStdString(encoded.out), "hopsa#!!*", "--text"});
    EXPECT_EQ(text.out, "大厅.example");
    // With --hex the argument is taken as raw bytes, and the selector given to the tool must match
    // the one passed to DecryptParam; the first three decrypted bytes are the two input bytes and
    // a zero.
    const ToolRun wide = Tool({"encode-param", "0A0B", "k", "--selector", "2", "--hex"});
    EXPECT_EQ(DecryptParam(wide.out, "k", 2).substr(0, 3), std::string("\x0A\x0B\0", 3));

    // The tool's scrambling with a fixed start must equal the library's, and a custom --ticket-key
    // must be given again to unscramble.
    const ToolRun scrambled = Tool({"scramble-ticket", "123456789", "--start", "42"});
    EXPECT_EQ(scrambled.out, ScrambleTicketWith("123456789", 42));
    EXPECT_EQ(Tool({"unscramble-ticket", QString::fromStdString(scrambled.out)}).out, "123456789");
    const QString key = "00112233445566778899AABBCC";
    const ToolRun keyed = Tool({"scramble-ticket", "5", "--ticket-key", key});
    EXPECT_EQ(
        Tool({"unscramble-ticket", QString::fromStdString(keyed.out), "--ticket-key", key}).out,
        "5");
}

TEST(ZovToolTest, StartParamsDecodeToUserNumberAndTrimmedPasswordDigest) {
    // start-params prints two encoded parameters separated by one space: the user number under the
    // default user-id key, then, under the default password key, the MD5 hex of the password with
    // its surrounding spaces and tab removed, as the first 32 characters.
    const ToolRun run = Tool({"start-params", "10001", "  secret\t"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto space = run.out.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::string first = run.out.substr(0, space);
    const std::string second = run.out.substr(space + 1);
    EXPECT_EQ(TextBeforeZero(DecryptParam(first, kDefaultUserIdParamKey)), "10001");
    EXPECT_EQ(DecryptParam(second, kDefaultPasswordParamKey).substr(0, 32), MD5Hex("secret"));
}

TEST(ZovToolTest, HelpListsEveryCommand) {
    // Only checks that help exits with 0 and that each command name appears somewhere in its
    // output.
    const ToolRun run = Tool({"help"});
    EXPECT_EQ(run.status, 0);
    for (const char* name : {"encrypt", "decrypt", "encode-param", "decode-param", "md5hex",
                             "scramble-ticket", "unscramble-ticket", "start-params"}) {
        EXPECT_NE(run.out.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace zov
