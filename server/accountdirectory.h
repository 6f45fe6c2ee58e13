#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

/// What a device sends about itself at sign-in.
struct DeviceRegistration {
    QString name;
    QString model;
    QString osVersion;
    QString hwHash;
    QByteArray publicKey; ///< 32 raw bytes
};

/**
 * @brief Accounts, one-time codes, devices and sessions, in memory and safe across threads.
 *
 * An account is keyed by its lower-cased address and known to clients only by an opaque random
 * identifier. A code is good for one sign-in, for a limited time and a limited number of
 * wrong guesses; a new code for the same address replaces the old one.
 */
class AccountDirectory
{
public:
    static constexpr int maximumAttempts = 5;

    explicit AccountDirectory(qint64 codeLifetimeSeconds) : m_codeLifetimeSeconds(codeLifetimeSeconds) {}

    struct Session {
        QString accountId;
        QByteArray publicKey;
    };

    enum class CodeCheck { Accepted, NoCode, Expired, Wrong, TooManyAttempts };
    struct SignIn {
        CodeCheck check = CodeCheck::NoCode;
        QString session;
        QString accountId;
    };

    /// A fresh six-digit code for `address` (lower-cased here), replacing any earlier one.
    [[nodiscard]] QString issueCode(const QString &address);
    /// Checks the code; on success registers the device and opens a session for it.
    [[nodiscard]] SignIn verify(const QString &address, const QString &code, const DeviceRegistration &device);
    [[nodiscard]] std::optional<Session> session(const QString &token) const;
    /// Ends one session; false when it was not live.
    bool endSession(const QString &token);
    /// Ends every session of the account; returns how many ended.
    int endAllSessions(const QString &accountId);

private:
    struct PendingCode {
        QString code;
        QDateTime expires;
        int wrongAttempts = 0;
    };

    const qint64 m_codeLifetimeSeconds;
    mutable std::mutex m_mutex;
    QHash<QString, PendingCode> m_codes;                            // by address
    QHash<QString, QString> m_accountIds;                           // address → account identifier
    QHash<QString, QHash<QString, DeviceRegistration>> m_devices;   // account → hardware hash → device
    QHash<QString, Session> m_sessions;                             // token → session
};
