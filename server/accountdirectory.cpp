/*
 * Keeps sign-in state in memory under one mutex. For each lower-cased address it holds the pending
 * code, the times codes were issued and the wrong guesses made within the last hour, and the
 * account id. For each account it holds the registered devices, keyed by hardware hash, and it
 * holds sessions keyed by bearer token with the device's public key. toJson and restore save and
 * load accounts, devices and sessions, but not codes or the hourly lists. changed() runs after the
 * lock is released, and only when a sign-in succeeds or sessions end.
 */
#include "accountdirectory.h"

#include "base64url.h"
#include "platform/jsondecoder.h"
#include "securerandom.h"

#include <openssl/crypto.h>

namespace {

// Lengths are compared first. Only texts of equal length reach CRYPTO_memcmp, whose running time
// does not depend on where the bytes differ.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), x.size()) == 0;
}

}

// Expects times in ascending order, as callers append them. It drops times an hour old or older,
// then says whether fewer than limit remain. For example, at 11:00 with limit 5 and entries 10:00,
// 10:30 and 10:59, the 10:00 entry equals the hour-ago mark and is dropped; 2 remain, so the
// result is true.
bool AccountDirectory::withinHourlyLimit(QList<QDateTime> &times, const QDateTime &now, int limit)
{
    const QDateTime hourAgo = now.addSecs(-3600);
    while (!times.isEmpty() && times.first() <= hourAgo)
        times.removeFirst();
    return times.size() < limit;
}

std::optional<QString> AccountDirectory::issueCode(const QString &address)
{
    const QString key = address.toLower();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(m_mutex);
    // operator[] creates the list on first use, and an emptied list stays in the map.
    QList<QDateTime> &issued = m_codesIssued[key];
    if (!withinHourlyLimit(issued, now, maximumCodesPerHour))
        return std::nullopt;
    issued.append(now);
    const QString code = SecureRandom::digits(6);
    // A new code replaces any pending code for the address and resets its wrong-attempt count to
    // 0.
    m_codes.insert(key, {code, now.addSecs(m_codeLifetimeSeconds), 0});
    return code;
}

AccountDirectory::SignIn AccountDirectory::check(const QString &address, const QString &code, const DeviceRegistration &device)
{
    const QString key = address.toLower();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(m_mutex);
    // Wrong guesses are counted per address across codes, so asking for a new code does not reset
    // this hourly limit.
    QList<QDateTime> &wrong = m_wrongGuesses[key];
    if (!withinHourlyLimit(wrong, now, maximumWrongGuessesPerHour)) {
        // Even the right code: otherwise guessing would simply go on.
        m_codes.remove(key);
        return {CodeCheck::AddressLocked, {}, {}};
    }
    const auto pending = m_codes.find(key);
    if (pending == m_codes.end())
        return {CodeCheck::NoCode, {}, {}};
    // Expiry is inclusive: at exactly the expiry time the code has already expired, and it is
    // removed.
    if (now >= pending->expires) {
        m_codes.erase(pending);
        return {CodeCheck::Expired, {}, {}};
    }
    // Each wrong guess counts twice: in the address's hourly list and against this code's
    // attempts. The code is dropped once its attempts reach maximumAttempts.
    if (!sameSecret(pending->code, code)) {
        wrong.append(now);
        if (++pending->wrongAttempts >= maximumAttempts) {
            m_codes.erase(pending);
            return {CodeCheck::TooManyAttempts, {}, {}};
        }
        return {CodeCheck::Wrong, {}, {}};
    }
    // A right code is used up at once, so it cannot sign in a second device.
    m_codes.erase(pending);

    // The first accepted sign-in for an address creates its account id, 16 random bytes in hex (32
    // characters); later sign-ins reuse it.
    QString &accountId = m_accountIds[key];
    if (accountId.isEmpty())
        accountId = QString::fromLatin1(SecureRandom::bytes(16).toHex());
    // A device with the same hwHash replaces its earlier registration, while sessions already
    // issued to it are left in place.
    m_devices[accountId].insert(device.hwHash, device);
    const QString token = QString::fromLatin1(Base64Url::encode(SecureRandom::bytes(32)));
    m_sessions.insert(token, {accountId, device.publicKey});
    return {CodeCheck::Accepted, token, accountId};
}

AccountDirectory::SignIn AccountDirectory::verify(const QString &address, const QString &code, const DeviceRegistration &device)
{
    // Wrapping check() this way lets changed() run after check()'s lock has been released.
    SignIn result = check(address, code, device);
    if (result.check == CodeCheck::Accepted)
        changed();
    return result;
}

std::optional<AccountDirectory::Session> AccountDirectory::session(const QString &token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.constFind(token);
    if (it == m_sessions.constEnd())
        return std::nullopt;
    return *it;
}

