/*
 * Routes remembered passwords either to QtKeychain or to the per-user configuration file.
 * SecretStoreAvailable probes the store once and caches the answer in available_. ReadUserPwd,
 * WriteUserPwd and Forget consult it, and user numbers of 0 or less never touch the store. Every
 * keychain job runs through RunJob, which blocks in a nested event loop for up to
 * kSecretStoreWaitMs. Without ZOV_HAVE_KEYCHAIN the secret helpers report nothing stored, so the
 * config file serves.
 */
#include "session/PasswordVault.h"

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include "common/TextUtils.h"
#include "session/ChatConfig.h"

#ifdef ZOV_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace zov {
namespace {

constexpr int kSecretStoreWaitMs = 3000;
const char* const kProbeKey = "zovchat-probe";

#ifdef ZOV_HAVE_KEYCHAIN
// Runs a keychain job to its end (or the wait limit); the job's error.
QKeychain::Error RunJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool done = false;
    // This flag catches a job that finishes inside start(). A quit() sent before exec() would be
    // lost, and the loop would then wait the full limit.
    QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
    job.start();
    if (!done) {
        limit.start(kSecretStoreWaitMs);
        // User input is held back while waiting, but timers and other events still run, so the job
        // can progress.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // A job still running at the limit counts as OtherError, so a store that is silent for 3
    // seconds counts as a failure.
    return done ? job.error() : QKeychain::OtherError;
}
#endif

}  // namespace

PasswordVault::PasswordVault(TzovChatCFG& config) : config_(config) {}

bool PasswordVault::SecretStoreAvailable() {
    if (!available_) {
#ifdef ZOV_HAVE_KEYCHAIN
        if (qgetenv("ZOV_SECRET_STORE") == "off") {
            available_ = false;
        } else {
            QKeychain::ReadPasswordJob probe(QString::fromLatin1(kServiceName));
            probe.setKey(QString::fromLatin1(kProbeKey));
            const QKeychain::Error error = RunJob(probe);
            // EntryNotFound counts as available because the probe key is not normally stored. Any
            // other error or a timeout marks the store unavailable for the vault's lifetime.
            available_ = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        }
#else
        available_ = false;
#endif
    }
    return *available_;
}

void PasswordVault::ReadUserPwd(std::int32_t userId) {
    if (userId > 0 && SecretStoreAvailable()) {
        // A secret that is missing or cannot be read falls through to the config file. This
        // includes a password written there while no store was available.
        if (std::optional<std::string> secret = ReadSecret(userId)) {
            config_.SavedPwd = TrimText(*secret);
            return;
        }
    }
    config_.ReadUserPwd(userId);
}

bool PasswordVault::WriteUserPwd(std::int32_t userId, const std::string& passwordGbk) {
    if (userId <= 0) {
        return false;
    }
    if (SecretStoreAvailable()) {
        // An empty password deletes the secret and counts as stored whatever the delete returns.
        const bool stored =
            passwordGbk.empty() ? (DeleteSecret(userId), true) : WriteSecret(userId, passwordGbk);
        if (stored) {
            // The folder is still made (other per-user files live there), but
            // the file keeps no password.
            config_.WriteUserPwd(userId, std::string());
            return true;
        }
    }
    // Reached when the store is unavailable, when the write failed or when the number is not
    // positive, the last case having already returned false.
    return config_.WriteUserPwd(userId, passwordGbk);
}

void PasswordVault::Forget(std::int32_t userId) {
    if (userId > 0 && SecretStoreAvailable()) {
        DeleteSecret(userId);
    }
}

std::optional<std::string> PasswordVault::ReadSecret(std::int32_t userId) {
#ifdef ZOV_HAVE_KEYCHAIN
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kServiceName));
    job.setKey(QString::number(userId));
    if (RunJob(job) != QKeychain::NoError) {
        return std::nullopt;
    }
    // The bytes come back exactly as written, raw GBK, with no text conversion.
    const QByteArray data = job.binaryData();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
#else
    (void)userId;
    return std::nullopt;
#endif
}

bool PasswordVault::WriteSecret(std::int32_t userId, const std::string& passwordGbk) {
#ifdef ZOV_HAVE_KEYCHAIN
    QKeychain::WritePasswordJob job(QString::fromLatin1(kServiceName));
    job.setKey(QString::number(userId));
    job.setBinaryData(QByteArray(passwordGbk.data(), static_cast<qsizetype>(passwordGbk.size())));
    return RunJob(job) == QKeychain::NoError;
#else
    (void)userId;
    (void)passwordGbk;
    return false;
#endif
}

bool PasswordVault::DeleteSecret(std::int32_t userId) {
#ifdef ZOV_HAVE_KEYCHAIN
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kServiceName));
    job.setKey(QString::number(userId));
    const QKeychain::Error error = RunJob(job);
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
#else
    (void)userId;
    return false;
#endif
}

}  // namespace zov
