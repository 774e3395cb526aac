// zovchat: the chat client. Start-up creates the global objects, applies the
// saved skin and decides between the login box and a start by parameters.

#include <QApplication>
#include <QStringList>
#include <iostream>

#include "chat/ChatWebProfile.h"
#include "common/Clock.h"
#include "hall/ClientMedia.h"
#include "hall/ClientRun.h"
#include "hall/HallAutomation.h"
#include "hall/RoomHallForm.h"
#include "media/av/MediaService.h"
#include "media/devices/ClientDevices.h"
#include "session/AppLocale.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/LoginForm.h"
#include "session/PasswordVault.h"
#include "session/SetSkin.h"
#include "session/StartParams.h"
#include "session/WindowPlacement.h"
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
                  << ", password digest of " << decision.passwordDigest.size() << " characters.\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The chat panes' picture scheme must be known before the application exists.
    zov::RegisterChatSchemes();
    zov::LimitWebRenderers();
    QApplication app(argc, argv);
    zov::LoadQtTranslations(app);
    zov::InstallWindowPlacement(app);
    zov::CreateGlobals();
    zov::SetApplicationIcon(app, zov::gChatCFG().AppPath);
    zov::TSetSkin skin(&app, zov::gChatCFG().AppPath);
    zov::SetGlobalSkin(&skin);
    QApplication::setApplicationDisplayName(QStringLiteral("聊天室"));
    // The mixer volumes (TfrmAudio) for the whole run.
    const zov::QtScheduler deviceClock;
    zov::devices::ClientDevices devices(deviceClock);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int status = 0;
    try {
        const zov::StartDecision decision = zov::DecideStart(args, zov::gChatCFG().Keys);
        zov::ApplyStartDecision(decision, zov::gChatCFG(), zov::MyUser());
        ReportStart(decision);
        zov::PasswordVault vault(zov::gChatCFG());
        // Outlives the hall window and every room window.
        zov::QtScheduler mediaScheduler;
        const auto media = zov::MakeClientMediaService(zov::gChatCFG().ConfigPath(),
                                                       zov::gChatCFG().Keys, mediaScheduler);
        zov::ClientRunHooks hooks;
        hooks.OnLoginBox = [](zov::TfrmLogin& login) { zov::ApplyLoginAutomation(login); };
        hooks.OnHall = [&media](zov::TfrmRoomHall& hall) {
            hall.SetMediaService(media.get());
            zov::ApplyHallAutomation(hall);
        };
        status = zov::RunClient(decision.path == zov::StartDecision::Path::LoginBox,
                                zov::gChatCFG(), zov::MyUser(), vault, hooks);
    } catch (const zov::TCodingError& error) {
        std::cerr << "zovchat: " << error.what() << '\n';
        status = kExitBadParameters;
    }

    zov::SetGlobalSkin(nullptr);
    zov::DestroyGlobals();
    return status;
}
