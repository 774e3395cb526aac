// INI reader over arbitrary bytes (UTF-8, GBK or garbage): reading, listing,
// writing and re-reading never crash, and a write survives the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/IniFile.h"
#include "session/TypeConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zov::IniFile ini;
    ini.LoadFromBytes(bytes);
    for (const QString& section : ini.Sections()) {
        for (const QString& key : ini.SectionKeys(section)) {
            (void)ini.ReadString(section, key);
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
            // Welcome formats come from such files.
            (void)zov::TzovTypeCFG::FillWelcomeFormat(ini.ReadGbk(section, key), {});
        }
    }
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("value"));
    zov::IniFile again;
    again.LoadFromBytes(ini.ToBytes());
    if (again.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Key")) != u"value") {
        std::abort();
    }
    return 0;
}
