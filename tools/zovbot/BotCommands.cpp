// zovbot's command table. A new command is one entry here.

#include "Bot.h"
#include "BotRooms.h"
#include "hall/HallSession.h"
#include "session/Globals.h"
#include "session/SelfInfoChange.h"

namespace zov::bot {

// The link commands, declared here so the table below can name them.
void LinkSendCommand(Bot& bot, const QStringList& args);
void LinkWatchCommand(Bot& bot, const QStringList& args);
void LinkStopCommand(Bot& bot, const QStringList& args);

namespace {

// Accepts only positive integers: "7" gives 7, while "0", "-3" and "abc" give nullopt. A room or
// user 0 is therefore always refused.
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
    // args.size() > textAt makes an empty text a usage error.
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

// ROOM USER [WORD]: a microphone command on a user of a room.
template <class Action>
void OnUser(Bot& bot, const QStringList& args, int words, const char* usage, Action action) {
    const auto room = args.size() >= 2 ? Number(args[0]) : std::nullopt;
    const auto user = args.size() >= 2 ? Number(args[1]) : std::nullopt;
    // Room and user must both be positive numbers and the required word present; otherwise the
    // usage text goes out as an error.
    if (!room || !user || args.size() < 2 + words) {
        bot.Emit(QStringLiteral("error"), {{QStringLiteral("text"), QString::fromUtf8(usage)}});
        return;
    }
    if (BotRooms* rooms = RoomsOf(bot)) {
        action(*rooms, *room, *user, words > 0 ? args[2] : QString());
    }
}

// ROOM USER [KIND]: an administration action on a user of a room.
Bot::Command AdminCommand(const char* action, const char* help, bool withKind = false) {
    const QString name = QString::fromLatin1(action);
    return {QString::fromUtf8(help), [name, withKind](Bot& bot, const QStringList& args) {
                const auto room = args.size() >= 2 ? Number(args[0]) : std::nullopt;
                const auto user = args.size() >= 2 ? Number(args[1]) : std::nullopt;
                // With a kind, it must be 1 to 3: "kick 5 9 2" uses 2, "kick 5 9" defaults to 1,
                // and "kick 5 9 4" or "kick 5 9 x" is refused.
                const auto kind = withKind && args.size() > 2 ? Number(args[2]) : std::optional(1);
                if (!room || !user || !kind || *kind > 3 || (!withKind && args.size() > 2)) {
                    bot.Emit(QStringLiteral("error"),
                             {{QStringLiteral("text"),
                               QStringLiteral("usage: ") + name +
                                   (withKind ? QStringLiteral(" ROOM USER [1|2|3]")
                                             : QStringLiteral(" ROOM USER"))}});
                } else if (BotRooms* rooms = RoomsOf(bot)) {
                    // The action name goes to BotRooms as the string given to AdminCommand.
                    rooms->Administer(*room, name, *user, *kind);
                }
            }};
}

}  // namespace

// NICK [OLD NEW]: the own profile through the hall server (19021).
void ProfileCommand(Bot& bot, const QStringList& args) {
    HallSession* session = bot.session();
    if (args.size() != 1 && args.size() != 3) {
        bot.Emit(QStringLiteral("error"),
                 {{QStringLiteral("text"), QStringLiteral("usage: profile NICK [OLD NEW]")}});
        return;
    }
    // Needs a logged-in hall session, not merely rooms.
    if (!session || session->state() != HallSession::State::LoggedIn) {
        bot.Emit(QStringLiteral("error"),
                 {{QStringLiteral("text"), QStringLiteral("not logged in")}});
        return;
    }
    SelfInfoChangeInput input;
    input.nickName = args[0];
    if (args.size() == 3) {
        input.oldPassword = args[1];
        // The new password is given once and also used as its confirmation.
        input.newPassword = input.newPasswordAgain = args[2];
    }
    // A refusal from the builder is answered locally as result -1 and nothing is sent.
    const SelfInfoChangeBuilt built = BuildSelfInfoChange(MyUser(), input);
    if (!built.request) {
        bot.Emit(QStringLiteral("profile-answer"),
                 {{QStringLiteral("result"), -1}, {QStringLiteral("text"), built.refusal}});
        return;
    }
    // The requested nickname is recorded before the request goes out.
    bot.SetPendingNickName(args[0]);
    session->SendToHall(session->HallIP(), session->HallPort(), built.request->Write());
}

// A function-local static, built once on first call. Help's lambda calls Commands() again when it
// runs, after the table exists. std::map keeps the names sorted.
const std::map<QString, Bot::Command>& Bot::Commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("quit"),
         {QStringLiteral("leave every room, log out and end with status 0"),
          [](Bot& bot, const QStringList&) { bot.Finish(kExitClean); }}},
        {QStringLiteral("help"),
         {QStringLiteral("list the commands"),
          [](Bot& bot, const QStringList&) {
              // Maps each command name to its help text.
              QJsonObject commands;
              for (const auto& [name, command] : Commands()) {
                  commands.insert(name, command.help);
              }
              bot.Emit(QStringLiteral("help"), {{QStringLiteral("commands"), commands}});
          }}},
        {QStringLiteral("enter"),
         {QStringLiteral("enter ROOM [PASSWORD]: enter a room (up to five at once)"),
          [](Bot& bot, const QStringList& args) {
              // The password is optional; an empty string is passed when it is missing.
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
        {QStringLiteral("mic"),
         {QStringLiteral("mic ROOM KIND: ask for a microphone (1 public, 2 private for anyone, 3 "
                         "friends, 4 on confirmation, 6 the queue; 0 leaves)"),
          [](Bot& bot, const QStringList& args) {
              // Exactly two arguments; the kind must fit in 0 to 255 so the cast to uint8_t is
              // exact. Kind 0 is accepted and leaves the microphone.
              const auto room = args.size() == 2 ? Number(args[0]) : std::nullopt;
              bool ok = false;
              const int kind = args.size() == 2 ? args[1].toInt(&ok) : -1;
              if (!room || !ok || kind < 0 || kind > 255) {
                  bot.Emit(QStringLiteral("error"),
                           {{QStringLiteral("text"), QStringLiteral("usage: mic ROOM KIND")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->Mic(*room, static_cast<std::uint8_t>(kind));
              }
          }}},
        {QStringLiteral("av"),
         {QStringLiteral("av ROOM send [--audio SRC] [--video pattern|none|file:PATH] | av ROOM "
                         "audio on|off | av ROOM watch [--frames DIR] [--audio-out FILE.wav] | av "
                         "ROOM switches PANEL PICTURE SOUND: the audio/video panels (README)"),
          [](Bot& bot, const QStringList& args) {
              // Needs at least ROOM and a subcommand. Everything after the room goes to
              // BotRooms::AV unparsed, so its own errors come from there.
              const auto room = args.size() >= 2 ? Number(args[0]) : std::nullopt;
              if (!room) {
                  bot.Emit(QStringLiteral("error"),
                           {{QStringLiteral("text"), QStringLiteral("usage: av ROOM ...")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->AV(*room, args.mid(1));
              }
          }}},
        {QStringLiteral("pull"),
         {QStringLiteral("pull ROOM USER: pull a user onto the public microphone or off his "
                         "microphone (rights bit 11)"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 0, "usage: pull ROOM USER",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString&) {
                         r.Pull(room, user);
                     });
          }}},
        {QStringLiteral("mic-time"),
         {QStringLiteral("mic-time ROOM USER: five more minutes of microphone time (bit 16)"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 0, "usage: mic-time ROOM USER",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString&) {
                         r.MicTime(room, user);
                     });
          }}},
        {QStringLiteral("mic-order"),
         {QStringLiteral("mic-order ROOM USER top|up|down|bottom: move a user in the queue"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 1, "usage: mic-order ROOM USER top|up|down|bottom",
                     [&bot](BotRooms& r, std::int32_t room, std::int32_t user, const QString& w) {
                         // The direction sent is the word's position: top 0, up 1, down 2, bottom
                         // 3.
                         static const QStringList kWords{"top", "up", "down", "bottom"};
                         const auto direction = kWords.indexOf(w);
                         if (direction < 0) {
                             bot.Emit(QStringLiteral("error"),
                                      {{QStringLiteral("text"),
                                        QStringLiteral("direction: top, up, down or bottom")}});
                             return;
                         }
                         r.MicOrder(room, user, static_cast<std::uint8_t>(direction));
                     });
          }}},
        {QStringLiteral("video"),
         {QStringLiteral("video ROOM USER: connect to a user's private microphone"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 0, "usage: video ROOM USER",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString&) {
                         r.Video(room, user);
                     });
          }}},
        {QStringLiteral("answer-video"),
         {QStringLiteral("answer-video ROOM USER yes|no: answer a request to connect to the own "
                         "private microphone"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 1, "usage: answer-video ROOM USER yes|no",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString& w) {
                         // Only the exact word "yes" accepts; anything else, including "Yes",
                         // answers no.
                         r.AnswerVideo(room, user, w == QStringLiteral("yes"));
                     });
          }}},
        {QStringLiteral("viewers"),
         {QStringLiteral("viewers ROOM: the viewers of the own private microphone"),
          [](Bot& bot, const QStringList& args) {
              const auto room = args.isEmpty() ? std::nullopt : Number(args[0]);
              if (!room) {
                  bot.Emit(QStringLiteral("error"),
                           {{QStringLiteral("text"), QStringLiteral("usage: viewers ROOM")}});
              } else if (BotRooms* rooms = RoomsOf(bot)) {
                  rooms->Viewers(*room);
              }
          }}},
        {QStringLiteral("forbid-viewer"),
         {QStringLiteral("forbid-viewer ROOM USER: stop a viewer of the own private microphone"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 0, "usage: forbid-viewer ROOM USER",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString&) {
                         r.ForbidViewer(room, user);
                     });
          }}},
        {QStringLiteral("stop-watching"),
         {QStringLiteral("stop-watching ROOM USER: close a private microphone's panel (the "
                         "own one leaves the microphone)"),
          [](Bot& bot, const QStringList& args) {
              OnUser(bot, args, 0, "usage: stop-watching ROOM USER",
                     [](BotRooms& r, std::int32_t room, std::int32_t user, const QString&) {
                         r.StopWatching(room, user);
                     });
          }}},
        {QStringLiteral("kick"),
         AdminCommand("kick",
                      "kick ROOM USER [1|2|3]: kick a user (2: and black-list the user, 3: and "
                      "the address)",
                      true)},
        {QStringLiteral("silence"),
         AdminCommand("silence", "silence ROOM USER: silence a user, or release a silenced one")},
        {QStringLiteral("add-manager"),
         AdminCommand("add-manager", "add-manager ROOM USER: make a user a manager of the room")},
        {QStringLiteral("add-temp-manager"),
         AdminCommand("add-temp-manager",
                      "add-temp-manager ROOM USER: make a user a temporary manager")},
        {QStringLiteral("forbid-primic"),
         AdminCommand("forbid-primic",
                      "forbid-primic ROOM USER: forbid a user's private microphones")},
        {QStringLiteral("info"), AdminCommand("info", "info ROOM USER: a user's profile")},
        {QStringLiteral("ip"), AdminCommand("ip", "ip ROOM USER: look up a user's address")},
        {QStringLiteral("profile"),
         {QStringLiteral("profile NICK [OLD NEW]: change the own nickname (and password)"),
          ProfileCommand}},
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
              // Indexed by the session state's integer value, so these names follow that enum's
              // order. Without a session, index 0 ("idle") is used.
              static const char* const kStates[] = {"idle", "searching", "connected", "logged-in",
                                                    "closed"};
              const int state = session ? static_cast<int>(session->state()) : 0;
              // The user and money come from MyUser, which is queried even when not logged in.
              bot.Emit(QStringLiteral("status"),
                       {{QStringLiteral("state"), QString::fromLatin1(kStates[state])},
                        {QStringLiteral("user"), MyUser().UserID},
                        {QStringLiteral("money"), MyUser().Money}});
          }}},
    };
    // Every call returns the same table object.
    return table;
}

}  // namespace zov::bot
