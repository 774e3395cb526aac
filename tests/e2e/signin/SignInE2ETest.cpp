// Sign-in end to end: a fresh zovserver on system-chosen ports, zovbot
// registering and logging in, and zovchat started with two start parameters
// reaching the logged-in state.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

namespace {

// The default limit, in milliseconds, for every wait on a child process in these tests.
constexpr int kWaitMs = 30000;

// Returns an empty string when ZOV_APP_DIR is unset; SetUp asserts against that before starting
// anything.
QString AppDir() {
    return qEnvironmentVariable("ZOV_APP_DIR");
}

// Reads the child's output line by line until a line matches or time runs out.
class LineReader {
public:
    // Holds a reference to the process, so the process must outlive the reader.
    explicit LineReader(QProcess& process) : process_(process) {}
    // Drains every complete line available, records each in lines, and returns the first one that
    // matches. Otherwise it waits up to 200 ms for more output and repeats until timeoutMs passes.
    // A final partial line with no newline is never returned.
    std::optional<QString> WaitFor(const std::function<bool(const QString&)>& match,
                                   int timeoutMs = kWaitMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                lines.push_back(line);
                if (match(line)) {
                    return line;
                }
            }
            // Once the child has exited, lines that arrived after the drain get one more pass;
            // when none remain, the search fails at once instead of waiting out the timeout.
            if (process_.state() == QProcess::NotRunning) {
                if (!process_.canReadLine()) {
                    return std::nullopt;
                }
                continue;
            }
            process_.waitForReadyRead(200);
        }
        return std::nullopt;
    }
    // Each line is parsed as JSON; a line that is not JSON yields an empty object and simply does
    // not match. The object of the first line whose "event" field equals the given name is
    // returned.
    std::optional<QJsonObject> WaitForEvent(const QString& event, int timeoutMs = kWaitMs) {
        std::optional<QJsonObject> found;
        WaitFor(
            [&](const QString& line) {
                const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
                if (object.value(QStringLiteral("event")).toString() == event) {
                    found = object;
                    return true;
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Every line read, matching or not, is kept here so failure messages can show the child's
    // whole output.
    QStringList lines;

private:
    QProcess& process_;
};

class SignInE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The argument variables are static because QCoreApplication keeps references to argc and
        // argv for its whole lifetime; one application is created for the whole suite, and only if
        // none exists yet.
        static int argc = 1;
        static char name[] = "signin_e2e_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override {
        ASSERT_FALSE(AppDir().isEmpty());
        ASSERT_TRUE(work_.isValid());
        server_.setProgram(AppDir() + QStringLiteral("/zovserver"));
        server_.setArguments(
            {QStringLiteral("--db"), work_.filePath(QStringLiteral("hall.db")),
             QStringLiteral("--hall-port"), QStringLiteral("0"), QStringLiteral("--room-port1"),
             QStringLiteral("0"), QStringLiteral("--room-port2"), QStringLiteral("0"),
             QStringLiteral("--room-port3"), QStringLiteral("0"), QStringLiteral("--relay-port"),
             QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0"),
             QStringLiteral("--hash-iterations"), QStringLiteral("1000"),
             QStringLiteral("--quiet")});
        // Stdout and stderr are merged, so the listening line is found whichever stream it goes
        // to.
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        ASSERT_TRUE(server_.waitForStarted(kWaitMs));
        LineReader reader(server_);
        const auto line = reader.WaitFor(
            [](const QString& l) { return l.startsWith(QStringLiteral("zovserver listening")); });
        ASSERT_TRUE(line) << reader.lines.join(u'\n').toStdString();
        // Only the hall port is needed; the bots and the client reach everything else through the
        // hall.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("hall udp (\\d+)")).match(*line);
        ASSERT_TRUE(match.hasMatch()) << line->toStdString();
        hallPort_ = match.captured(1);
    }

    void TearDown() override {
        server_.terminate();
        server_.waitForFinished(5000);
    }

    // zovbot against the server; the caller reads its events.
    std::unique_ptr<QProcess> StartBot(QStringList args) {
        // Appends the hall address and --json to the caller's arguments. EXPECT is used instead of
        // ASSERT because gtest's ASSERT macros need a void function.
        auto bot = std::make_unique<QProcess>();
        args << QStringLiteral("--hall") << QStringLiteral("127.0.0.1:") + hallPort_
             << QStringLiteral("--json");
        bot->setProgram(AppDir() + QStringLiteral("/zovbot"));
        bot->setArguments(args);
        bot->start();
        EXPECT_TRUE(bot->waitForStarted(kWaitMs));
        return bot;
    }

    // Sends "quit" on stdin and closes the channel, so the bot reaches end of input, then returns
    // its exit code.
    static int Quit(QProcess& bot) {
        bot.write("quit\n");
        bot.closeWriteChannel();
        EXPECT_TRUE(bot.waitForFinished(kWaitMs));
        return bot.exitCode();
    }

    // A private copy of the installation whose Config.ini points at the
    // server's hall port (zovchat reads its folder's Config.ini).
    QString MakeClientFolder() {
        namespace fs = std::filesystem;
        const fs::path from = AppDir().toStdString();
        const fs::path to = work_.filePath(QStringLiteral("client")).toStdString();
        fs::create_directories(to);
        for (const char* name :
             {"zovchat", "vemro_C.key", "vemro_C.txt", "site.ini", "UserLevel.ini", "Config.ini"}) {
            // Files already in the target are overwritten. The Skin folder is copied without that
            // option, which works because each test gets a fresh temporary directory.
            fs::copy(from / name, to / name, fs::copy_options::overwrite_existing);
        }
        fs::copy(from / "Skin", to / "Skin", fs::copy_options::recursive);
        QFile config(QString::fromStdString((to / "Config.ini").string()));
        EXPECT_TRUE(config.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(config.readAll());
        config.close();
        // With (?m), ^ matches at the start of every line, so only the PortHall entry's number is
        // replaced; for example, "PortHall=1234" becomes "PortHall=" followed by the server's
        // port. If there is no such line, the text is left unchanged.
        text.replace(QRegularExpression(QStringLiteral("(?m)^PortHall=\\d+")),
                     QStringLiteral("PortHall=") + hallPort_);
        // Reopening with Truncate replaces the whole file; QFile's destructor closes it when the
        // function returns.
        EXPECT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(text.toUtf8());
        return QString::fromStdString(to.string());
    }

    QTemporaryDir work_;
    QProcess server_;
    QString hallPort_;
};

TEST_F(SignInE2E, BotRegistersThenLogsInWithTheTrimmedPassword) {
    // The password is given with a leading and trailing space, and the second login below uses it
    // without them.
    auto registering = StartBot(
        {QStringLiteral("--register"), QStringLiteral("测试员"), QStringLiteral(" pw 1 ")});
    LineReader events(*registering);
    const auto registered = events.WaitForEvent(QStringLiteral("registered"));
    ASSERT_TRUE(registered) << events.lines.join(u'\n').toStdString();
    const int number = registered->value(QStringLiteral("number")).toInt();
    // Registered numbers are expected to start at 20000 or higher, and a registered user's login
    // must report userType 2.
    EXPECT_GE(number, 20000);
    const auto login = events.WaitForEvent(QStringLiteral("login"));
    ASSERT_TRUE(login) << events.lines.join(u'\n').toStdString();
    EXPECT_EQ(login->value(QStringLiteral("user")).toInt(), number);
    EXPECT_EQ(login->value(QStringLiteral("nick")).toString(), QStringLiteral("测试员"));
    EXPECT_EQ(login->value(QStringLiteral("userType")).toInt(), 2);
    EXPECT_EQ(Quit(*registering), 0);

    // The login box trims the password: so does registration.
    auto again = StartBot({QStringLiteral("--user"), QString::number(number),
                           QStringLiteral("--password"), QStringLiteral("pw 1")});
    LineReader againEvents(*again);
    const auto secondLogin = againEvents.WaitForEvent(QStringLiteral("login"));
    ASSERT_TRUE(secondLogin) << againEvents.lines.join(u'\n').toStdString();
    EXPECT_EQ(secondLogin->value(QStringLiteral("user")).toInt(), number);
    EXPECT_EQ(Quit(*again), 0);
}

TEST_F(SignInE2E, BotGuestAndRefusedLogin) {
    auto guest = StartBot({QStringLiteral("--guest")});
    LineReader guestEvents(*guest);
    const auto login = guestEvents.WaitForEvent(QStringLiteral("login"));
    ASSERT_TRUE(login) << guestEvents.lines.join(u'\n').toStdString();
    // A guest login must get a number of 900000 or higher and userType 1.
    EXPECT_GE(login->value(QStringLiteral("user")).toInt(), 900000);
    EXPECT_EQ(login->value(QStringLiteral("userType")).toInt(), 1);
    EXPECT_EQ(Quit(*guest), 0);

    auto refused = StartBot({QStringLiteral("--user"), QStringLiteral("10005"),
                             QStringLiteral("--password"), QStringLiteral("wrong")});
    LineReader refusedEvents(*refused);
    // After a refused login the bot ends by itself with exit code 1, so no quit is sent.
    const auto refusal = refusedEvents.WaitForEvent(QStringLiteral("refused"));
    ASSERT_TRUE(refusal) << refusedEvents.lines.join(u'\n').toStdString();
    EXPECT_FALSE(refusal->value(QStringLiteral("text")).toString().isEmpty());
    ASSERT_TRUE(refused->waitForFinished(kWaitMs));
    EXPECT_EQ(refused->exitCode(), 1);
}

TEST_F(SignInE2E, ZovchatStartedWithTwoParametersLogsIn) {
    if (!QFile::exists(AppDir() + QStringLiteral("/zovchat"))) {
        GTEST_SKIP() << "zovchat is not built (ZOV_WITH_UI off)";
    }
    QProcess tool;
    // The tool prints two whitespace-separated tokens that become zovchat's two start parameters.
    tool.start(
        AppDir() + QStringLiteral("/zovtool"),
        {QStringLiteral("start-params"), QStringLiteral("10004"), QStringLiteral("member123")});
    ASSERT_TRUE(tool.waitForFinished(kWaitMs));
    ASSERT_EQ(tool.exitCode(), 0);
    const QStringList params =
        QString::fromUtf8(tool.readAllStandardOutput())
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    ASSERT_EQ(params.size(), 2);

    const QString folder = MakeClientFolder();
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the Qt client run without a display. The test only waits for the
    // client to finish, so it relies on the client exiting by itself once logged in.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZOV_EXIT_WHEN_LOGGED_IN"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZOV_SECRET_STORE"), QStringLiteral("off"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(folder + QStringLiteral("/zovchat"), params);
    ASSERT_TRUE(client.waitForStarted(kWaitMs));
    ASSERT_TRUE(client.waitForFinished(kWaitMs));
    const QString output = QString::fromUtf8(client.readAll());
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("logged in as 房间大厅(10004)")))
        << output.toStdString();
    // A start by parameters remembers the number, with no password.
    QFile ids(folder + QStringLiteral("/LoginInfo.dat"));
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
    // The remembered-number file must hold the entry "0=10004" for the account started by
    // parameters.
    EXPECT_TRUE(QString::fromUtf8(ids.readAll()).contains(QStringLiteral("0=10004")));
}

}  // namespace
