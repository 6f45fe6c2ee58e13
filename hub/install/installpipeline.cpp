#include "hub/install/installpipeline.h"

#include "hub/install/administratorprivileges.h"
#include "hub/install/filedigest.h"
#include "hub/install/installersignature.h"
#include "hub/install/releasedownloader.h"
#include "hub/install/verifieddiskimage.h"
#include "hub/model/hubmodel.h"
#include "platform/bundlesettings.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

// Every awaited task or future is made in a statement of its own: g++ 12 destroys the
// temporaries of a co_await expression twice.
namespace {
const QString diskImageFormat = QStringLiteral("app-dmg");
const QString packageFormat = QStringLiteral("pkg");
const QString engineKey = QStringLiteral("engine");

// Marks a release as being installed for as long as it lives.
class RunningMark
{
public:
    RunningMark(QSet<QString> &running, QString key, QObject *owner)
        : m_running(running), m_key(std::move(key)), m_owner(owner)
    {
        m_running.insert(m_key);
    }
    ~RunningMark()
    {
        if (m_owner)
            m_running.remove(m_key);
    }
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    QSet<QString> &m_running;
    QString m_key;
    QPointer<QObject> m_owner;
};

// Keeps the model's engineBusy set while any engine work runs (an engine install, from its
// screen or for an application, or an audio restart), however many overlap and however each
// ends: the engine screen's buttons wait for all of them.
class EngineBusyMark
{
public:
    EngineBusyMark(int &work, HubModel *model, QObject *owner) : m_work(work), m_model(model), m_owner(owner)
    {
        ++m_work;
        model->setEngineBusy(true);
    }
    ~EngineBusyMark()
    {
        if (m_owner && --m_work == 0 && m_model)
            m_model->setEngineBusy(false);
    }
    EngineBusyMark(const EngineBusyMark &) = delete;
    EngineBusyMark &operator=(const EngineBusyMark &) = delete;

private:
    int &m_work;
    QPointer<HubModel> m_model;
    QPointer<QObject> m_owner;
};

// Finishes the future that installs waiting for this run (an engine install, the start
// recovery) await, however it ends.
class RunEnd
{
public:
    explicit RunEnd(QFuture<void> &ended)
    {
        m_promise.start();
        ended = m_promise.future();
    }
    ~RunEnd() { m_promise.finish(); }
    RunEnd(const RunEnd &) = delete;
    RunEnd &operator=(const RunEnd &) = delete;

private:
    QPromise<void> m_promise;
};
}

InstallPipeline::InstallPipeline(HubModel *model)
    : QObject(model),
      m_model(model),
      m_downloader(new ReleaseDownloader(model->environment().trust, model->cacheDirectory(), this))
{
}

InstallPipeline::~InstallPipeline() = default;

void InstallPipeline::setTools(InstallTools tools)
{
    m_tools = std::make_shared<const InstallTools>(std::move(tools));
}

std::shared_ptr<const InstallTools> InstallPipeline::tools(QString &error)
{
    if (!m_tools) {
        // The stand-in tools are installed beside the hub's own program.
        SettingResult<InstallTools> tools = InstallTools::fromSettings(BundleSettings::main(), QCoreApplication::applicationDirPath());
        if (!tools) {
            error = tools.error;
            return nullptr;
        }
        m_tools = std::make_shared<const InstallTools>(std::move(*tools.value));
    }
    return m_tools;
}

InstallPipeline::OnState InstallPipeline::stateUpdater(const CorvaneProduct &product) const
{
    return [model = m_model, product](const InstallState &state) {
        if (model)
            model->setState(product, state);
    };
}

