/*
 * Runs a command-line client for the hall. ParseOptions turns the arguments into Options, and
 * Bot::Start writes the hall address and ports into the shared configuration, then either
 * registers a new number or logs in. A granted registration leads into a login, and a successful
 * login creates BotRooms, which receive the hall records not handled here. Each session and
 * registration callback becomes one output line through Emit, and standard input is split into
 * lines and dispatched through Commands(). Finish is the single way out: it closes registration,
 * rooms and session in that order, prints an exit event and ends the event loop.
 */
#include "Bot.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <cstdio>

#include "BotLinks.h"
#include "BotRooms.h"
#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "hall/HallSession.h"
#include "media/audio/AudioDevices.h"
#include "media/av/MediaService.h"
#include "media/video/VideoSource.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/Registration.h"
#include "session/SelfInfoChange.h"
#include "transport/Coding.h"
#include "transport/UdpException.h"

namespace zov::bot {
namespace {

// Formats a wire-order address and a port as the address text, a colon and the decimal port; every
// event that names a server uses it.
QString Endpoint(std::uint32_t address, std::uint16_t port) {
    return QString::fromStdString(WireIpv4ToText(address)) + u':' + QString::number(port);
}

QString FromGbk(const std::string& gbk) {
    return GbkToUnicode(gbk);
}

}  // namespace

QString Usage() {
    return QStringLiteral(
        "usage: zovbot [--app-dir DIR] [--hall HOST[:PORT]] [--room-ports P1,P2,P3]\n"
        "              (--user N --password P | --guest) [--register NICK PASSWORD] [--json]\n"
        "Logs in to the hall as zovchat does and prints one line per event.\n"
        "With --register it first registers a new number and, without --user or\n"
        "--guest, logs in with it. Commands on standard input: 'help' lists them.\n"
        "Exit status: 0 after 'quit' (or the end of standard input), 1 when the\n"
        "login is refused, times out or the server restarts the client, 2 on a\n"
        "bad command line.");
}

// Walks the arguments left to right, and options that take values move i past them, so a value is
// never read as an option; the cross-checks run only after the whole list.
std::optional<Options> ParseOptions(const QStringList& args, QString* error) {
    Options options;
    // Returns the following argument and advances i; at the end of the list it sets *error with
    // the option's name instead.
    auto value = [&](int& i) -> std::optional<QString> {
        if (i + 1 >= args.size()) {
            *error = args[i] + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        return args[++i];
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--app-dir") {
            const auto v = value(i);
            if (!v)
                return std::nullopt;
            options.appDir = *v;
        } else if (arg == u"--hall") {
            const auto v = value(i);
            if (!v)
                return std::nullopt;
            // The last colon splits host from port: "host:8000" gives host "host" and port 8000.
            // Without a colon hallPort stays 0, and Start then keeps the configured port.
            const qsizetype colon = v->lastIndexOf(u':');
            options.hallHost = colon < 0 ? *v : v->left(colon);
            if (colon >= 0) {
                bool ok = false;
                const uint port = v->mid(colon + 1).toUInt(&ok);
                if (!ok || port == 0 || port > 65535) {
                    *error = QStringLiteral("bad hall port in ") + *v;
                    return std::nullopt;
                }
                options.hallPort = static_cast<std::uint16_t>(port);
            }
        } else if (arg == u"--room-ports") {
            const auto v = value(i);
            if (!v)
                return std::nullopt;
            const QStringList parts = v->split(u',');
            for (const QString& part : parts) {
                bool ok = false;
                const uint port = part.trimmed().toUInt(&ok);
                // The count test sits inside the loop, so "1,2" and "1,2,3,4" both fail on their
                // first part; spaces around each part are allowed.
                if (!ok || port == 0 || port > 65535 || parts.size() != 3) {
                    *error = QStringLiteral("--room-ports needs three ports P1,P2,P3");
                    return std::nullopt;
                }
                options.roomPorts.push_back(static_cast<std::uint16_t>(port));
            }
        } else if (arg == u"--user") {
            const auto v = value(i);
            if (!v)
                return std::nullopt;
            bool ok = false;
            // Zero, negatives and non-numbers are rejected; surrounding spaces are allowed.
            const int number = v->trimmed().toInt(&ok);
            if (!ok || number <= 0) {
                *error = QStringLiteral("bad user number ") + *v;
                return std::nullopt;
            }
            options.user = number;
        } else if (arg == u"--password") {
            const auto v = value(i);
            if (!v)
                return std::nullopt;
            options.password = *v;
        } else if (arg == u"--guest") {
            options.guest = true;
        } else if (arg == u"--register") {
            // The two following arguments are taken as nick and password whatever they contain,
            // even if they start with "--".
            if (i + 2 >= args.size()) {
                *error = QStringLiteral("--register needs NICK and PASSWORD");
                return std::nullopt;
            }
            options.registerNick = args[++i];
            options.registerPassword = args[++i];
        } else if (arg == u"--json") {
            options.json = true;
        } else {
            *error = QStringLiteral("unknown option ") + arg;
            return std::nullopt;
        }
    }
    // Registering alone is enough: without --user or --guest the new number is used for the login.
    const bool registering = !options.registerNick.isEmpty();
    // user is an optional, so this tests whether --user was given at all.
    if (options.guest && options.user) {
        *error = QStringLiteral("--guest and --user exclude each other");
        return std::nullopt;
    }
    if (options.user && options.password.isEmpty()) {
        *error = QStringLiteral("--user needs --password");
        return std::nullopt;
    }
    if (!options.guest && !options.user && !registering) {
        *error = QStringLiteral("give --user N --password P, --guest or --register");
        return std::nullopt;
    }
    // A nick or password made only of spaces counts as missing.
    if (registering && (options.registerNick.trimmed().isEmpty() ||
                        options.registerPassword.trimmed().isEmpty())) {
        *error = QStringLiteral("--register needs a nickname and a password that are not blank");
        return std::nullopt;
    }
    return options;
}

// The scheduler is created first because media, links, session and registration are all built on
// it.
Bot::Bot(Options options)
    : options_(std::move(options)), scheduler_(std::make_unique<QtScheduler>()) {}

// Links and rooms are released explicitly before the session is closed, since the rooms use the
// session.
Bot::~Bot() {
    links_.reset();
    rooms_.reset();
    if (session_) {
        session_->Close();
    }
}

IScheduler& Bot::scheduler() {
    return *scheduler_;
}

// Created on first call, either by a link command or when the login creates the rooms; the ticket
// key is read from the shared configuration at that moment, and media_ is declared before rooms_
// so it is destroyed after them.
av::TMediaService& Bot::media() {
    if (!media_) {
        // No sound card, no camera: the virtual devices. What a room sends is
        // chosen per room ("av ROOM send"); received sound goes to a null sink.
        media_ = std::make_unique<av::TMediaService>(
            *scheduler_,
            std::make_unique<audio::VirtualAudioDevices>(av::HostClock(), std::string_view(),
                                                         std::string_view("null")),
            [](int index, const std::string& file) {
                return video::MakeCoreVideoSource(index, 0, true, file);
            },
            gChatCFG().Keys.ticketKey);
    }
    return *media_;
}

// Created on first use, and its events go through Emit like every other event.
BotLinks& Bot::links() {
    if (!links_) {
        links_ = std::make_unique<BotLinks>(
            *scheduler_,
            [this](const QString& name, QJsonObject fields) { Emit(name, std::move(fields)); });
    }
    return *links_;
}

// In JSON mode the name is added under "event" and replaces any field of that name. In text mode
// it prints the name, then key=value pairs in QJsonObject's sorted key order, and numbers are
// truncated, so 2.9 prints as "2". Each line is flushed so a reader on a pipe sees it at once.
void Bot::Emit(const QString& name, QJsonObject fields) {
    QString line;
    if (options_.json) {
        fields.insert(QStringLiteral("event"), name);
        line = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    } else {
        line = name;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QJsonValue v = it.value();
            const QString text =
                v.isString() ? v.toString()
                : v.isBool() ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                : v.isDouble()
                    ? QString::number(static_cast<qint64>(v.toDouble()))
                    : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            line += u' ' + it.key() + u'=' + text;
        }
    }
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// finished_ makes it run only once, so later callbacks or commands return at once.
// QCoreApplication::exit ends the event loop only when control gets back to it.
void Bot::Finish(int status) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (registration_) {
        registration_->Close();
    }
    if (rooms_) {
        rooms_->LeaveAll();  // 20015 to every room
    }
    if (session_) {
        session_->Close();  // 11002 when connected
    }
    Emit(QStringLiteral("exit"), {{QStringLiteral("status"), status}});
    QCoreApplication::exit(status);
}

