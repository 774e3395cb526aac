// zovchat: the chat client. Start-up creates the global objects, applies the
// saved skin and decides between the login box and a start by parameters.

#include <QApplication>
#include <QStringList>
#include <iostream>

#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/SetSkin.h"
#include "session/StartParams.h"
#include "transport/Coding.h"

namespace {

constexpr int kExitBadParameters = 2;

void ReportStart(const zov::StartDecision& decision) {
    std::cout << "zovchat: hall servers:";
    for (const std::uint32_t server : zov::gChatCFG().HallServers) {
        std::cout << ' ' << zov::WireIpv4ToText(server);
    }
    std::cout << '\n';
    if (decision.path == zov::StartDecision::Path::Params) {
        // The digest is a password equivalent: only its length is shown.
        std::cout << "zovchat: started with parameters: user number " << decision.userId
                  << ", password digest of " << decision.passwordDigest.size()
                  << " characters; the hall window would open now.\n";
    } else {
        std::cout << "zovchat: no start parameters: the login box would open now.\n";
    }
    std::cout << "zovchat: the login box and the hall window are not built yet; "
                 "start-up ends here.\n";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zov::CreateGlobals();
    zov::TSetSkin skin(&app, zov::gChatCFG().AppPath);
    zov::SetGlobalSkin(&skin);
    QApplication::setApplicationDisplayName(QStringLiteral("聊天室"));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int status = 0;
    try {
        const zov::StartDecision decision = zov::DecideStart(args, zov::gChatCFG().Keys);
        zov::ApplyStartDecision(decision, zov::gChatCFG(), zov::MyUser());
        ReportStart(decision);
    } catch (const zov::TCodingError& error) {
        std::cerr << "zovchat: " << error.what() << '\n';
        status = kExitBadParameters;
    }

    zov::SetGlobalSkin(nullptr);
    zov::DestroyGlobals();
    return status;
}
