#pragma once
// The process-wide objects of the client, created before any window in this
// order: gEncrypt (the envelope cipher shared by every connection), gChatCFG
// (LoadConfig, then LoadLoginSet; its [Keys] then key gEncrypt). MyUser, the
// logged-in user, exists from the start, zero. gTypeCFG exists while the hall
// window does (it creates and frees it). The skin catalogue gSkin is the UI
// side's (session/SetSkin.h).
//
// Main thread only, except gEncrypt, which any receive thread may use (it
// locks itself).

#include <memory>

#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/Encrypt.h"

namespace zov {

// Creates gEncrypt and gChatCFG (reading the configuration and the key
// library). Calling it again replaces both.
void CreateGlobals();
// The same without the key library (tests, tools that never connect).
void CreateGlobalsWithoutKeyLibrary();
// Frees gEncrypt, then gChatCFG; MyUser is zeroed.
void DestroyGlobals();
bool GlobalsCreated();

// Valid between CreateGlobals and DestroyGlobals.
TEncrypt& gEncrypt();
TzovChatCFG& gChatCFG();
TRoomSelfInfo& MyUser();

// gTypeCFG: created from AppPath's UserLevel.ini by the hall window; null
// when there is none.
void CreateTypeCFG();
void DestroyTypeCFG();
TzovTypeCFG* gTypeCFG();

}  // namespace zov
