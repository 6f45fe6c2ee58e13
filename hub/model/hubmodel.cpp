/*
 * Implements the hub model, the single store the interface observes. Each setter compares before
 * storing and emits its change signal. refresh reads the installed application bundles and engine
 * drivers from disk, then recomputeStates derives each suite product's state from those and the
 * catalogue. start hands stale stages to the install pipeline, refreshes, arms the daily timer and
 * begins the first update check, which ends by handling the preselect file. checkForUpdates
 * fetches the catalogue over HTTPS, stores it or its error, refreshes and logs the outcome.
 * Installs, the engine install and the audio restart are passed to the InstallPipeline the model
 * creates.
 */
#include "hub/model/hubmodel.h"

#include "hub/install/installpipeline.h"
#include "platform/decimalinteger.h"
#include "platform/boundedreply.h"
#include "platform/bundlekeys.h"
#include "platform/linux/bundleinfo.h"
#include "platform/trustednetworkmanager.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

// The network manager is created with the model as its parent, so it goes with the model. Only the
// download folder's path is built here; no folder is made.
HubModel::HubModel(HubEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_network(new TrustedNetworkManager(m_environment.trust, this)),
      m_cacheDirectory(QDir::cleanPath(m_environment.cachesFolder + QStringLiteral("/com.corvane.hub/downloads")))
{
    // A missing defaults store is replaced with an empty one, so every later dereference of
    // defaults has an object.
    if (!m_environment.defaults)
        m_environment.defaults = std::make_shared<UserDefaults>();
    m_installPipeline = new InstallPipeline(this);
}

HubModel::~HubModel() = default;

const QStringList &HubModel::engineDriverBundles()
{
    // Built on the first call and returned by reference for the rest of the process.
    static const QStringList names{QStringLiteral("CorvaneAudioEngine.driver"), QStringLiteral("OmbrelMicrophone.driver"),
                                   QStringLiteral("OmbrelSpeaker.driver")};
    return names;
}

QString HubModel::driverFolder() const
{
    return m_environment.paths.driverFolder();
}

// --- Observed fields -------------------------------------------------------------------------

void HubModel::setScreen(std::optional<Screen> screen)
{
    // A write equal to the stored screen sends nothing. Clearing to no screen is a distinct value,
    // so it does notify.
    if (m_screen == screen)
        return;
    m_screen = screen;
    Q_EMIT screenChanged();
}

QString HubModel::screenTitle() const
{
    return m_screen ? m_screen->title() : QString();
}

void HubModel::setScreenTitle(const QString &title)
{
    setScreen(Screen::fromTitle(title));
}

void HubModel::setHighlighted(const CorvaneProduct &product)
{
    if (m_highlighted == product)
        return;
    m_highlighted = product;
    Q_EMIT highlightedChanged();
}

QString HubModel::highlightedIdentifier() const
{
    return m_highlighted ? m_highlighted->rawValue() : QString();
}

void HubModel::setManifest(const Manifest &manifest)
{
    // A catalogue is replaced whole; readers are told every time.
    m_manifest = manifest;
    Q_EMIT manifestChanged();
}

void HubModel::setManifestError(const std::optional<QString> &error)
{
    if (m_manifestError == error)
        return;
    m_manifestError = error;
    Q_EMIT manifestErrorChanged();
}

void HubModel::setInstalled(const Installed &installed)
{
    if (m_installed == installed)
        return;
    m_installed = installed;
    Q_EMIT installedChanged();
}

void HubModel::setStates(const States &states)
{
    if (m_states == states)
        return;
    m_states = states;
    Q_EMIT statesChanged();
}

void HubModel::setState(const CorvaneProduct &product, const InstallState &state)
{
    // Copies the whole hash, changes one entry and stores it through setStates, so writing an
    // unchanged state sends no statesChanged.
    States states = m_states;
    states.insert(product, state);
    setStates(states);
}

void HubModel::setEngineVersions(const EngineVersions &versions)
{
    if (m_engineVersions == versions)
        return;
    m_engineVersions = versions;
    Q_EMIT engineVersionsChanged();
}

void HubModel::setEngineBusy(bool busy)
{
    if (m_engineBusy == busy)
        return;
    m_engineBusy = busy;
    Q_EMIT engineBusyChanged();
}

// --- Start-up, timer, URL and preselect file ------------------------------------------------

void HubModel::start()
{
    // The timer is the guard: it is set before this returns, so a second call does nothing.
    if (m_timer)
        return;
    // Stale staging folders go to recovery before anything is read or checked.
    m_installPipeline->recoverStaleStages();
    refresh();
    m_timer = new QTimer(this);
    // The interval comes from the environment, 24 hours by default.
    m_timer->setInterval(m_environment.updateInterval);
    // The timer belongs to the model, so its firings end with it.
    connect(m_timer, &QTimer::timeout, this, [this] { runDailyCheck(); });
    m_timer->start();
    // The returned task is not awaited; it runs up to its first suspension now and then carries on
    // by itself.
    runFirstCheck();
}

QCoro::Task<> HubModel::runFirstCheck()
{
    // The model may be destroyed while the check is awaited; the guard keeps the preselect step
    // from touching it then.
    QPointer<HubModel> self(this);
    // The first check runs whatever the automatic-updates setting says.
    co_await checkForUpdates();
    if (!self)
        co_return;
    handlePreselect();
}

QCoro::Task<> HubModel::runDailyCheck()
{
    UserDefaults &defaults = *m_environment.defaults;
    // The settings screen may have changed the file since it was last read.
    defaults.sync();
    // Only a stored value that reads as false stops the check; without the key, the daily check
    // runs.
    if (defaults.contains(automaticUpdatesKey) && defaults.optionalBool(automaticUpdatesKey) == false)
        co_return;
    co_await checkForUpdates();
}

void HubModel::handleURL(const QString &text)
{
    // Scheme and host are compared exactly as written, before any normalisation.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // A colon at index 0, or none at all (-1), is rejected. The scheme comparison is
    // case-sensitive, so "Corvane:" is ignored.
    if (colon <= 0 || QStringView(text).left(colon) != QLatin1String("corvane"))
        return;
    const QStringView rest = QStringView(text).mid(colon + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return;
    QStringView authority = rest.mid(2);
    // The authority ends at the first '/', '?' or '#', or else at the end of the text.
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const QChar c = authority.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authority = authority.left(i);
            break;
        }
    }
    QStringView host = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (const qsizetype portColon = host.indexOf(QLatin1Char(':')); portColon != -1)
        host = host.left(portColon);
    // The host is percent-decoded before the comparison, so "inst%61ll" also matches; letter case
    // must still match exactly.
    if (QUrl::fromPercentEncoding(host.toUtf8()) != QLatin1String("install"))
        return;

    // The text is parsed as a URL only once the hand-checked scheme and host match, and only its
    // path is used.
    const QUrl url(text);
    if (!url.isValid())
        return;
    const QStringList components = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString last = components.isEmpty() ? QString() : components.last();
    const std::optional<CorvaneProduct> product = CorvaneProduct::fromRawValue(last.toLower());
    if (!product)
        return;
    showProduct(*product, true);
}

