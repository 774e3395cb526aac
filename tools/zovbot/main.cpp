// zovbot: a headless zovchat on the same core classes, for tests, load and
// demos. See Usage() in Bot.cpp.

#include <QCoreApplication>
#include <cstdio>

#include "Bot.h"
#include "common/AppPaths.h"
#include "session/Globals.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program name so only the options remain.
    args.removeFirst();
    // Help is checked before parsing, so it works even alongside options that would not parse.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("%s\n", zov::bot::Usage().toUtf8().constData());
        return 0;
    }
    QString error;
    const std::optional<zov::bot::Options> options = zov::bot::ParseOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "zovbot: %s\n%s\n", error.toUtf8().constData(),
                     zov::bot::Usage().toUtf8().constData());
        return zov::bot::kExitUsage;
    }
    // The application path is set before CreateGlobals.
    if (!options->appDir.isEmpty()) {
        zov::AppPaths::SetAppPath(options->appDir);
    }
    zov::CreateGlobals();
    // Stays kExitRefused when Start fails, and then the event loop never runs.
    int status = zov::bot::kExitRefused;
    {
        // The bot lives in its own scope so it is destroyed before DestroyGlobals.
        zov::bot::Bot bot(*options);
        if (bot.Start()) {
            status = QCoreApplication::exec();
        }
    }
    zov::DestroyGlobals();
    return status;
}
