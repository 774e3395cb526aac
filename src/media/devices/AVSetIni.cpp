/*
 * Reads and writes the integer driver indexes kept in section AVSet of AVSet.ini in the
 * installation folder. Each call builds its own IniFile on AVSetPath(), so nothing is cached
 * between calls. The three writers share WriteKey, which sets one key, saves and logs a failed
 * save.
 */
#include "media/devices/AVSetIni.h"

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "media/devices/DeviceLog.h"

namespace zov::devices {
namespace {

const QString kSection = QStringLiteral("AVSet");

bool WriteKey(const QString& key, int index) {
    IniFile ini(AVSetPath());
    ini.WriteInteger(kSection, key, index);
    if (!ini.Save()) {
        qCWarning(lcDevices) << "cannot write" << key << "to" << ini.path();
        return false;
    }
    return true;
}

}  // namespace

QString AVSetPath() {
    return AppPaths::AppPath() + QStringLiteral("AVSet.ini");
}

int ReadVideoDrvIndex() {
    return IniFile(AVSetPath()).ReadInteger(kSection, QStringLiteral("VideoDrvIndex"), 0);
}

bool WriteVideoDrvIndex(int index) {
    return WriteKey(QStringLiteral("VideoDrvIndex"), index);
}

bool WriteAudioInDrvIndex(int index) {
    return WriteKey(QStringLiteral("AudioInDrvIndex"), index);
}

bool WriteAudioOutDrvIndex(int index) {
    return WriteKey(QStringLiteral("AudioOutDrvIndex"), index);
}

}  // namespace zov::devices