// Command-line overrides go into the shared configuration before any session or registration is
// built, since both read it.
bool Bot::Start() {
    TzovChatCFG& config = gChatCFG();
    if (!options_.hallHost.isEmpty()) {
        const std::uint32_t address = ResolveIpv4(options_.hallHost.toStdString());
        // ResolveIpv4 returning 0 counts as a failure to resolve.
        if (address == 0) {
            Emit(QStringLiteral("error"),
                 {{QStringLiteral("text"),
                   QStringLiteral("hall host does not resolve: ") + options_.hallHost}});
            return false;
        }
        config.HallServers = {address};
    }
    if (options_.hallPort != 0) {
        config.PortHall = options_.hallPort;
    }
    // ParseOptions leaves either three ports or none, so any other size means keep the configured
    // ports.
    if (options_.roomPorts.size() == 3) {
        config.PortRoom1 = options_.roomPorts[0];
        config.PortRoom2 = options_.roomPorts[1];
        config.PortRoom3 = options_.roomPorts[2];
    }
    config.RememberPwd = false;  // a bot remembers nothing

    // Standard input is watched from the start, so commands are read while the connection is still
    // being made.
    stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(stdinNotifier_.get(), &QSocketNotifier::activated, this, &Bot::ReadStandardInput);

    // Only exceptions thrown while these calls start are caught; they are reported and Start
    // returns false.
    try {
        if (!options_.registerNick.isEmpty()) {
            StartRegistration();
        } else if (options_.guest) {
            StartLogin(0, QString());
        } else {
            StartLogin(*options_.user, options_.password);
        }
    } catch (const TUDPException& error) {
        Emit(QStringLiteral("error"), {{QStringLiteral("text"), QString::fromUtf8(error.what())}});
        return false;
    }
    return true;
}

