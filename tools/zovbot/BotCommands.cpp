// zovbot's command table. A new command is one entry here.

#include "Bot.h"
#include "BotRooms.h"
#include "hall/HallSession.h"
#include "session/Globals.h"

namespace zov::bot {

void LinkSendCommand(Bot& bot, const QStringList& args);
void LinkWatchCommand(Bot& bot, const QStringList& args);
void LinkStopCommand(Bot& bot, const QStringList& args);

namespace {

std::optional<std::int32_t> Number(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0 ? std::optional<std::int32_t>(n) : std::nullopt;
}

// The rooms of a logged-in bot, or an error event.
BotRooms* RoomsOf(Bot& bot) {
    if (!bot.rooms()) {
        bot.Emit(QStringLiteral("error"),
                 {{QStringLiteral("text"), QStringLiteral("not logged in")}});
    }
    return bot.rooms();
}

// ROOM [USER] TEXT...: the text is the rest of the line, spaces kept single.
void Say(Bot& bot, const QStringList& args, bool addressed, bool whisper, const char* usage) {
    const int textAt = addressed ? 2 : 1;
    const auto room = args.size() > textAt ? Number(args[0]) : std::nullopt;
    const auto user = addressed && args.size() > textAt ? Number(args[1]) : std::optional(0);
    if (!room || !user) {
        bot.Emit(QStringLiteral("error"), {{QStringLiteral("text"), QString::fromUtf8(usage)}});
        return;
    }
    if (BotRooms* rooms = RoomsOf(bot)) {
        rooms->Say(*room, *user, whisper, args.mid(textAt).join(u' '));
    }
}

}  // namespace

const std::map<QString, Bot::Command>& Bot::Commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("quit"),
         {QStringLiteral("leave every room, log out and end with status 0"),
          [](Bot& bot, const QStringList&) { bot.Finish(kExitClean); }}},
        {QStringLiteral("help"),
         {QStringLiteral("list the commands"),
          [](Bot& bot, const QStringList&) {
              QJsonObject commands;
              for (const auto& [name, command] : Commands()) {
                  commands.insert(name, command.help);
              }
              bot.Emit(QStringLiteral("help"), {{QStringLiteral("commands"), commands}});
          }}},
        {QStringLiteral("enter"),
         {QStringLiteral("enter ROOM [PASSWORD]: enter a room (up to five at once)"),
          [](Bot& bot, const QStringList& args) {
              const auto room = args.isEmpty() ? std::nullopt : Number(args[0]);
              if (!room) {
                  bot.Emit(
                      QStringLiteral("error"),
                      {{QStringLiteral("text"), QStringLiteral("usage: enter ROOM [PASSWORD]")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->Enter(*room, args.size() > 1 ? args[1] : QString());
              }
          }}},
        {QStringLiteral("leave"),
         {QStringLiteral("leave ROOM: leave a room"),
          [](Bot& bot, const QStringList& args) {
              const auto room = args.isEmpty() ? std::nullopt : Number(args[0]);
              if (!room) {
                  bot.Emit(QStringLiteral("error"),
                           {{QStringLiteral("text"), QStringLiteral("usage: leave ROOM")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->Leave(*room);
              }
          }}},
        {QStringLiteral("say"),
         {QStringLiteral("say ROOM TEXT: public chat to everybody"),
          [](Bot& bot, const QStringList& args) {
              Say(bot, args, false, false, "usage: say ROOM TEXT");
          }}},
        {QStringLiteral("to"),
         {QStringLiteral("to ROOM USER TEXT: public chat addressed to a user"),
          [](Bot& bot, const QStringList& args) {
              Say(bot, args, true, false, "usage: to ROOM USER TEXT");
          }}},
        {QStringLiteral("whisper"),
         {QStringLiteral("whisper ROOM USER TEXT: a whisper only the user sees"),
          [](Bot& bot, const QStringList& args) {
              Say(bot, args, true, true, "usage: whisper ROOM USER TEXT");
          }}},
        {QStringLiteral("users"),
         {QStringLiteral("users ROOM: list the users of a room"),
          [](Bot& bot, const QStringList& args) {
              const auto room = args.isEmpty() ? std::nullopt : Number(args[0]);
              if (!room) {
                  bot.Emit(QStringLiteral("error"),
                           {{QStringLiteral("text"), QStringLiteral("usage: users ROOM")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->ListUsers(*room);
              }
          }}},
        {QStringLiteral("link-send"),
         {QStringLiteral("link-send HOST:PORT [--rate N] [--size B] [--video pattern|file:PATH] "
                         "[--audio tone:HZ[:DBFS]|sweep|clicks:MS|wav:FILE]: stream probes on "
                         "channels 1 and 2 (video on 1, audio on 2 instead) through the relay "
                         "(own ticket)"),
          LinkSendCommand}},
        {QStringLiteral("link-watch"),
         {QStringLiteral("link-watch HOST:PORT USER [--frames DIR] [--audio-out FILE.wav]: "
                         "receive a user's stream, reported per second; --frames plays the video "
                         "out into PNG files, --audio-out the sound into a WAV file"),
          LinkWatchCommand}},
        {QStringLiteral("link-stop"),
         {QStringLiteral("link-stop: end every media link"), LinkStopCommand}},
        {QStringLiteral("status"),
         {QStringLiteral("show the connection state and the own user"),
          [](Bot& bot, const QStringList&) {
              const HallSession* session = bot.session();
              static const char* const kStates[] = {"idle", "searching", "connected", "logged-in",
                                                    "closed"};
              const int state = session ? static_cast<int>(session->state()) : 0;
              bot.Emit(QStringLiteral("status"),
                       {{QStringLiteral("state"), QString::fromLatin1(kStates[state])},
                        {QStringLiteral("user"), MyUser().UserID},
                        {QStringLiteral("money"), MyUser().Money}});
          }}},
    };
    return table;
}

}  // namespace zov::bot
