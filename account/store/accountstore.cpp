/*
 * Drives the account on the main thread: the start-up load, the email-code sign-in, session
 * refreshes from a timer and from system events, sign-out, and the authorised cloud-script calls.
 * Start-up reads the stored identity and account on a worker thread, swaps in a client built from
 * the real identity, sets the phase, then installs the timer and the observers. Every setter emits
 * its change signal, and setSessionToken also advances m_session, a counter that coroutines
 * compare after each round trip to drop answers for a session that ended or was replaced.
 * Coroutines hold the store through QPointer and return early once it is destroyed.
 */
#include "account/store/accountstore.h"

#include "account/client/corvaneaccountconfig.h"
#include "platform/bundlekeys.h"
#include "platform/decimalinteger.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QTimer>
#include <QtConcurrent>

#include <utility>

namespace {

using LoadResult = KeychainResult<StoredAccount, CachedAccountError>;

// Converts the configured gap from seconds to milliseconds at compile time; a gap of 300 seconds
// would give 300000.
constexpr qint64 minimumRefreshGapMilliseconds = qint64(CorvaneAccountConfig::minimumRefreshGap() * 1000);

QString normalizedEmail(const QString &typed)
{
    // QString's white space is Unicode's separators plus tab, line feed to carriage return
    // and next line: the set an address may be typed or pasted with.
    return typed.trimmed().toLower();
}

} // namespace

AccountStore::AccountStore(CorvaneProduct product, qint64 build, bool buildFromBundle, QUrl baseURL,
                           AccountEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_product(product),
      m_build(buildFromBundle ? bundleBuildNumber(m_environment.bundle) : build),
      m_identity(DeviceIdentity::placeholder())
{
    // Missing dependencies get defaults so that later code can use defaults, events and now
    // without checks; a plain SystemEvents never emits anything.
    if (!m_environment.defaults)
        m_environment.defaults = std::make_shared<UserDefaults>();
    if (!m_environment.events)
        m_environment.events = std::make_shared<SystemEvents>();
    if (!m_environment.now)
        m_environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_api = makeClient(baseURL, m_identity);
}

AccountStore::~AccountStore() = default;

qint64 AccountStore::bundleBuildNumber(const BundleSettings &bundle)
{
    // Missing or empty version text and a failed parse both fall back to build 1.
    const QString text = bundle.string(BundleKeys::bundleVersion).value_or(QString());
    if (text.isEmpty())
        return 1;
    return parseDecimalInteger(text).value_or(1);
}

std::optional<QString> AccountStore::accountIdentifier(const std::optional<QString> &email)
{
    // An absent or empty address gives no identifier; otherwise the SHA-256 of a fixed prefix plus
    // the UTF-8 address is base64url-encoded into 43 characters.
    if (!email || email->isEmpty())
        return std::nullopt;
    // The reporters need a stable identifier, not the address itself.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("corvane-account:") + email->toUtf8(), QCryptographicHash::Sha256);
    return DeviceIdentity::base64url(digest);
}

std::shared_ptr<APIClient> AccountStore::makeClient(const QUrl &baseURL, const DeviceIdentity &identity) const
{
    APIClient::Options options;
    options.timeoutMilliseconds = int(m_environment.requestTimeout.count());
    return APIClient::create(baseURL, identity, m_environment.trust, std::move(options));
}

Keychain AccountStore::keychain() const
{
    // Returns the injected keychain when there is one, else the user's; it is returned by value so
    // that worker closures can capture it, sharing the same backends.
    return m_environment.keychain.value_or(Keychain::main());
}

// Setters.

void AccountStore::setIdentity(const DeviceIdentity &identity)
{
    m_identity = identity;
    Q_EMIT identityChanged();
}

void AccountStore::setPhase(const Phase &phase)
{
    const bool changed = m_phase != phase;
    m_phase = phase;
    if (changed)
        Q_EMIT phaseChanged();
}

void AccountStore::setEmail(const std::optional<QString> &email)
{
    const bool changed = m_email != email;
    m_email = email;
    if (changed)
        Q_EMIT emailChanged();
}

void AccountStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AccountStore::setErrorMessage(const std::optional<QString> &message)
{
    const bool changed = m_errorMessage != message;
    m_errorMessage = message;
    if (changed)
        Q_EMIT errorMessageChanged();
}

void AccountStore::setOffline(bool offline)
{
    if (m_offline == offline)
        return;
    m_offline = offline;
    Q_EMIT offlineChanged();
}

void AccountStore::setLastRefresh(const std::optional<QDateTime> &time)
{
    const bool changed = m_lastRefresh != time;
    m_lastRefresh = time;
    if (changed)
        Q_EMIT lastRefreshChanged();
}

void AccountStore::setOnAccountChange(AccountChangeCallback callback)
{
    m_onAccountChange = std::move(callback);
    Q_EMIT onAccountChangeChanged();
}

void AccountStore::setApi(std::shared_ptr<APIClient> api)
{
    if (m_api == api)
        return;
    m_api = std::move(api);
    Q_EMIT apiChanged();
}

void AccountStore::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    Q_EMIT startingChanged();
}

