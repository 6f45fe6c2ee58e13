/*
 * Keeps the signed-in account in the keychain. Loading reads the JSON item "credentials.v1" first
 * and only falls back to the separate "session" and "email" items when that item is absent;
 * loading blocks and is meant for a background thread. Saving and clearing run the keychain work
 * on a QtConcurrent worker and are awaited as coroutines. Saving writes only the JSON item; the
 * older items are left in place.
 */
#include "account/identity/cachedaccount.h"

#include "account/identity/strictutf8.h"
#include "platform/keychainstatus.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

QByteArray CachedAccount::toJson() const
{
    // Both fields are always written, even when empty, because `fromJson` requires both keys.
    const QJsonObject object{{QStringLiteral("session"), session}, {QStringLiteral("email"), email}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CachedAccount CachedAccount::fromJson(const QJsonValue &value)
{
    const QJsonObject object = JsonDecoder::object(value);
    CachedAccount account;
    account.session = JsonDecoder::string(JsonDecoder::required(object, QStringLiteral("session")), QStringLiteral("session"));
    account.email = JsonDecoder::string(JsonDecoder::required(object, QStringLiteral("email")), QStringLiteral("email"));
    return account;
}

QString CachedAccountError::errorDescription() const
{
    if (const KeychainFailure *failure = keychainFailure())
        return failure->errorDescription();
    // Every decoding error gets this one fixed text; its details are not shown.
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

using LoadResult = KeychainResult<std::optional<CachedAccount>, CachedAccountError>;

LoadResult loadCachedAccount(const Keychain &keychain, bool interactive)
{
    const auto credentials = keychain.read(QString::fromLatin1(CachedAccountItems::credentials), interactive);
    // A keychain failure stops the load; the older items are not tried.
    if (!credentials)
        return CachedAccountError{credentials.error()};
    // A present but undecodable "credentials.v1" is an error, not a reason to fall back to the
    // older items.
    if (const std::optional<QByteArray> &bytes = credentials.value()) {
        auto decoded = JsonDecoder::decode<CachedAccount>([&] { return CachedAccount::fromJson(JsonDecoder::parse(*bytes)); });
        if (!decoded)
            return CachedAccountError{decoded.error};
        return std::optional<CachedAccount>(*decoded.value);
    }

    // The older layout: one item per field, the e-mail address optional.
    const auto session = keychain.read(QString::fromLatin1(CachedAccountItems::legacySession), interactive);
    if (!session)
        return CachedAccountError{session.error()};
    // With no older session item there is no account, even if an "email" item remains.
    if (!session.value())
        return std::optional<CachedAccount>();
    CachedAccount account;
    // Stored bytes that are not valid UTF-8 count as a keychain decode failure rather than being
    // decoded leniently.
    const std::optional<QString> sessionText = strictUtf8(*session.value());
    if (!sessionText)
        return CachedAccountError{KeychainFailure{KeychainStatus::unableToDecode}};
    account.session = *sessionText;

    const auto email = keychain.read(QString::fromLatin1(CachedAccountItems::legacyEmail), interactive);
    if (!email)
        return CachedAccountError{email.error()};
    // A missing "email" item leaves the e-mail address empty; the session alone is enough for an
    // account.
    if (email.value()) {
        const std::optional<QString> emailText = strictUtf8(*email.value());
        if (!emailText)
            return CachedAccountError{KeychainFailure{KeychainStatus::unableToDecode}};
        account.email = *emailText;
    }
    // An account read from the older items is returned but not rewritten as "credentials.v1" here.
    return std::optional<CachedAccount>(account);
}

LoadResult loadCachedAccount(bool interactive)
{
    return loadCachedAccount(Keychain::main(), interactive);
}

// The work is started in a statement of its own: g++ 12 destroys temporaries of a
// co_await expression twice, and the lambda holds the keychain.
QCoro::Task<KeychainResult<void>> saveCachedAccount(CachedAccount account, Keychain keychain)
{
    // The account and keychain are captured by value, so the worker does not depend on the
    // caller's objects.
    QFuture<KeychainResult<void>> saved = QtConcurrent::run([account, keychain] {
        return keychain.write(QString::fromLatin1(CachedAccountItems::credentials), account.toJson());
    });
    co_return co_await saved;
}

QCoro::Task<KeychainResult<void>> clearCachedAccount(Keychain keychain)
{
    QFuture<KeychainResult<void>> cleared = QtConcurrent::run([keychain]() -> KeychainResult<void> {
        // When removing "credentials.v1" fails, the older session item is left as it was.
        if (auto removed = keychain.remove(QString::fromLatin1(CachedAccountItems::credentials)); !removed)
            return removed;
        return keychain.remove(QString::fromLatin1(CachedAccountItems::legacySession));
    });
    co_return co_await cleared;
}

QCoro::Task<KeychainResult<void>> saveCachedAccount(const CachedAccount &account)
{
    return saveCachedAccount(account, Keychain::main());
}

QCoro::Task<KeychainResult<void>> clearCachedAccount()
{
    return clearCachedAccount(Keychain::main());
}
