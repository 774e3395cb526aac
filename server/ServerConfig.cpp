#include "ServerConfig.h"

#include <QFileInfo>

#include "common/IniFile.h"
#include "transport/Udp.h"

namespace zov::server {

namespace {

// Leaves *port untouched on failure. Surrounding spaces are trimmed, so " 8080 " gives 8080, while
// "70000" or "abc" fail. Zero passes only when allowZero is set, and every call in Apply sets it.
bool ParsePort(const QString& text, std::uint16_t* port, bool allowZero) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < (allowZero ? 0 : 1) || value > 65535) {
        return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
}

// Applies one "name = value" (from the file or the command line).
bool Apply(ServerConfig& c, const QString& name, const QString& value, std::string* error) {
    // Lowercasing makes names case-insensitive, and each option accepts a hyphenated and an
    // unhyphenated spelling. The error text keeps the name as it was written.
    const QString key = name.toLower();
    auto bad = [&] {
        *error = "bad value for " + name.toStdString() + ": " + value.toStdString();
        return false;
    };
    // An address is stored only after ParseIpv4 accepts its trimmed text.
    if (key == "listen") {
        if (!ParseIpv4(value.trimmed().toStdString()))
            return bad();
        c.listen = value.trimmed().toStdString();
    } else if (key == "advertise") {
        if (!ParseIpv4(value.trimmed().toStdString()))
            return bad();
        c.advertise = value.trimmed().toStdString();
    } else if (key == "hall-port" || key == "hallport") {
        if (!ParsePort(value, &c.hallPort, true))
            return bad();
    } else if (key == "room-port1" || key == "roomport1") {
        if (!ParsePort(value, &c.roomPorts[0], true))
            return bad();
    } else if (key == "room-port2" || key == "roomport2") {
        if (!ParsePort(value, &c.roomPorts[1], true))
            return bad();
    } else if (key == "room-port3" || key == "roomport3") {
        if (!ParsePort(value, &c.roomPorts[2], true))
            return bad();
    } else if (key == "relay-port" || key == "relayport") {
        if (!ParsePort(value, &c.relayPort, true))
            return bad();
    } else if (key == "http-port" || key == "httpport") {
        if (!ParsePort(value, &c.httpPort, true))
            return bad();
    } else if (key == "db" || key == "database") {
        c.database = value.trimmed().toStdString();
    } else if (key == "hash-iterations" || key == "hashiterations") {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        // Outside 1000..10000000 the value is refused, so "500" fails and hashIterations keeps its
        // previous value.
        if (!ok || n < 1000 || n > 10000000)
            return bad();
        c.hashIterations = n;
    } else if (key == "console-socket" || key == "consolesocket") {
        c.consoleSocket = value.trimmed().toStdString();
    } else if (key == "quiet") {
        // Only "0" or "false" (in any case) turn quiet off; any other text, such as "no", turns it
        // on.
        c.quiet = value.trimmed() != "0" && value.trimmed().toLower() != "false";
    } else {
        *error = "unknown option: " + name.toStdString();
        return false;
    }
    return true;
}

}  // namespace

std::string ServerUsage() {
    return "usage: zovserver [options]            run the server\n"
           "       zovserver admin <command> ...  operator commands (zovserver admin help)\n"
           "options (also as 'name = value' under [Server] in the --config file):\n"
           "  --config FILE         read options from an INI file first\n"
           "  --listen ADDR         address every socket binds to (default 127.0.0.1)\n"
           "  --advertise ADDR      address given to clients in page and relay addresses\n"
           "  --hall-port N         hall port (23456)\n"
           "  --room-port1/2/3 N    room line ports (20011, 20022, 20033)\n"
           "  --relay-port N        media relay port (20050)\n"
           "  --http-port N         web pages (8080)\n"
           "  --db FILE             database (zovserver.db beside the program)\n"
           "  --hash-iterations N   PBKDF2 cost of new password hashes (600000)\n"
           "  --console-socket PATH operator console on a local socket\n"
           "  --quiet               no session log lines\n";
}

std::optional<ServerConfig> ParseServerOptions(const QStringList& args, const std::string& appDir,
                                               std::string* error, bool* help) {
    ServerConfig config;
    *help = false;
    // The config file first, so the command line overrides it.
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config") {
            if (!QFileInfo::exists(args[i + 1])) {
                *error = "config file not found: " + args[i + 1].toStdString();
                return std::nullopt;
            }
            IniFile ini(args[i + 1]);
            for (const QString& key : ini.SectionKeys("Server")) {
                if (!Apply(config, key, ini.ReadString("Server", key), error)) {
                    return std::nullopt;
                }
            }
        }
    }
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help returns at once with whatever has been parsed so far; nothing after it is checked.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return config;
        }
        // --quiet is the only option that takes no value.
        if (arg == "--quiet") {
            config.quiet = true;
            continue;
        }
        if (!arg.startsWith("--")) {
            *error = "unexpected argument: " + arg.toStdString();
            return std::nullopt;
        }
        QString name = arg.mid(2);
        QString value;
        // Both "--http-port=9000" and "--http-port 9000" give name "http-port" and value "9000".
        // The second form consumes the next argument by advancing i.
        if (const int eq = name.indexOf('='); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            *error = "missing value for " + arg.toStdString();
            return std::nullopt;
        }
        // The file was already applied in the first pass, so only its value is consumed here.
        if (name == "config") {
            continue;
        }
        if (!Apply(config, name, value, error)) {
            return std::nullopt;
        }
    }
    if (config.database.empty()) {
        config.database = appDir + "/zovserver.db";
    }
    // Replies must leave from the address clients reach, so a wildcard bind is rejected even
    // though ParseIpv4 accepted it.
    if (config.listen == "0.0.0.0") {
        *error =
            "--listen needs the address clients reach (replies must leave from it), "
            "not 0.0.0.0";
        return std::nullopt;
    }
    return config;
}

}  // namespace zov::server