void AccountStore::setIdentityReady(bool ready)
{
    if (m_identityReady == ready)
        return;
    m_identityReady = ready;
    Q_EMIT identityReadyChanged();
}

void AccountStore::setSessionToken(const std::optional<QString> &token)
{
    const bool changed = m_sessionToken != token;
    m_sessionToken = token;
    // m_session advances on every call, even when the token stays the same, so every refresh or
    // script answer still pending from before is dropped.
    ++m_session;
    if (changed)
        Q_EMIT sessionTokenChanged();
}

void AccountStore::setTimer(QTimer *timer)
{
    if (m_timer == timer)
        return;
    m_timer = timer;
    Q_EMIT timerChanged();
}

void AccountStore::setObservers(const QList<QMetaObject::Connection> &observers)
{
    m_observers = observers;
    Q_EMIT observersChanged();
}

// Start-up, timer and observers.

void AccountStore::start(bool interactive)
{
    // A start while another one runs is ignored, and so is a start once the phase has left loading
    // or storageUnavailable; only a first start or a retry after a storage failure goes on.
    if (m_starting)
        return;
    if (m_phase.kind != PhaseKind::StorageUnavailable && m_phase.kind != PhaseKind::Loading)
        return;
    setStarting(true);
    setPhase(Phase::loading());
    runStart(interactive);
}

void AccountStore::readAhead()
{
    // Starts the non-interactive read at most once; runStart takes it over.
    if (!m_readAhead)
        m_readAhead = readStored(false);
}

AccountStore::StoredRead AccountStore::readStored(bool interactive)
{
    // The signed-out flag is read here, on the calling thread, and not inside the worker.
    const bool signedOut = m_environment.defaults->boolValue(signedOutKey);
    AccountEnvironment::Loader loader = m_environment.loadStoredAccount;
    if (!loader) {
        // The keychain is captured by value, so the worker never touches the store object.
        loader = [keychain = keychain()](bool interactive, bool signedOut) {
            return AccountEnvironment::loadFromKeychain(keychain, interactive, signedOut);
        };
    }
    // The keychain may block on a locked collection or a prompt: never on this thread.
    return QtConcurrent::run(
        [loader, interactive, signedOut]() -> std::optional<LoadResult> { return loader(interactive, signedOut); });
}