void HubModel::handlePreselect()
{
    const QString path = m_environment.paths.preselectFile();
    // Only a plain file: reading a pipe or device here could block the window.
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    // Invalid UTF-8 anywhere in the file, or a read error, discards the whole file.
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return;
    // Surrounding whitespace and letter case are ignored, so " Name\n" reads as "name".
    const QString value = text.trimmed().toLower();
    const std::optional<CorvaneProduct> product = CorvaneProduct::fromRawValue(value);
    if (!product)
        return;

    UserDefaults &defaults = *m_environment.defaults;
    // The value is compared after a sync and recorded before the product is shown. Each distinct
    // value therefore triggers one install, and leaving the same file in place does nothing on
    // later starts.
    defaults.sync();
    if (defaults.string(preselectHandledKey) == value)
        return;
    defaults.setString(preselectHandledKey, value);
    defaults.sync();
    showProduct(*product, true);
}

void HubModel::showProduct(const CorvaneProduct &product, bool install)
{
    setScreen(Screen::Apps);
    setHighlighted(product);
    // An installed product is only shown here; it is never installed again from this path.
    if (install && !m_installed.contains(product))
        requestInstall(product);
}

// --- What is installed, and each application's state -----------------------------------------

void HubModel::refresh()
{
    // Starts from the current map, so entries for products outside the suite are kept. Each suite
    // product is added or removed according to what is found on disk.
    Installed installed = m_installed;
    for (const CorvaneProduct &product : CorvaneProduct::suite()) {
        if (const std::optional<InstalledApp> app = lookUpInstalledApp(product))
            installed.insert(product, *app);
        else
            installed.remove(product);
    }
    setInstalled(installed);

    // A driver whose bundle cannot be read is left out of the map rather than stored with an empty
    // version.
    EngineVersions versions;
    for (const QString &name : engineDriverBundles()) {
        const QUrl bundle = QUrl::fromLocalFile(driverFolder() + QLatin1Char('/') + name);
        if (const std::optional<BundleVersion> version = readBundleVersion(bundle))
            versions.insert(name, version->version);
    }
    setEngineVersions(versions);

    // States are derived last, from the installed map just stored.
    recomputeStates();
}

