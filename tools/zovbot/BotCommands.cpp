// zovbot's command table. A new command is one entry here.

#include "Bot.h"
#include "hall/HallSession.h"
#include "session/Globals.h"

namespace zov::bot {

const std::map<QString, Bot::Command>& Bot::Commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("quit"),
         {QStringLiteral("log out and end with status 0"),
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