QCoro::Task<> AccountStore::runStart(bool interactive)
{
    QPointer<AccountStore> self(this);
    // A read begun ahead serves only the first start, and only a non-interactive one: any
    // later start reads afresh.
    std::optional<StoredRead> ahead = std::exchange(m_readAhead, std::nullopt);
    // The exchange clears m_readAhead on both paths, so an interactive start drops an unused read
    // begun ahead.
    StoredRead loading = ahead && !interactive ? *ahead : readStored(interactive);
    std::optional<LoadResult> loaded = co_await loading;
    if (!self)
        co_return;

    // A missing result and a failed load both end in storageUnavailable; the missing result gives
    // an empty message.
    if (!loaded || !*loaded) {
        setIdentityReady(false);
        setPhase(Phase::storageUnavailable(loaded ? loaded->error().errorDescription() : QString()));
        setStarting(false);
        co_return;
    }

    StoredAccount stored = std::move(*loaded).value();
    setIdentity(stored.identity);
    // The client is rebuilt for the loaded identity with the same base URL, so requests are signed
    // with the stored key instead of the placeholder.
    setApi(makeClient(m_api->baseURL(), stored.identity));
    setIdentityReady(true);
    if (stored.account) {
        setSessionToken(stored.account->session);
        setEmail(stored.account->email);
    } else {
        setSessionToken(std::nullopt);
        setEmail(std::nullopt);
    }
    // The phase follows the token: a cached account with a session gives signedIn, while a
    // signed-out start or one with no account gives signedOut.
    setPhase(m_sessionToken ? Phase::signedIn() : Phase::signedOut());
    if (isSignedIn() && m_onAccountChange) {
        // The callback is copied before the call so that replacing it from inside the call cannot
        // destroy the running one; the store may be gone afterwards, hence the check.
        const AccountChangeCallback callback = m_onAccountChange;
        callback(accountIdentifier(m_email));
        if (!self)
            co_return;
    }
    // The timer and observers are live before the first refresh starts, and starting stays true
    // until that refresh ends, so start cannot run again meanwhile.
    installTimersAndObservers();
    QCoro::Task<> refreshing = refreshAccount();
    co_await refreshing;
    if (!self)
        co_return;
    setStarting(false);
}

void AccountStore::installTimersAndObservers()
{
    // m_timer also serves as the installed-once flag, so a retried start adds no second timer and
    // no second observers.
    if (m_timer)
        return;
    // The closures hold the store weakly: a store that is gone is simply not refreshed.
    const QPointer<AccountStore> weak(this);
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may drift by minutes over six hours
    timer->setInterval(m_environment.refreshInterval);
    connect(timer, &QTimer::timeout, this, [weak] {
        if (weak)
            weak->refreshAccount();
    });
    timer->start();
    setTimer(timer);

    SystemEvents *events = m_environment.events.get();
    const QMetaObject::Connection wake = connect(events, &SystemEvents::didWake, this, [weak] {
        if (weak)
            weak->refreshAccount();
    });
    const QMetaObject::Connection active = connect(events, &SystemEvents::didBecomeActive, this, [weak] {
        if (weak)
            weak->becameActive();
    });
    setObservers({wake, active});
}

QCoro::Task<> AccountStore::becameActive()
{
    // Without any refresh yet, the gap counts from the earliest date: always long enough.
    const QDateTime now = m_environment.now();
    // With a gap of 300000 ms, becoming active 299 s after the last refresh is skipped and at 301
    // s it refreshes; at exactly 300 s it is also skipped.
    if (m_lastRefresh && m_lastRefresh->msecsTo(now) <= minimumRefreshGapMilliseconds)
        co_return;
    QCoro::Task<> refreshing = refreshAccount();
    co_await refreshing;
}

// Sign-in.

QCoro::Task<> AccountStore::performBusy(Step step)
{
    // A step is refused silently while the identity is not loaded or while another step runs, so
    // two sign-in steps never overlap.
    if (!m_identityReady)
        co_return;
    if (m_busy)
        co_return;
    QPointer<AccountStore> self(this);
    setBusy(true);
    setErrorMessage(std::nullopt);
    QCoro::Task<std::optional<StepFailure>> running = step();
    const std::optional<StepFailure> failure = co_await running;
    if (!self)
        co_return;
    if (failure) {
        // A storage failure marks the identity unready and moves to storageUnavailable, a phase
        // from which start can retry.
        if (const auto *keychainFailure = std::get_if<KeychainFailure>(&failure->cause)) {
            setIdentityReady(false);
            setPhase(Phase::storageUnavailable(keychainFailure->errorDescription()));
        } else if (const auto *apiError = std::get_if<APIError>(&failure->cause)) {
            // The server's message when it gave one (even an empty one), else the code's text.
            setErrorMessage(apiError->errorDescription());
        } else {
            setErrorMessage(std::get<QString>(failure->cause));
        }
    }
    // Busy is cleared on every path that reaches here, failures included.
    setBusy(false);
}

