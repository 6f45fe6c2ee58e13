#include "accountdirectory.h"

#include "base64url.h"
#include "securerandom.h"

#include <openssl/crypto.h>

namespace {

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), x.size()) == 0;
}

}

QString AccountDirectory::issueCode(const QString &address)
{
    const QString code = SecureRandom::digits(6);
    std::lock_guard lock(m_mutex);
    m_codes.insert(address.toLower(), {code, QDateTime::currentDateTimeUtc().addSecs(m_codeLifetimeSeconds), 0});
    return code;
}

AccountDirectory::SignIn AccountDirectory::verify(const QString &address, const QString &code, const DeviceRegistration &device)
{
    const QString key = address.toLower();
    std::lock_guard lock(m_mutex);
    const auto pending = m_codes.find(key);
    if (pending == m_codes.end())
        return {CodeCheck::NoCode, {}, {}};
    if (QDateTime::currentDateTimeUtc() >= pending->expires) {
        m_codes.erase(pending);
        return {CodeCheck::Expired, {}, {}};
    }
    if (!sameSecret(pending->code, code)) {
        if (++pending->wrongAttempts >= maximumAttempts) {
            m_codes.erase(pending);
            return {CodeCheck::TooManyAttempts, {}, {}};
        }
        return {CodeCheck::Wrong, {}, {}};
    }
    m_codes.erase(pending);

    QString &accountId = m_accountIds[key];
    if (accountId.isEmpty())
        accountId = QString::fromLatin1(SecureRandom::bytes(16).toHex());
    m_devices[accountId].insert(device.hwHash, device);
    const QString token = QString::fromLatin1(Base64Url::encode(SecureRandom::bytes(32)));
    m_sessions.insert(token, {accountId, device.publicKey});
    return {CodeCheck::Accepted, token, accountId};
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
    std::lock_guard lock(m_mutex);
    return m_sessions.remove(token) > 0;
}

int AccountDirectory::endAllSessions(const QString &accountId)
{
    std::lock_guard lock(m_mutex);
    int ended = 0;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->accountId == accountId) {
            it = m_sessions.erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    return ended;
}