QCoro::Task<> InstallPipeline::install(CorvaneProduct product)
{
    QPointer<InstallPipeline> self(this);
    QPointer<HubModel> model = m_model;
    if (!model || !model->manifest())
        co_return;
    const Manifest manifest = *model->manifest();
    const std::optional<Manifest::Entry> entry = manifest.entry(product);
    if (!entry || !entry->isValid())
        co_return;
    // A second request for a product being installed (say, from a link) waits for nothing.
    if (m_running.contains(product.rawValue()))
        co_return;
    const RunningMark mark(m_running, product.rawValue(), this);

    const bool needsEngine = entry->minEngineProtocol.value_or(0) > 0
        && !model->engineVersions().contains(HubModel::engineDriverBundles().constFirst());
    if (needsEngine && manifest.engine.isValid()) {
        // The application's install goes on whatever became of the engine's.
        if (m_running.contains(engineKey)) {
            // An engine install is under way (from its screen or for another application):
            // its driver must be in place before this application's install begins.
            QFuture<void> engineEnded = m_engineEnded;
            co_await engineEnded;
        } else {
            const RunningMark engineMark(m_running, engineKey, this);
            const RunEnd engineRun(m_engineEnded);
            const EngineBusyMark busy(m_engineWork, model, this);
            QCoro::Task<> engineInstall = installRelease(manifest.engine, engineReleaseName, std::nullopt, [](const InstallState &) {});
            co_await engineInstall;
        }
        if (!self || !model)
            co_return;
    }
    QCoro::Task<> appInstall = installRelease(*entry, product.displayName(), product, stateUpdater(product));
    co_await appInstall;
}

QCoro::Task<> InstallPipeline::installEngine()
{
    QPointer<HubModel> model = m_model;
    if (!model || !model->manifest() || !model->manifest()->engine.isValid() || m_running.contains(engineKey))
        co_return;
    const Manifest::Entry engine = model->manifest()->engine;
    const RunningMark mark(m_running, engineKey, this);
    const RunEnd engineRun(m_engineEnded);
    const EngineBusyMark busy(m_engineWork, model, this);
    QCoro::Task<> engineInstall = installRelease(engine, engineReleaseName, std::nullopt, [](const InstallState &) {});
    co_await engineInstall;
}

QCoro::Task<> InstallPipeline::restartAudio()
{
    QPointer<HubModel> model = m_model;
    if (!model)
        co_return;
    const EngineBusyMark busy(m_engineWork, model, this);
    QString error;
    const std::shared_ptr<const InstallTools> tools = this->tools(error);
    HubFailure failure = tools ? HubFailure() : HubFailure(HubError(error));
    if (tools) {
        QFuture<HubFailure> restart = runWithAdministratorPrivilegesOnOwnThread(tools, restartAudioCommand(*tools), {});
        failure = co_await restart;
    }
    if (!model)
        co_return;
    if (failure)
        model->log(QStringLiteral("Restart audio: ") + failure->localizedDescription());
    else
        model->log(QStringLiteral("Audio restarted"));
}