std::optional<InstalledApp> HubModel::lookUpInstalledApp(const CorvaneProduct &product) const
{
    // The applications folder is tried first. The workspace's lookup by bundle identifier is the
    // fallback, and the first readable bundle wins.
    QStringList candidates{m_environment.paths.applicationsFolder() + QLatin1Char('/') + product.appBundleName()};
    if (m_environment.workspace) {
        if (const std::optional<QString> found = m_environment.workspace->urlForApplication(product.bundleIdentifier()))
            candidates << *found;
    }
    for (const QString &candidate : std::as_const(candidates)) {
        const QUrl url = QUrl::fromLocalFile(candidate);
        if (const std::optional<BundleVersion> version = readBundleVersion(url))
            return InstalledApp{version->version, version->build, url};
    }
    return std::nullopt;
}

std::optional<HubModel::BundleVersion> HubModel::readBundleVersion(const QUrl &bundle)
{
    const std::optional<QVariantMap> info = BundleInfo::read(bundle.toLocalFile());
    if (!info)
        return std::nullopt;
    BundleVersion result;
    // A missing short version reads as "0". A build that is missing or that parseDecimalInteger
    // rejects reads as 0.
    result.version = BundleInfo::string(*info, BundleKeys::shortVersion).value_or(QStringLiteral("0"));
    if (const std::optional<QString> build = BundleInfo::string(*info, BundleKeys::bundleVersion))
        result.build = parseDecimalInteger(*build).value_or(0);
    return result;
}

void HubModel::recomputeStates()
{
    States states = m_states;
    for (const CorvaneProduct &product : CorvaneProduct::suite()) {
        // A state that isTransient is kept as it is, so a refresh during an install does not
        // overwrite it.
        if (const auto current = states.constFind(product); current != states.cend() && current->isTransient())
            continue;
        // A product is offered only when the loaded catalogue has a valid entry for it; with no
        // catalogue, nothing is offered.
        const std::optional<Manifest::Entry> entry = m_manifest ? m_manifest->entry(product) : std::nullopt;
        const bool offered = entry && entry->isValid();
        // For example, installed build 41 against offered build 42 gives updateAvailable. An entry
        // without a build counts as 0, so it never triggers an update.
        if (const auto app = m_installed.constFind(product); app != m_installed.cend()) {
            // Builds decide; version texts are only shown.
            if (offered && app->build < entry->build.value_or(0))
                states.insert(product, InstallState::updateAvailable(app->version, entry->version));
            else
                states.insert(product, InstallState::installed(app->version));
        } else {
            // A product that is neither installed nor offered reads as coming soon.
            states.insert(product, offered ? InstallState::notInstalled() : InstallState::comingSoon());
        }
    }
    setStates(states);
}

