#pragma once
// A client under benchmark in a throwaway installation: the built
// installation's Skin and Picture folders copied into `folder`, AppPaths and
// the client configuration (gChatCFG) pointed at it and at the server's ports.

#include <QString>

namespace zov::bench {

class BenchServer;

void PrepareBenchClient(const QString& appDir, const QString& folder, const BenchServer& server);

}  // namespace zov::bench
