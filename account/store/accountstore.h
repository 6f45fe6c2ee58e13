#pragma once

#include "account/client/apiclient.h"
#include "account/client/apiresult.h"
#include "account/identity/deviceidentity.h"
#include "account/store/accountenvironment.h"
#include "account/store/yelvancloudlist.h"
#include "account/store/yelvancloudrecord.h"
#include "kit/corvaneproduct.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTimer;

/**
 * @brief The account state of one application of the suite: who is signed in, the sign-in
 * form's progress, the session's freshness, and the flows that change them.
 *
 * Lives on the main thread. Observed fields notify only when a write changes them (phases by
 * their payloads too), except `identity`, `onAccountChange` and `observers`, which notify on
 * every write, and `api` and `timer`, which notify when another object is written. The
 * public flows never fail: every outcome ends up in the state (`phase`, `errorMessage`,
 * `offline`). Each returns a task that callers may await or drop.
 */
class AccountStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account store is created once by the application.")

    /// The identifier of the product this store serves ("hub").
    Q_PROPERTY(QString product READ productIdentifier CONSTANT)
    Q_PROPERTY(qint64 build READ build CONSTANT)
    /// The phase's case; its payload is in `phaseMessage` and `phaseEmail`.
    Q_PROPERTY(PhaseKind phaseKind READ phaseKind NOTIFY phaseChanged)
    /// The message of `StorageUnavailable` and `SignedOut`; empty when there is none.
    Q_PROPERTY(QString phaseMessage READ phaseMessageText NOTIFY phaseChanged)
    /// Whether the phase carries a message (an empty message is still one).
    Q_PROPERTY(bool phaseHasMessage READ phaseHasMessage NOTIFY phaseChanged)
    /// The address of `CodeSent`; empty in other phases.
    Q_PROPERTY(QString phaseEmail READ phaseEmail NOTIFY phaseChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY phaseChanged)
    /// The account's address; empty when there is none (`hasEmail` tells the two apart).
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)
    Q_PROPERTY(bool hasEmail READ hasEmail NOTIFY emailChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// The last error; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    /// When the session was last confirmed; invalid when never.
    Q_PROPERTY(QDateTime lastRefresh READ lastRefreshValue NOTIFY lastRefreshChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    Q_PROPERTY(bool identityReady READ identityReady NOTIFY identityReadyChanged)

public:
    enum class PhaseKind { StorageUnavailable, SignedOut, CodeSent, Loading, SignedIn };
    Q_ENUM(PhaseKind)

    /**
     * @brief Where the sign-in stands, with its payload. Two phases are equal when they are
     * the same case with equal payloads; an absent message differs from an empty one.
     */
    struct Phase {
        PhaseKind kind = PhaseKind::Loading;
        /// StorageUnavailable: always present. SignedOut: optional. Other cases: none.
        std::optional<QString> message;
        /// CodeSent: the address the code went to. Other cases: empty.
        QString email;

        [[nodiscard]] static Phase storageUnavailable(const QString &message) { return {PhaseKind::StorageUnavailable, message, {}}; }
        [[nodiscard]] static Phase signedOut(std::optional<QString> message = std::nullopt) { return {PhaseKind::SignedOut, std::move(message), {}}; }
        [[nodiscard]] static Phase codeSent(const QString &email) { return {PhaseKind::CodeSent, std::nullopt, email}; }
        [[nodiscard]] static Phase loading() { return {}; }
        [[nodiscard]] static Phase signedIn() { return {PhaseKind::SignedIn, std::nullopt, {}}; }

        friend bool operator==(const Phase &, const Phase &) = default;
    };

    /// Told the account identifier when an account becomes signed in, and none after a sign-out.
    using AccountChangeCallback = std::function<void(const std::optional<QString> &accountIdentifier)>;

    static inline const QString signedOutKey = QStringLiteral("corvane.account.signedOut");
    static inline const QString invalidEmailText = QStringLiteral("Enter a valid email address.");
    static inline const QString signedOutEverywhereText = QStringLiteral("Signed out everywhere. Sign in again to continue.");
    static inline const QString sessionEndedText = QStringLiteral("You were signed out. Sign in again to continue.");
    static inline const QString scriptsRefusedText = QStringLiteral("Sign in to Yelvan to sync scripts.");

    /**
     * A store in the loading phase with a placeholder identity; touches neither the keychain
     * nor the network. With `buildFromBundle`, `build` is read from the environment's bundle
     * settings (`bundleBuildNumber`) instead of taken from the argument.
     */
    AccountStore(CorvaneProduct product, qint64 build, bool buildFromBundle, QUrl baseURL, AccountEnvironment environment,
                 QObject *parent = nullptr);
    ~AccountStore() override;

    /// The build number a bundle declares: "CFBundleVersion" as a decimal integer, else 1.
    [[nodiscard]] static qint64 bundleBuildNumber(const BundleSettings &bundle);
    /// What the store tells `onAccountChange` for an account with this address: a stable
    /// pseudonym of it (never the address itself), or none without an address.
    [[nodiscard]] static std::optional<QString> accountIdentifier(const std::optional<QString> &email);

    // Constants.
    [[nodiscard]] const CorvaneProduct &product() const { return m_product; }
    [[nodiscard]] QString productIdentifier() const { return m_product.rawValue(); }
    [[nodiscard]] qint64 build() const { return m_build; }

    // Observed fields: the getter reads, the setter stores and notifies as the class says.
    [[nodiscard]] const DeviceIdentity &identity() const { return m_identity; }
    void setIdentity(const DeviceIdentity &identity);
    [[nodiscard]] const Phase &phase() const { return m_phase; }
    void setPhase(const Phase &phase);
    [[nodiscard]] const std::optional<QString> &email() const { return m_email; }
    void setEmail(const std::optional<QString> &email);
    [[nodiscard]] bool busy() const { return m_busy; }
    void setBusy(bool busy);
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &message);
    [[nodiscard]] bool offline() const { return m_offline; }
    void setOffline(bool offline);
    [[nodiscard]] const std::optional<QDateTime> &lastRefresh() const { return m_lastRefresh; }
    void setLastRefresh(const std::optional<QDateTime> &time);
    [[nodiscard]] const AccountChangeCallback &onAccountChange() const { return m_onAccountChange; }
    void setOnAccountChange(AccountChangeCallback callback);
    [[nodiscard]] const std::shared_ptr<APIClient> &api() const { return m_api; }
    void setApi(std::shared_ptr<APIClient> api);
    [[nodiscard]] bool starting() const { return m_starting; }
    void setStarting(bool starting);
    [[nodiscard]] bool identityReady() const { return m_identityReady; }
    void setIdentityReady(bool ready);
    /// The session token of the signed-in account. Never offered to QML. Every write starts a
    /// new session as far as refresh and script answers still on their way are concerned: they
    /// change nothing.
    [[nodiscard]] const std::optional<QString> &sessionToken() const { return m_sessionToken; }
    void setSessionToken(const std::optional<QString> &token);
    /// The refresh timer; none until the first successful start-up.
    [[nodiscard]] QTimer *timer() const { return m_timer; }
    void setTimer(QTimer *timer);
    /// The wake and became-active observers, in that order; empty until the first successful start-up.
    [[nodiscard]] const QList<QMetaObject::Connection> &observers() const { return m_observers; }
    void setObservers(const QList<QMetaObject::Connection> &observers);

    [[nodiscard]] bool isSignedIn() const { return m_phase.kind == PhaseKind::SignedIn; }

    /// Loads the device identity and the stored account in the background, then installs the
    /// timer and observers and refreshes the session. Does nothing while a start-up runs or
    /// once the store is past loading (signed in, signed out, code sent).
    Q_INVOKABLE void start(bool interactive);
    /// Begins the reading a non-interactive start does (the device identity and the stored
    /// account, in the background) without changing the store; the next start, if it is not
    /// interactive, takes this read instead of beginning its own. For the application, which
    /// asks before it builds the window whose gate starts the store, so that both happen at once.
    void readAhead();
    /// Installs the refresh timer and the wake and became-active observers, once per store.
    void installTimersAndObservers();

    // Sign-in, sign-out and session refresh.
    /// Asks the server to e-mail a code to the address (trimmed and lower-cased first).
    QCoro::Task<> sendCode(QString address);
    /// Verifies the code for the address of the code-sent phase; does nothing in other phases.
    QCoro::Task<> verify(QString code);
    QCoro::Task<> verifyCode(QString email, QString code);
    /// Back to the address form.
    Q_INVOKABLE void resetSignIn();
    /// Ends the session on the server (outcome ignored) and then here, whatever happened
    /// meanwhile: it always ends signed out without a message.
    QCoro::Task<> signOut();
    /// Ends every session of the account on the server (outcome ignored), and then the one
    /// here, whatever happened meanwhile: it always ends with its own message.
    QCoro::Task<> signOutEverywhere();
    /// Checks the session against the server; the reason is not used.
    QCoro::Task<> refresh(QString reason);
    /// Checks the session against the server; returns at once without a session.
    QCoro::Task<> refreshAccount();

    // Cloud scripts of the teleprompter application; refused (401 "auth_missing") unless this
    // store serves it and is signed in, and when the session they were sent with has ended
    // or been replaced by the time the answer comes. They change nothing in the store.
    [[nodiscard]] QCoro::Task<APIResult<QList<YelvanCloudRecord>>> listScripts();
    [[nodiscard]] QCoro::Task<APIResult<YelvanCloudRecord>> fetchScript(QUuid id);
    [[nodiscard]] QCoro::Task<APIResult<YelvanCloudRecord>> putScript(QUuid id, qint64 revision, QByteArray content);
    /// The server's "ok"; {"ok": false} is no failure.
    [[nodiscard]] QCoro::Task<APIResult<bool>> deleteScript(QUuid id, qint64 revision);

    // For QML.
    [[nodiscard]] PhaseKind phaseKind() const { return m_phase.kind; }
    [[nodiscard]] QString phaseMessageText() const { return m_phase.message.value_or(QString()); }
    [[nodiscard]] bool phaseHasMessage() const { return m_phase.message.has_value(); }
    [[nodiscard]] QString phaseEmail() const { return m_phase.email; }
    [[nodiscard]] QString emailText() const { return m_email.value_or(QString()); }
    [[nodiscard]] bool hasEmail() const { return m_email.has_value(); }
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] QDateTime lastRefreshValue() const { return m_lastRefresh.value_or(QDateTime()); }

