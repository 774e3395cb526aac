#pragma once
// RunClient: the login box (for a start without parameters), then the hall
// window until it closes. A login the hall refuses, or "返回登录" after a
// search time-out, brings the login box back with the number and the
// password as typed and the reason shown in it; a start by parameters has no
// login box and ends instead, as before.

#include <functional>

namespace zov {

class PasswordVault;
class TfrmLogin;
class TfrmRoomHall;
class TzovChatCFG;
struct TRoomSelfInfo;

struct ClientRunHooks {
    // Called with every login box before it shows / every hall window
    // before it shows (automation, tests).
    std::function<void(TfrmLogin& login)> OnLoginBox;
    std::function<void(TfrmRoomHall& hall)> OnHall;
};

// The exit status of the hall window's event loop, 0 when the login box was
// cancelled.
int RunClient(bool withLoginBox, TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
              const ClientRunHooks& hooks = {});

}  // namespace zov