QCoro::Task<> AccountStore::sendCode(QString address)
{
    const QString email = normalizedEmail(address);
    // Only a rough check: the address needs an '@' and a '.' anywhere in it, so "a@b" is refused
    // and "a.b@c" passes.
    if (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.'))) {
        setErrorMessage(invalidEmailText);
        co_return;
    }
    QCoro::Task<> running = performBusy([this, email] { return requestCode(email); });
    co_await running;
}

QCoro::Task<std::optional<AccountStore::StepFailure>> AccountStore::requestCode(QString email)
{
    QPointer<AccountStore> self(this);
    // The client is held by shared pointer for the whole request, so a setApi during the request
    // cannot free it.
    const std::shared_ptr<APIClient> api = m_api;
    QCoro::Task<APIResult<OK>> sending = api->request<OK>(QStringLiteral("POST"), QStringLiteral("/v1/auth/email/start"),
                                                          QJsonObject{{QStringLiteral("email"), email}}, std::nullopt, false);
    const APIResult<OK> result = co_await sending;
    if (!self)
        co_return std::nullopt;
    if (!result)
        co_return failureOf(result);
    // The normalized address is kept and carried into codeSent, from which verify reads it back.
    setEmail(email);
    setPhase(Phase::codeSent(email));
    co_return std::nullopt;
}

QCoro::Task<> AccountStore::verify(QString code)
{
    // Verification runs only in codeSent, and it uses the address that this phase carries, not one
    // typed again.
    if (m_phase.kind != PhaseKind::CodeSent)
        co_return;
    QCoro::Task<> verifying = verifyCode(m_phase.email, code);
    co_await verifying;
}

QCoro::Task<> AccountStore::verifyCode(QString email, QString code)
{
    QCoro::Task<> running = performBusy([this, email, code] { return verificationStep(email, code); });
    co_await running;
}

QCoro::Task<std::optional<AccountStore::StepFailure>> AccountStore::verificationStep(QString email, QString code)
{
    QPointer<AccountStore> self(this);
    const std::shared_ptr<APIClient> api = m_api;
    // The body carries the device description from the current client, beside the address and the
    // code.
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("client"), QStringLiteral("device")},
                           {QStringLiteral("device"), api->devicePayload()}};
    QCoro::Task<APIResult<SignInResponse>> sending =
        api->request<SignInResponse>(QStringLiteral("POST"), QStringLiteral("/v1/auth/email/verify"), body, std::nullopt, false);
    const APIResult<SignInResponse> result = co_await sending;
    if (!self)
        co_return std::nullopt;
    if (!result)
        co_return failureOf(result);
    QCoro::Task<std::optional<StepFailure>> applying = applySignIn(result.value(), email);
    co_return co_await applying;
}

QCoro::Task<std::optional<AccountStore::StepFailure>> AccountStore::applySignIn(SignInResponse response, QString email)
{
    QPointer<AccountStore> self(this);
    // Only a session that is safely stored is taken over.
    QCoro::Task<KeychainResult<void>> saving = saveCachedAccount(CachedAccount{response.session, email}, keychain());
    const KeychainResult<void> saved = co_await saving;
    if (!self)
        co_return std::nullopt;
    if (!saved)
        co_return StepFailure{saved.error()};
    setSessionToken(response.session);
    setEmail(email);
    // The signed-out flag is cleared and synced, so the next start loads the saved account.
    m_environment.defaults->setBool(signedOutKey, false);
    m_environment.defaults->sync();
    setPhase(Phase::signedIn());
    setLastRefresh(m_environment.now());
    if (m_onAccountChange) {
        const AccountChangeCallback callback = m_onAccountChange;
        callback(accountIdentifier(email));
    }
    co_return std::nullopt;
}

void AccountStore::resetSignIn()
{
    setPhase(Phase::signedOut());
    setErrorMessage(std::nullopt);
}

// Sign-out and session refresh.