Q_SIGNALS:
    void identityChanged();
    void phaseChanged();
    void emailChanged();
    void busyChanged();
    void errorMessageChanged();
    void offlineChanged();
    void lastRefreshChanged();
    void onAccountChangeChanged();
    void apiChanged();
    void startingChanged();
    void identityReadyChanged();
    void sessionTokenChanged();
    void timerChanged();
    void observersChanged();

private:
    /// Why a sign-in step failed: a keychain failure, a request's failure, or another error's text.
    struct StepFailure {
        std::variant<KeychainFailure, APIError, QString> cause;
    };
    using Step = std::function<QCoro::Task<std::optional<StepFailure>>()>;

    QCoro::Task<> runStart(bool interactive);
    using StoredRead = QFuture<std::optional<KeychainResult<StoredAccount, CachedAccountError>>>;
    [[nodiscard]] StoredRead readStored(bool interactive);
    QCoro::Task<> performBusy(Step step);
    QCoro::Task<std::optional<StepFailure>> requestCode(QString email);
    QCoro::Task<std::optional<StepFailure>> verificationStep(QString email, QString code);
    QCoro::Task<std::optional<StepFailure>> applySignIn(SignInResponse response, QString email);
    template<typename T>
    [[nodiscard]] static StepFailure failureOf(const APIResult<T> &result)
    {
        if (const APIError *error = result.apiError())
            return {*error};
        return {result.errorDescription()};
    }
    /// A signed request with the session and no body; none for a 2xx answer, whatever its body.
    QCoro::Task<std::optional<APIError>> sendWithSession(QString method, QString path, QString token);
    template<typename T>
    QCoro::Task<APIResult<T>> authorizedScriptRequest(QString method, QString path, std::optional<QJsonObject> body);
    QCoro::Task<> becameActive();
    QCoro::Task<> signOutLocally(std::optional<QString> message);
    [[nodiscard]] std::shared_ptr<APIClient> makeClient(const QUrl &baseURL, const DeviceIdentity &identity) const;
    [[nodiscard]] Keychain keychain() const;

    AccountEnvironment m_environment;
    CorvaneProduct m_product;
    qint64 m_build = 0;
    DeviceIdentity m_identity;
    Phase m_phase;
    std::optional<QString> m_email;
    bool m_busy = false;
    std::optional<QString> m_errorMessage;
    bool m_offline = false;
    std::optional<QDateTime> m_lastRefresh;
    AccountChangeCallback m_onAccountChange;
    std::shared_ptr<APIClient> m_api;
    bool m_starting = false;
    bool m_identityReady = false;
    std::optional<QString> m_sessionToken;
    /// Counts the writes of `m_sessionToken`: a refresh or a script call acts on its answer
    /// only while the count is the one it sent its request with.
    quint64 m_session = 0;
    QTimer *m_timer = nullptr;
    QList<QMetaObject::Connection> m_observers;
    /// The read begun by `readAhead`, until a start takes it.
    std::optional<StoredRead> m_readAhead;
};