int HubModel::updateCount() const
{
    // Counted afresh from the states hash on each read, so it changes only through setStates.
    return int(std::count_if(m_states.cbegin(), m_states.cend(), [](const InstallState &state) {
        return state.kind() == InstallState::Kind::UpdateAvailable;
    }));
}

QUuid HubModel::log(const QString &message, std::optional<double> progress)
{
    const QUuid id = QUuid::createUuid();
    m_activity.append(ActivityItem{id, m_environment.now(), message, progress});
    // With 200 entries, appending a 201st gives an excess of 1, and the oldest entry is removed.
    const qsizetype excess = m_activity.size() - activityLimit;
    if (excess > 0) {
        m_activity.remove(0, excess);
        // Told first, so that a list following the log never holds more than the limit.
        Q_EMIT activityDropped(int(excess));
    }
    // Sent on every append, whether or not entries were dropped.
    Q_EMIT activityAppended();
    Q_EMIT activityChanged();
    return id;
}

// --- Applications and the login item ---------------------------------------------------------

void HubModel::open(const CorvaneProduct &product)
{
    const auto app = m_installed.constFind(product);
    // Nothing happens when the product is not installed or no workspace is set.
    if (app == m_installed.cend() || !m_environment.workspace)
        return;
    // Whether it started is not reported.
    m_environment.workspace->openApplication(app->url.toLocalFile());
}

void HubModel::setOpenAtLogin(bool enabled)
{
    if (!m_environment.loginItem)
        return;
    LoginItem &item = *m_environment.loginItem;
    // Either call returns an error text on failure and none on success; only failures reach the
    // log.
    if (const std::optional<QString> error = enabled ? item.registerItem() : item.unregisterItem())
        log(QStringLiteral("Login item: ") + *error);
}

bool HubModel::openAtLogin() const
{
    return m_environment.loginItem && m_environment.loginItem->isEnabled();
}

// --- Update check and install requests -------------------------------------------------------

QCoro::Task<std::variant<Manifest, QString>> HubModel::fetchManifest()
{
    QUrl url = m_environment.apiBaseURL;
    // Nothing of the hub goes out unencrypted: no request is made for another scheme.
    if (url.scheme() != QLatin1String("https"))
        co_return unavailableText;
    // One trailing slash is chopped, so a base path "/api/" becomes "/api/v1/releases" rather than
    // "/api//v1/releases".
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/releases"));

    // No headers of its own: the catalogue is public and needs no session or signature.
    QNetworkRequest request(url);
    // The timeout is in milliseconds. With the 20-second default, a transfer that makes no
    // progress for 20 seconds is aborted.
    request.setTransferTimeout(int(m_environment.requestTimeout.count()));
    // The network is always asked; a cached copy is never used.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QPointer<HubModel> self(this);
    // The first request of the process waits here, not on this thread, for the trust's anchors.
    const QFuture<QSslConfiguration> trusted = m_network->ready();
    co_await trusted;
    // When the model was destroyed while waiting, an empty text ends the coroutine without
    // touching any member.
    if (!self)
        co_return QString();
    QNetworkReply *reply = m_network->get(request);
    // Taken over here: the reply goes when this coroutine ends, whatever path it takes.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    // The body is read up to the default size limit, within the overall deadline from the
    // environment.
    QCoro::Task<BoundedReply> reading = BoundedReply::read(reply, BoundedReply::defaultLimit, m_environment.requestDeadline);
    const BoundedReply answer = co_await std::move(reading);
    if (!self)
        co_return QString();

    // Checked in this order: a body that is too large, a non-200 HTTP status, a network error, and
    // then the absence of any HTTP status.
    if (answer.outcome == BoundedReply::Outcome::TooLarge)
        co_return unavailableText;
    if (answer.httpStatus && *answer.httpStatus != 200)
        co_return unavailableText;
    if (reply->error() != QNetworkReply::NoError) {
        // Only the request's own time-outs cancel it: inactivity, or the overall deadline.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            co_return QStringLiteral("The request timed out.");
        co_return reply->errorString();
    }
    // An answer that is not HTTP.
    if (!answer.httpStatus)
        co_return unavailableText;

    // Decoding, then validation against the current time, must both pass; each failure returns its
    // own message.
    const JsonDecoder::Result<Manifest> decoded = Manifest::decode(answer.body);
    if (!decoded)
        co_return Manifest::decodingFailureText(decoded.error);
    if (const std::optional<QString> failure = decoded.value->validationFailure(m_environment.now()))
        co_return *failure;
    co_return *decoded.value;
}