QCoro::Task<std::optional<APIError>> AccountStore::sendWithSession(QString method, QString path, QString token)
{
    // The answer's body is never used: only whether it was a 2xx, and why not.
    const std::shared_ptr<APIClient> api = m_api;
    // The request is prepared with the session token and no body; a failure to prepare it becomes
    // a local bad_request with status 0.
    std::variant<APIClient::Prepared, JSONWriteError> prepared = api->prepare(method, path, std::nullopt, token, true);
    if (const auto *error = std::get_if<JSONWriteError>(&prepared))
        co_return APIError{0, QStringLiteral("bad_request"), error->description};
    QCoro::Task<std::variant<APIClient::Response, APIError>> sending = api->send(method, std::get<APIClient::Prepared>(std::move(prepared)));
    const std::variant<APIClient::Response, APIError> sent = co_await sending;
    if (const auto *error = std::get_if<APIError>(&sent))
        co_return *error;
    const APIClient::Response &response = std::get<APIClient::Response>(sent);
    // Any status outside 200 to 299 becomes an error through the client's own mapping, while a
    // 204, for example, counts as success.
    if (response.status < 200 || response.status > 299)
        co_return APIClient::errorFor(response);
    co_return std::nullopt;
}

QCoro::Task<> AccountStore::signOut()
{
    QPointer<AccountStore> self(this);
    // The server's answer is not inspected; the local sign-out follows whatever it was.
    if (m_sessionToken) {
        QCoro::Task<std::optional<APIError>> sending =
            sendWithSession(QStringLiteral("POST"), QStringLiteral("/v1/auth/signout"), *m_sessionToken);
        co_await sending;
        // Unlike the answers of a refresh or a script call, the user's own sign-out is never
        // outdated by what happened meanwhile: it always ends here, with its own notice.
        if (!self)
            co_return;
    }
    QCoro::Task<> local = signOutLocally(std::nullopt);
    co_await local;
}

QCoro::Task<> AccountStore::signOutEverywhere()
{
    QPointer<AccountStore> self(this);
    if (m_sessionToken) {
        QCoro::Task<std::optional<APIError>> sending =
            sendWithSession(QStringLiteral("POST"), QStringLiteral("/v1/account/signout-everywhere"), *m_sessionToken);
        co_await sending;
        if (!self)
            co_return;
    }
    // The same as signOut, except that the signed-out phase carries a notice.
    QCoro::Task<> local = signOutLocally(signedOutEverywhereText);
    co_await local;
}

QCoro::Task<> AccountStore::signOutLocally(std::optional<QString> message)
{
    QPointer<AccountStore> self(this);
    // The token is cleared and the signed-out flag stored before the keychain is cleared, so a
    // failure to clear still leaves the user signed out, now and at the next start.
    setSessionToken(std::nullopt);
    m_environment.defaults->setBool(signedOutKey, true);
    m_environment.defaults->sync();
    QCoro::Task<KeychainResult<void>> clearing = clearCachedAccount(keychain());
    const KeychainResult<void> cleared = co_await clearing;
    if (!self)
        co_return;
    // A failure to clear is only shown as a message; the sign-out still completes.
    if (!cleared)
        setErrorMessage(cleared.error().errorDescription());
    setPhase(Phase::signedOut(message));
    if (m_onAccountChange) {
        const AccountChangeCallback callback = m_onAccountChange;
        callback(std::nullopt);
    }
}

QCoro::Task<> AccountStore::refresh(QString reason)
{
    Q_UNUSED(reason)
    QCoro::Task<> refreshing = refreshAccount();
    co_await refreshing;
}

QCoro::Task<> AccountStore::refreshAccount()
{
    if (!m_sessionToken)
        co_return;
    QPointer<AccountStore> self(this);
    const quint64 session = m_session;
    QCoro::Task<std::optional<APIError>> sending =
        sendWithSession(QStringLiteral("GET"), QStringLiteral("/v1/entitlement"), *m_sessionToken);
    const std::optional<APIError> error = co_await sending;
    // The answer speaks for the session it checked: one that ended or was replaced meanwhile
    // must neither end the newer session nor vouch for it.
    if (!self || m_session != session)
        co_return;
    // Success clears offline and stamps the refresh time; unauthorized signs out locally with the
    // server's message or the default text; offline only sets the flag and keeps the session;
    // anything else becomes an error message.
    if (!error) {
        setOffline(false);
        setLastRefresh(m_environment.now());
    } else if (error->isUnauthorized()) {
        QCoro::Task<> local = signOutLocally(error->message.value_or(sessionEndedText));
        co_await local;
    } else if (error->isOffline()) {
        setOffline(true);
    } else {
        setErrorMessage(error->errorDescription());
    }
}