// Registration uses the same hall servers and port as the login, after Start's overrides.
void Bot::StartRegistration() {
    const TzovChatCFG& config = gChatCFG();
    registration_ = std::make_unique<Registration>(*scheduler_, gEncrypt(), config.HallServers,
                                                   config.PortHall);
    registration_->OnRequestSent = [this](std::uint32_t address, std::uint16_t port) {
        Emit(QStringLiteral("register-request"),
             {{QStringLiteral("server"), Endpoint(address, port)}});
    };
    // Closes the registration, then logs in as a guest, as the --user account, or otherwise as the
    // new number with the registration password.
    registration_->OnGranted = [this](std::int32_t number) {
        Emit(QStringLiteral("registered"), {{QStringLiteral("number"), number}});
        registration_->Close();
        if (options_.guest) {
            StartLogin(0, QString());
        } else if (options_.user) {
            StartLogin(*options_.user, options_.password);
        } else {
            StartLogin(number, options_.registerPassword);
        }
    };
    registration_->OnFailed = [this] {
        Emit(QStringLiteral("register-failed"),
             {{QStringLiteral("text"), QStringLiteral("注册失败！")}});
        Finish(kExitRefused);
    };
    // Opened before Register sends the request.
    registration_->Open();
    RegisterProfile profile;
    // Nick and password go through the same GBK conversion, and the password through the same trim
    // and MD5 hex digest that StartLogin applies, so the new number can log in with it.
    profile.nickName = TruncateText(UnicodeToGbk(options_.registerNick), 30);
    profile.passwordDigest = MD5Hex(TrimText(UnicodeToGbk(options_.registerPassword)));
    registration_->Register(profile);
}