QCoro::Task<> HubModel::checkForUpdates()
{
    QPointer<HubModel> self(this);

    // A failed install is forgotten as soon as a check starts.
    States states = m_states;
    for (InstallState &state : states)
        if (state.kind() == InstallState::Kind::Failed)
            state = InstallState::unknown();
    // Stored before the fetch, so the cleared states show while it runs.
    setStates(states);

    const std::variant<Manifest, QString> outcome = co_await fetchManifest();
    if (!self)
        co_return;

    if (const Manifest *manifest = std::get_if<Manifest>(&outcome)) {
        setManifest(*manifest);
        setManifestError(std::nullopt);
    } else {
        // A failed check keeps the catalogue loaded before.
        setManifestError(std::get<QString>(outcome));
    }

    // Runs after either outcome, so states follow the new catalogue or, after a failure, the one
    // kept from before.
    refresh();

    if (m_manifestError) {
        log(QStringLiteral("Update check failed: ") + *m_manifestError);
    } else if (const int count = updateCount(); count > 0) {
        log(QString::number(count) + QStringLiteral(" update(s) available. Choose Update on an app card to install."));
    } else {
        log(QStringLiteral("Checked for updates: everything is current."));
    }
}

QCoro::Task<> HubModel::requestInstall(CorvaneProduct product)
{
    QPointer<HubModel> self(this);
    // The check runs only when no catalogue was ever loaded. A stored catalogue is used as it is,
    // even when its last check failed.
    if (!m_manifest) {
        co_await checkForUpdates();
        if (!self)
            co_return;
    }
    co_await install(product);
}

QCoro::Task<> HubModel::install(CorvaneProduct product)
{
    // The model only forwards this work; the install itself runs in the pipeline.
    QCoro::Task<> task = m_installPipeline->install(product);
    co_await task;
}

QCoro::Task<> HubModel::installEngine()
{
    QCoro::Task<> task = m_installPipeline->installEngine();
    co_await task;
}

QCoro::Task<> HubModel::restartAudio()
{
    QCoro::Task<> task = m_installPipeline->restartAudio();
    co_await task;
}

void HubModel::setProgress(const QUuid &entry, std::optional<double> fraction)
{
    // An install's entry is normally among the newest.
    for (qsizetype i = m_activity.size() - 1; i >= 0; --i) {
        // Searched from the newest entry. An id that has already left the log is ignored, and an
        // unchanged fraction sends no signal.
        if (m_activity.at(i).id != entry)
            continue;
        if (m_activity.at(i).progress == fraction)
            return;
        m_activity[i].progress = fraction;
        // The index is the entry's current position in activity, after any earlier drops.
        Q_EMIT activityEntryChanged(int(i));
        Q_EMIT activityChanged();
        return;
    }
}

void HubModel::setInstallTools(InstallTools tools)
{
    // Passed straight to the pipeline; the model keeps no copy of the tools.
    m_installPipeline->setTools(std::move(tools));
}