// Cloud scripts.

template<typename T>
QCoro::Task<APIResult<T>> AccountStore::authorizedScriptRequest(QString method, QString path, std::optional<QJsonObject> body)
{
    const APIError refused{401, QStringLiteral("auth_missing"), scriptsRefusedText};
    // Unless the product matches the one value checked, the phase is signed in and a token exists,
    // the call is refused locally with a 401-shaped error and no request is sent.
    if (m_product != CorvaneProduct(CorvaneProduct::Yelvan) || !isSignedIn() || !m_sessionToken)
        co_return refused;
    QPointer<AccountStore> self(this);
    const quint64 session = m_session;
    const std::shared_ptr<APIClient> api = m_api;
    QCoro::Task<APIResult<T>> requesting = api->template request<T>(method, path, body, *m_sessionToken, true);
    APIResult<T> result = co_await requesting;
    // Another account's scripts must not reach whoever is signed in now.
    if (!self || m_session != session)
        co_return refused;
    co_return result;
}

namespace {

const QString scriptsPath = QStringLiteral("/v1/yelvan/scripts");

QString scriptPath(const QUuid &id)
{
    // The server names scripts by the lower-case form, hyphens kept.
    return scriptsPath + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toLower();
}

// Converts a result to another value type: a success goes through transform, an API error passes
// on unchanged, and any other failure becomes a JSONWriteError with the original description.
template<typename T, typename U, typename F>
APIResult<U> mapped(const APIResult<T> &result, F &&transform)
{
    if (result)
        return transform(result.value());
    if (const APIError *error = result.apiError())
        return *error;
    return JSONWriteError{result.errorDescription()};
}

} // namespace

QCoro::Task<APIResult<QList<YelvanCloudRecord>>> AccountStore::listScripts()
{
    QCoro::Task<APIResult<YelvanCloudList>> requesting =
        authorizedScriptRequest<YelvanCloudList>(QStringLiteral("GET"), scriptsPath, std::nullopt);
    const APIResult<YelvanCloudList> result = co_await requesting;
    co_return mapped<YelvanCloudList, QList<YelvanCloudRecord>>(result, [](const YelvanCloudList &list) { return list.scripts; });
}

QCoro::Task<APIResult<YelvanCloudRecord>> AccountStore::fetchScript(QUuid id)
{
    QCoro::Task<APIResult<YelvanCloudRecord>> requesting =
        authorizedScriptRequest<YelvanCloudRecord>(QStringLiteral("GET"), scriptPath(id), std::nullopt);
    co_return co_await requesting;
}

QCoro::Task<APIResult<YelvanCloudRecord>> AccountStore::putScript(QUuid id, qint64 revision, QByteArray content)
{
    // The content is sent as base64 text, together with the caller's revision.
    const QJsonObject body{{QStringLiteral("revision"), revision},
                           {QStringLiteral("payload"), QString::fromLatin1(content.toBase64())}};
    QCoro::Task<APIResult<YelvanCloudRecord>> requesting =
        authorizedScriptRequest<YelvanCloudRecord>(QStringLiteral("PUT"), scriptPath(id), body);
    co_return co_await requesting;
}

QCoro::Task<APIResult<bool>> AccountStore::deleteScript(QUuid id, qint64 revision)
{
    const QJsonObject body{{QStringLiteral("revision"), revision}};
    QCoro::Task<APIResult<OK>> requesting = authorizedScriptRequest<OK>(QStringLiteral("DELETE"), scriptPath(id), body);
    const APIResult<OK> result = co_await requesting;
    // A success maps to the answer's ok flag, so a 2xx answer with ok false gives false and not an
    // error.
    co_return mapped<OK, bool>(result, [](const OK &ok) { return ok.ok; });
}
