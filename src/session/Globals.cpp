/*
 * Holds the process-wide singletons in file-local unique_ptrs. Create builds the cipher and the
 * configuration, loads the configuration, then keys the cipher with the envelopeKey just read.
 * gEncrypt and gChatCFG throw std::logic_error outside CreateGlobals..DestroyGlobals, while
 * gTypeCFG simply returns null.
 */
#include "session/Globals.h"

#include <stdexcept>

namespace zov {
namespace {

std::unique_ptr<TEncrypt> gEncryptObject;
std::unique_ptr<TzovChatCFG> gChatCFGObject;
std::unique_ptr<TzovTypeCFG> gTypeCFGObject;
TRoomSelfInfo gMyUser;

void Create(bool withKeyLibrary) {
    gEncryptObject = std::make_unique<TEncrypt>();
    gChatCFGObject = std::make_unique<TzovChatCFG>();
    if (withKeyLibrary) {
        gChatCFGObject->LoadConfig();
    } else {
        gChatCFGObject->LoadConfigFiles();
    }
    // Runs after the load because ConfigPath needs the AppPath that load fills.
    gChatCFGObject->LoadLoginSet();
    // Keying comes last so the cipher uses any [Keys] override and not the built-in default.
    gEncryptObject->SetKey(gChatCFGObject->Keys.envelopeKey);
}

}  // namespace

void CreateGlobals() {
    Create(true);
}

void CreateGlobalsWithoutKeyLibrary() {
    Create(false);
}

void DestroyGlobals() {
    gEncryptObject.reset();
    gChatCFGObject.reset();
    // gTypeCFG is left alone here; only DestroyTypeCFG frees it.
    gMyUser = TRoomSelfInfo{};
}

bool GlobalsCreated() {
    return gEncryptObject && gChatCFGObject;
}

TEncrypt& gEncrypt() {
    if (!gEncryptObject) {
        throw std::logic_error("gEncrypt used before CreateGlobals");
    }
    return *gEncryptObject;
}

TzovChatCFG& gChatCFG() {
    if (!gChatCFGObject) {
        throw std::logic_error("gChatCFG used before CreateGlobals");
    }
    return *gChatCFGObject;
}

TRoomSelfInfo& MyUser() {
    return gMyUser;
}

void CreateTypeCFG() {
    gTypeCFGObject = std::make_unique<TzovTypeCFG>();
}

void DestroyTypeCFG() {
    gTypeCFGObject.reset();
}

TzovTypeCFG* gTypeCFG() {
    return gTypeCFGObject.get();
}

}  // namespace zov
