#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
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
 * wrong guesses; a new code for the same address replaces the old one. Guessing is limited
 * per address too, across codes: so many codes and so many wrong guesses an hour, so that
 * asking for new codes never buys more guesses.
 */
class AccountDirectory
{
public:
    /// Wrong guesses that end a code.
    static constexpr int maximumAttempts = 5;
    /// Wrong guesses per address within an hour, whatever the codes.
    static constexpr int maximumWrongGuessesPerHour = 20;
    /// Codes per address within an hour.
    static constexpr int maximumCodesPerHour = 10;

    explicit AccountDirectory(qint64 codeLifetimeSeconds) : m_codeLifetimeSeconds(codeLifetimeSeconds) {}

    struct Session {
        QString accountId;
        QByteArray publicKey;
    };

    enum class CodeCheck { Accepted, NoCode, Expired, Wrong, TooManyAttempts, AddressLocked };
    struct SignIn {
        CodeCheck check = CodeCheck::NoCode;
        QString session;
        QString accountId;
    };

    /// A fresh six-digit code for `address` (lower-cased here), replacing any earlier one;
    /// none when the address had its codes for this hour.
    [[nodiscard]] std::optional<QString> issueCode(const QString &address);
    /// Checks the code; on success registers the device and opens a session for it.
    [[nodiscard]] SignIn verify(const QString &address, const QString &code, const DeviceRegistration &device);
    [[nodiscard]] std::optional<Session> session(const QString &token) const;
    /// Ends one session; false when it was not live.
    bool endSession(const QString &token);
    /// Ends every session of the account; returns how many ended.
    int endAllSessions(const QString &accountId);

    /// Called (outside the lock) after every change to accounts, devices or sessions.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    /// Accounts, devices and sessions (not codes or guess counts, which die with the process).
    [[nodiscard]] QJsonObject toJson() const;
    /// Replaces accounts, devices and sessions with those of `state`; throws DecodingError.
    void restore(const QJsonObject &state);

private:
    struct PendingCode {
        QString code;
        QDateTime expires;
        int wrongAttempts = 0;
    };

    [[nodiscard]] SignIn check(const QString &address, const QString &code, const DeviceRegistration &device);
    /// Drops the times of `times` that are an hour old, then tells whether `limit` remain.
    [[nodiscard]] static bool withinHourlyLimit(QList<QDateTime> &times, const QDateTime &now, int limit);

    void changed() const
    {
        if (m_onChange)
            m_onChange();
    }

    const qint64 m_codeLifetimeSeconds;
    std::function<void()> m_onChange;
    QHash<QString, QList<QDateTime>> m_codesIssued;                 // address → when, within the hour
    QHash<QString, QList<QDateTime>> m_wrongGuesses;                // address → when, within the hour
    mutable std::mutex m_mutex;
    QHash<QString, PendingCode> m_codes;                            // by address
    QHash<QString, QString> m_accountIds;                           // address → account identifier
    QHash<QString, QHash<QString, DeviceRegistration>> m_devices;   // account → hardware hash → device
    QHash<QString, Session> m_sessions;                             // token → session
};
