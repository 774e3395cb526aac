#pragma once
// The remembered password of a user number. Where the system has a secret
// store (Secret Service / KWallet through QtKeychain) the password lives
// there, keyed by the user number, and the per-user Config.ini keeps no
// [Set] UserPwd. Without a secret store (a bare X server, CI) the per-user
// Config.ini serves, in its usual scrambled format, readable by the user
// alone (TzovChatCFG::WriteUserPwd).
//
// The secret store is asked synchronously, with a short wait, so the login
// box can fill the password box as the number changes. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace zov {

class TzovChatCFG;

class PasswordVault {
public:
    // Service name under which the passwords are filed in the secret store.
    static constexpr const char* kServiceName = "zovchat";

    // The environment variable ZOV_SECRET_STORE=off turns the secret store
    // off (the file format then serves).
    explicit PasswordVault(TzovChatCFG& config);

    // config.SavedPwd := the remembered (trimmed) password, empty when none.
    void ReadUserPwd(std::int32_t userId);
    // Remembers the password; an empty one forgets it. False when nothing
    // could be written.
    bool WriteUserPwd(std::int32_t userId, const std::string& passwordGbk);
    // Forgets the password in the secret store (the per-user folder is the
    // caller's).
    void Forget(std::int32_t userId);

    // Whether a secret store answered (probed once, on first use).
    bool SecretStoreAvailable();

private:
    std::optional<std::string> ReadSecret(std::int32_t userId);
    bool WriteSecret(std::int32_t userId, const std::string& passwordGbk);
    bool DeleteSecret(std::int32_t userId);

    TzovChatCFG& config_;
    std::optional<bool> available_;
};

}  // namespace zov
