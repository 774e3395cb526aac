// The link-send / link-watch / link-stop commands of zovbot.

#include "Bot.h"
#include "BotLinks.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"

namespace zov::bot {
namespace {

// Reports a failure as an "error" event whose only field is the given text.
void Error(Bot& bot, const QString& text) {
    bot.Emit(QStringLiteral("error"), {{QStringLiteral("text"), text}});
}

// HOST:PORT -> address and port; false when either is unusable.
bool Relay(const QString& text, std::uint32_t* address, std::uint16_t* port) {
    const int colon = text.lastIndexOf(u':');
    if (colon <= 0) {
        return false;
    }
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || p <= 0 || p > 65535) {
        return false;
    }
    *address = ResolveIpv4(text.left(colon).toStdString());
    *port = static_cast<std::uint16_t>(p);
    // A resolved address of 0 counts as unusable, so the call fails even though address and port
    // have already been written.
    return *address != 0;
}

// The links need the own media ticket from the hall login.
bool LoggedIn(Bot& bot) {
    // Both a room connection and a nonzero media ticket are needed. The error event is emitted
    // here, so callers only have to return.
    if (!bot.rooms() || gChatCFG().MediaTicket == 0) {
        Error(bot, QStringLiteral("not logged in"));
        return false;
    }
    return true;
}

}  // namespace

void LinkSendCommand(Bot& bot, const QStringList& args) {
    const QString usage = QStringLiteral(
        "usage: link-send HOST:PORT [--rate N] [--size B] [--video pattern|file:PATH] "
        "[--audio tone:HZ[:DBFS]|sweep|clicks:MS|wav:FILE]");
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (args.isEmpty() || !Relay(args[0], &address, &port)) {
        Error(bot, usage);
        return;
    }
    int rate = 50;
    int size = 200;
    BotLinks::SendMedia media;
    // Options are read as option/value pairs. An unknown option leaves ok false and ends in the
    // usage error.
    for (int i = 1; i < args.size(); i += 2) {
        const QString option = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = false;
        if (option == QLatin1String("--rate") || option == QLatin1String("--size")) {
            const int number = value.toInt(&ok);
            // A non-number, zero or negative value fails. The assignment below still runs, but the
            // command then returns with usage.
            ok = ok && number > 0;
            (option == QLatin1String("--rate") ? rate : size) = number;
        } else if (option == QLatin1String("--video")) {
            media.video = ParseVideoSource(value);
            ok = media.video.has_value();
        } else if (option == QLatin1String("--audio")) {
            media.audio = value;  // the source is checked when it starts
            ok = !value.isEmpty();
        }
        if (!ok) {
            Error(bot, usage);
            return;
        }
    }
    // All arguments are checked before the login test, so a malformed command reports usage even
    // when not logged in.
    if (LoggedIn(bot)) {
        bot.links().Send(address, port, gChatCFG().MediaTicket, rate, size, media);
    }
}

void LinkWatchCommand(Bot& bot, const QStringList& args) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool ok = false;
    // With fewer than two arguments ok stays false, which skips the option loop and leads to the
    // usage error below.
    const int user = args.size() >= 2 ? args[1].toInt(&ok) : 0;
    BotLinks::WatchMedia media;
    for (int i = 2; ok && i < args.size(); i += 2) {
        // --frames accepts an empty value, while --audio-out needs a non-empty file name. An
        // option without a following value fails.
        if (args[i] == QLatin1String("--frames") && i + 1 < args.size()) {
            media.frames = args[i + 1];
        } else if (args[i] == QLatin1String("--audio-out") && i + 1 < args.size() &&
                   !args[i + 1].isEmpty()) {
            media.audioOut = args[i + 1];
        } else {
            ok = false;
        }
    }
    if (args.size() < 2 || !Relay(args[0], &address, &port) || !ok || user <= 0) {
        Error(bot, QStringLiteral(
                       "usage: link-watch HOST:PORT USER [--frames DIR] [--audio-out FILE.wav]"));
        return;
    }
    if (LoggedIn(bot)) {
        bot.links().Watch(address, port, user, gChatCFG().MediaTicket, media);
    }
}

// Arguments are ignored, and link-stopped is emitted even when nothing was running.
void LinkStopCommand(Bot& bot, const QStringList&) {
    bot.links().StopAll();
    bot.Emit(QStringLiteral("link-stopped"));
}

}  // namespace zov::bot