// User id 0 is the guest login and gets an empty digest; the plain password is cleared from the
// configuration.
void Bot::StartLogin(std::int32_t userId, const QString& password) {
    TRoomSelfInfo& me = MyUser();
    me.UserID = userId;
    const std::string plain = TrimText(UnicodeToGbk(password));
    me.PasswordDigest = userId == 0 ? std::string() : MD5Hex(plain);
    gChatCFG().PlainPwd.clear();

    session_ = std::make_unique<HallSession>(*scheduler_, gEncrypt(), gChatCFG(), me);
    session_->OnStatus = [this](const std::string& text) {
        Emit(QStringLiteral("status"), {{QStringLiteral("text"), QString::fromStdString(text)}});
    };
    session_->OnConnected = [this](std::uint32_t address, std::uint16_t port) {
        Emit(QStringLiteral("connected"), {{QStringLiteral("hall"), Endpoint(address, port)}});
    };
    // The rooms are created only once, even if a login answer comes again; they share the
    // scheduler, the session and the media service.
    session_->OnLoggedIn = [this](const HallLoginAnswer& answer) {
        const TRoomSelfInfo& user = MyUser();
        // The digest and the media ticket are password equivalents: not shown.
        Emit(QStringLiteral("login"),
             {{QStringLiteral("user"), user.UserID},
              {QStringLiteral("nick"), FromGbk(user.NickName)},
              {QStringLiteral("money"), user.Money},
              {QStringLiteral("giftValue"), user.GiftValue},
              {QStringLiteral("userType"), user.UserType},
              {QStringLiteral("managerKind"), user.ManagerKind},
              {QStringLiteral("rights"), user.Rights},
              {QStringLiteral("peer"), Endpoint(user.PeerIP, user.PeerPort)},
              {QStringLiteral("hallPage"), FromGbk(session_->HallPageBase())},
              {QStringLiteral("roomPicUrl"), FromGbk(gChatCFG().RoomPicURL)},
              {QStringLiteral("filterLength"), static_cast<int>(answer.filterWords.size())}});
        if (!rooms_) {
            rooms_ = std::make_unique<BotRooms>(
                *scheduler_, *session_, media(),
                [this](const QString& name, QJsonObject fields) { Emit(name, std::move(fields)); });
        }
    };
    // Profile-change answers are handled here, and result 0 commits the pending nick, trimmed, in
    // GBK and cut to 30. Other records go to the rooms, and before the login they are dropped.
    session_->OnOtherRecord = [this](const QueuedRecord& record) {
        SelfInfoChangeAnswer profile;
        if (record.command == hallcmd::kSelfInfoChangeAnswer && profile.Read(record.record)) {
            if (profile.result == 0) {
                MyUser().NickName = CutGbk(UnicodeToGbk(pendingNick_.trimmed()), 30);
            }
            Emit(QStringLiteral("profile-answer"),
                 {{QStringLiteral("result"), profile.result},
                  {QStringLiteral("text"),
                   QString::fromUtf8(profile.result == 0 ? selfinfotext::kChanged
                                                         : selfinfotext::kFailed)}});
            return;
        }
        if (rooms_) {
            rooms_->HandleHallRecord(record);
        }
    };
    // Refusal, both timeouts and a restart all end with status 1, matching the exit codes in
    // Usage().
    session_->OnLoginRefused = [this](const std::string& text) {
        Emit(QStringLiteral("refused"), {{QStringLiteral("text"), FromGbk(text)}});
        Finish(kExitRefused);
    };
    session_->OnSearchTimeout = [this] {
        Emit(QStringLiteral("timeout"),
             {{QStringLiteral("kind"), QStringLiteral("search")},
              {QStringLiteral("text"), QString::fromUtf8(halltext::kConnectTimeout)}});
        Finish(kExitRefused);
    };
    session_->OnKeepAliveSent = [this] { Emit(QStringLiteral("keepalive-sent")); };
    session_->OnKeepAliveAnswer = [this](std::uint32_t address, std::uint16_t port) {
        Emit(QStringLiteral("keepalive"), {{QStringLiteral("peer"), Endpoint(address, port)}});
    };
    session_->OnSilenceTimeout = [this] {
        Emit(QStringLiteral("timeout"),
             {{QStringLiteral("kind"), QStringLiteral("silence")},
              {QStringLiteral("text"), QString::fromUtf8(halltext::kSilenceTimeout)}});
        Finish(kExitRefused);
    };
    session_->OnRestart = [this] {
        Emit(QStringLiteral("restart"));
        Finish(kExitRefused);
    };
    // The session is started before the hall search begins.
    session_->Start();
    session_->StartSearch();
}

// Reads at most 4096 bytes per activation, and a line may arrive in pieces, so bytes wait in
// stdinBuffer_ until their newline: "help\nqu" runs help and keeps "qu".
void Bot::ReadStandardInput() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // read returns 0 at end of input and a negative value on error; both quit with status 0, and
    // disabling the notifier stops further activations.
    if (got <= 0) {
        // The end of standard input is a quit.
        stdinNotifier_->setEnabled(false);
        Finish(kExitClean);
        return;
    }
    stdinBuffer_.append(buffer, static_cast<std::size_t>(got));
    std::size_t newline;
    while ((newline = stdinBuffer_.find('\n')) != std::string::npos) {
        const QString line =
            QString::fromUtf8(stdinBuffer_.data(), static_cast<qsizetype>(newline));
        stdinBuffer_.erase(0, newline + 1);
        RunCommand(line);
        // Once a command has finished the bot, the remaining buffered lines are not run.
        if (finished_) {
            return;
        }
    }
    // Only an unterminated line is left at this point; past 64 KiB it is dropped.
    if (stdinBuffer_.size() > 65536) {
        stdinBuffer_.clear();  // no line is that long
    }
}

// Words are split on spaces with runs collapsed, and only the command name is lowercased: "JOIN
// Room" runs "join" with the argument "Room".
void Bot::RunCommand(const QString& line) {
    QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return;
    }
    const QString name = words.takeFirst().toLower();
    const auto& commands = Commands();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        Emit(QStringLiteral("error"),
             {{QStringLiteral("text"), QStringLiteral("unknown command ") + name}});
        return;
    }
    it->second.run(*this, words);
}

}  // namespace zov::bot