bool AccountDirectory::endSession(const QString &token)
{
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_sessions.remove(token) > 0;
    }
    if (ended)
        changed();
    return ended;
}

int AccountDirectory::endAllSessions(const QString &accountId)
{
    int ended = 0;
    {
        std::lock_guard lock(m_mutex);
        // erase() returns the next entry, so the loop advances only when it keeps one.
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->accountId == accountId) {
                it = m_sessions.erase(it);
                ++ended;
            } else {
                ++it;
            }
        }
    }
    if (ended > 0)
        changed();
    return ended;
}

// Leaves out pending codes and the hourly issue and guess lists.
QJsonObject AccountDirectory::toJson() const
{
    std::lock_guard lock(m_mutex);
    QJsonObject accounts;
    for (auto it = m_accountIds.begin(); it != m_accountIds.end(); ++it)
        accounts.insert(it.key(), it.value());
    QJsonObject devices;
    for (auto account = m_devices.begin(); account != m_devices.end(); ++account) {
        QJsonObject byHash;
        for (const DeviceRegistration &device : account.value())
            byHash.insert(device.hwHash, QJsonObject{{QStringLiteral("name"), device.name},
                                                     {QStringLiteral("model"), device.model},
                                                     {QStringLiteral("osVersion"), device.osVersion},
                                                     {QStringLiteral("publicKey"), QString::fromLatin1(Base64Url::encode(device.publicKey))}});
        devices.insert(account.key(), byHash);
    }
    QJsonObject sessions;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
        sessions.insert(it.key(), QJsonObject{{QStringLiteral("accountId"), it->accountId},
                                              {QStringLiteral("publicKey"), QString::fromLatin1(Base64Url::encode(it->publicKey))}});
    return {{QStringLiteral("accounts"), accounts}, {QStringLiteral("devices"), devices}, {QStringLiteral("sessions"), sessions}};
}

// Reads every section into locals before taking the lock. Members change only through the three
// moves at the end, after every field has been read.
void AccountDirectory::restore(const QJsonObject &state)
{
    using namespace JsonDecoder;
    // Accepts a public key only when its base64url text decodes to exactly 32 bytes.
    const auto key = [](const QJsonObject &object, const QString &name, const QString &path) {
        const auto bytes = Base64Url::decode(string(required(object, name, path), join(path, name)).toLatin1());
        if (!bytes || bytes->size() != 32)
            fail(DecodingError::Kind::DataCorrupted, join(path, name), QStringLiteral("expected a base64url Ed25519 public key"));
        return *bytes;
    };
    QHash<QString, QString> accountIds;
    const QJsonObject accounts = object(required(state, QStringLiteral("accounts")), QStringLiteral("accounts"));
    for (auto it = accounts.begin(); it != accounts.end(); ++it)
        accountIds.insert(it.key(), string(it.value(), join(QStringLiteral("accounts"), it.key())));
    QHash<QString, QHash<QString, DeviceRegistration>> devices;
    const QJsonObject allDevices = object(required(state, QStringLiteral("devices")), QStringLiteral("devices"));
    for (auto account = allDevices.begin(); account != allDevices.end(); ++account) {
        const QString accountPath = join(QStringLiteral("devices"), account.key());
        const QJsonObject byHash = object(account.value(), accountPath);
        for (auto it = byHash.begin(); it != byHash.end(); ++it) {
            const QString path = join(accountPath, it.key());
            const QJsonObject fields = object(it.value(), path);
            DeviceRegistration device;
            // A device's hwHash is its key in the object, just as toJson wrote it.
            device.hwHash = it.key();
            device.name = string(required(fields, QStringLiteral("name"), path), join(path, QStringLiteral("name")));
            device.model = string(required(fields, QStringLiteral("model"), path), join(path, QStringLiteral("model")));
            device.osVersion = string(required(fields, QStringLiteral("osVersion"), path), join(path, QStringLiteral("osVersion")));
            device.publicKey = key(fields, QStringLiteral("publicKey"), path);
            devices[account.key()].insert(device.hwHash, device);
        }
    }
    QHash<QString, Session> sessions;
    const QJsonObject allSessions = object(required(state, QStringLiteral("sessions")), QStringLiteral("sessions"));
    for (auto it = allSessions.begin(); it != allSessions.end(); ++it) {
        const QString path = join(QStringLiteral("sessions"), it.key());
        const QJsonObject fields = object(it.value(), path);
        sessions.insert(it.key(), {string(required(fields, QStringLiteral("accountId"), path), join(path, QStringLiteral("accountId"))),
                                   key(fields, QStringLiteral("publicKey"), path)});
    }
    std::lock_guard lock(m_mutex);
    // Pending codes and the hourly lists are kept as they are; only accounts, devices and sessions
    // are replaced.
    m_accountIds = std::move(accountIds);
    m_devices = std::move(devices);
    m_sessions = std::move(sessions);
}
