// Our key library: fills the hall-server record from vemro_C.txt beside the
// library (one host name or dotted address per line, '#' starts a comment;
// 127.0.0.1 when the file is absent). The server-entry key is the built-in
// one unless Config.ini beside the library overrides it in [Keys].

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <string>
#include <vector>

#include "common/IniFile.h"
#include "session/ChatConfig.h"
#include "session/KeyLibrary.h"

namespace {

QString OwnFolder() {
    Dl_info info{};
    // Any address inside this library names its file.
    static const int anchor = 0;
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + u'/';
}

std::vector<std::string> ReadHosts(const QString& folder) {
    QFile file(folder + QStringLiteral("vemro_C.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {"127.0.0.1"};
    }
    std::vector<std::string> hosts;
    while (!file.atEnd() && hosts.size() < zov::kKeyRecordEntries) {
        QByteArray line = file.readLine(4096);
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0) {
            line.truncate(hash);
        }
        line = line.trimmed();
        if (!line.isEmpty()) {
            hosts.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
        }
    }
    return hosts;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void KeyClient(void* buffer610) {
    if (buffer610 == nullptr) {
        return;
    }
    try {
        const QString folder = OwnFolder();
        const zov::IniFile config(folder + QStringLiteral("Config.ini"));
        const zov::EnvelopeKeys keys = zov::TzovChatCFG::ReadKeys(config);
        zov::FillKeyRecord(static_cast<std::uint8_t*>(buffer610), ReadHosts(folder),
                           keys.serverEntryKey);
    } catch (...) {
        // Nothing may cross the C boundary; the record stays as filled so far.
    }
}