QCoro::Task<> InstallPipeline::recoverStaleStages()
{
    QPointer<InstallPipeline> self(this);
    QPointer<HubModel> model = m_model;
    if (!model)
        co_return;
    // Installs into the folder wait for this to end (see installRelease).
    const RunEnd recoveryRun(m_recoveryEnded);
    const QString folder = model->environment().paths.applicationsFolder();
    QFuture<QStringList> looking = QtConcurrent::run([folder] { return VerifiedDiskImage::staleStages(folder); });
    const QStringList stale = co_await looking;
    if (!self || !model)
        co_return;
    // The hub cannot look into the administrator's folders: what the recovery left alone at an
    // earlier start it would leave alone again, and asking for the password at every start
    // for it would never end.
    const std::shared_ptr<UserDefaults> defaults = model->environment().defaults;
    defaults->sync();
    const QStringList leftAlone = defaults->string(stagesLeftAloneKey).value_or(QString()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto remember = [defaults](const QStringList &names) {
        if (names.isEmpty())
            defaults->remove(stagesLeftAloneKey);
        else
            defaults->setString(stagesLeftAloneKey, names.join(QLatin1Char('/')));
        defaults->sync();
    };
    if (std::all_of(stale.cbegin(), stale.cend(), [&leftAlone](const QString &name) { return leftAlone.contains(name); })) {
        // Those gone since are forgotten.
        if (stale.size() != leftAlone.size())
            remember(stale);
        co_return;
    }
    QString error;
    const std::shared_ptr<const InstallTools> tools = this->tools(error);
    if (!tools)
        co_return;
    // A failure changes nothing; the next install into the folder tries again.
    QFuture<HubFailure> recovery =
        runWithAdministratorPrivilegesOnOwnThread(tools, VerifiedDiskImage::recoveryCommand(*tools, folder), {folder});
    const HubFailure failure = co_await recovery;
    if (failure || !self || !model)
        co_return;
    // No install into the folder runs before this task ends: what is left, the recovery left alone.
    QFuture<QStringList> lookingAgain = QtConcurrent::run([folder] { return VerifiedDiskImage::staleStages(folder); });
    const QStringList remaining = co_await lookingAgain;
    if (!self || !model)
        co_return;
    remember(remaining);
    // An application given back shows as installed again.
    model->refresh();
}

QCoro::Task<> InstallPipeline::installRelease(Manifest::Entry entry, QString releaseName, std::optional<CorvaneProduct> product,
                                              OnState onState)
{
    QPointer<InstallPipeline> self(this);
    QPointer<HubModel> model = m_model;
    const QUrl url(entry.pkg, QUrl::StrictMode);
    if (!model || !url.isValid())
        co_return;
    const auto gone = [&] { return !self || !model; };
    // This install's own line: overlapping installs each keep their progress on theirs.
    const QUuid downloadLine =
        model->log(QStringLiteral("Downloading ") + releaseName + QLatin1Char(' ') + entry.version + QChar(0x2026), 0.0);
    const auto fail = [&](const QString &message) {
        onState(InstallState::failed(message));
        if (!model)
            return;
        // No bar is left standing for a download that will not go on.
        model->setProgress(downloadLine, std::nullopt);
        model->log(releaseName + QStringLiteral(": ") + message);
        model->refresh();
    };

    if (const std::optional<QString> reason = entry.incompatibilityReason(model->environment().system)) {
        fail(*reason);
        co_return;
    }
    onState(InstallState::downloading(0));

    // A valid entry always gives its size.
    QCoro::Task<HubResult<QString>> download = m_downloader->download(url, entry.size.value_or(0), [onState, model, downloadLine](double fraction) {
        onState(InstallState::downloading(fraction));
        if (model)
            model->setProgress(downloadLine, fraction);
    });
    const HubResult<QString> downloaded = co_await download;
    // Nothing reads a release file again once its install has ended, however it ended, and the
    // system never empties the cache folder on its own.
    auto discard = qScopeGuard([file = downloaded ? downloaded.value() : QString()] {
        if (!file.isEmpty())
            QFile::remove(file);
    });
    if (gone())
        co_return;
    if (!downloaded) {
        fail(downloaded.error().localizedDescription());
        co_return;
    }
    const QString file = downloaded.value();

    model->log(QStringLiteral("Verifying ") + releaseName + QChar(0x2026));
    QFuture<HubResult<QString>> hashing = QtConcurrent::run([file] { return sha256OfFile(file); });
    const HubResult<QString> digest = co_await hashing;
    if (gone())
        co_return;
    if (!digest) {
        fail(digest.error().localizedDescription());
        co_return;
    }
    if (digest.value() != entry.sha256.toLower()) {
        fail(ReleaseDownloader::checksumMismatchText);
        co_return;
    }

    if (product && model->environment().workspace) {
        // Looking through every process takes longer than a frame.
        QFuture<bool> scan = QtConcurrent::run([workspace = model->environment().workspace, identifier = product->bundleIdentifier()] {
            return workspace->isRunning(identifier);
        });
        const bool running = co_await scan;
        if (gone())
            co_return;
        if (running) {
            fail(QStringLiteral("Quit ") + product->displayName() + QStringLiteral(" before installing its update, then try again."));
            co_return;
        }
    }

    onState(InstallState::installing());
    model->log(QStringLiteral("Installing ") + releaseName + QLatin1Char(' ') + entry.version
               + QStringLiteral(" (administrator password)") + QChar(0x2026));

    const bool diskImage = entry.format == diskImageFormat;
    if (entry.format && !diskImage && *entry.format != packageFormat) {
        fail(QStringLiteral("Update Corvane to install this release format."));
        co_return;
    }
    if (diskImage && !product) {
        fail(QStringLiteral("Audio drivers require a signed installer package."));
        co_return;
    }

    QString toolsError;
    const std::shared_ptr<const InstallTools> tools = this->tools(toolsError);
    if (!tools) {
        fail(toolsError);
        co_return;
    }

    // Never while the start recovery may still be clearing the folder this install writes to.
    if (!m_recoveryEnded.isFinished()) {
        QFuture<void> recoveryEnded = m_recoveryEnded;
        co_await recoveryEnded;
        if (gone())
            co_return;
    }

    HubFailure failure;
    if (diskImage) {
        const CorvaneProduct app = *product;
        QFuture<HubResult<VerifiedDiskImage::Mounted>> mounting =
            QtConcurrent::run([tools, file, app] { return VerifiedDiskImage::mount(*tools, file, app); });
        const HubResult<VerifiedDiskImage::Mounted> mounted = co_await mounting;
        if (gone()) {
            // Nobody is left to install from it, but the mount must still go.
            if (mounted) {
                const QString directory = mounted->directory;
                QFuture<void> detaching = QtConcurrent::run([tools, directory] { VerifiedDiskImage::detach(*tools, directory); });
                co_await detaching;
            }
            co_return;
        }
        if (!mounted) {
            fail(mounted.error().localizedDescription());
            co_return;
        }
        // Attached, the image is never read again: it goes now, so that its pages leave the
        // cache before the copy into place needs room, and whatever of it the system has not
        // written to the disk yet never is.
        QFile::remove(file);
        discard.dismiss();
        const QString destinationFolder = model->environment().paths.applicationsFolder();
        // Building it looks through the folder for what interrupted installs left.
        QFuture<QString> building = QtConcurrent::run([tools, appPath = mounted->app, app, destinationFolder] {
            return VerifiedDiskImage::installCommand(*tools, appPath, app, destinationFolder);
        });
        const QString script = co_await building;
        // Nobody is left to install for once the model is gone, but the mount must still go.
        if (!gone()) {
            QFuture<HubFailure> scriptRun = runWithAdministratorPrivilegesOnOwnThread(tools, script, {destinationFolder});
            failure = co_await scriptRun;
        }
        // The image goes whatever became of the script.
        const QString directory = mounted->directory;
        QFuture<void> detaching = QtConcurrent::run([tools, directory] { VerifiedDiskImage::detach(*tools, directory); });
        co_await detaching;
    } else {
        QFuture<HubFailure> signatureCheck = QtConcurrent::run([tools, file] { return checkInstallerSignature(*tools, file); });
        failure = co_await signatureCheck;
        if (gone())
            co_return;
        if (!failure) {
            const QString root = model->environment().paths.root();
            const QString command = installPackageCommand(*tools, file);
            QFuture<HubFailure> packageInstall = runWithAdministratorPrivilegesOnOwnThread(tools, command, {root});
            failure = co_await packageInstall;
        }
    }
    if (gone())
        co_return;
    if (failure) {
        fail(failure->localizedDescription());
        co_return;
    }

    model->log(QStringLiteral("Installed ") + releaseName + QLatin1Char(' ') + entry.version);
    onState(InstallState::unknown());
    model->refresh();
}
