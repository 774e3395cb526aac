/*
 * Sets up a benchmark client installation in a throwaway folder. It copies the Skin and Picture
 * folders from the built app directory, then points AppPaths and the global chat configuration at
 * that folder and at the bench server's hall and three room ports on loopback.
 */
#include "BenchClient.h"

#include <filesystem>

#include "BenchServer.h"
#include "common/AppPaths.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"

namespace zov::bench {

void PrepareBenchClient(const QString& appDir, const QString& folder, const BenchServer& server) {
    const QString appPath = folder + u'/';
    namespace fs = std::filesystem;
    for (const char* part : {"Skin", "Picture"}) {
        fs::copy(fs::path(appDir.toStdString()) / part,
                 (appPath + QString::fromLatin1(part)).toStdString(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    AppPaths::SetAppPath(appPath);
    TzovChatCFG& config = gChatCFG();
    config.AppPath = appPath;
    config.HallServers = {ResolveIpv4("127.0.0.1")};
    config.PortHall = server.hallPort;
    config.PortRoom1 = server.roomPorts[0];
    config.PortRoom2 = server.roomPorts[1];
    config.PortRoom3 = server.roomPorts[2];
}

}  // namespace zov::bench
