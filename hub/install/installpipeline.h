#pragma once

#include "hub/install/installtools.h"
#include "hub/model/installstate.h"
#include "hub/model/manifest.h"
#include "kit/corvaneproduct.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class HubModel;
class ReleaseDownloader;

/**
 * @brief Installs and updates the suite's applications and its audio engine for the hub
 * model, and restarts the audio service.
 *
 * Every install takes one road: announce, check compatibility, download, compare the digest,
 * make sure the application is not running, then install by the release's format (a verified
 * disk image through the install script, or a signed installer package), and refresh. Each
 * blocking step runs in a background task; every failure ends in the failed state and an
 * activity entry, never in an error thrown at the caller.
 */
class InstallPipeline : public QObject
{
    Q_OBJECT
public:
    /// Where an install reports the product's state; called on the main thread.
    using OnState = std::function<void(const InstallState &)>;

    static inline const QString engineReleaseName = QStringLiteral("Corvane Audio Engine");
    /// The user default that names, separated by "/", the staging folders the last start's
    /// recovery left alone.
    static inline const QString stagesLeftAloneKey = QStringLiteral("stagesLeftAlone");

    /// Works for `model`, whose child it becomes.
    explicit InstallPipeline(HubModel *model);
    ~InstallPipeline() override;

    /// Replaces the tools and elevation read from the bundle settings.
    void setTools(InstallTools tools);

    /// Installs the product's release from the model's catalogue, after the audio engine when
    /// the release needs it and it is missing (waiting for an engine install already under way
    /// rather than starting another). Does nothing without a valid release, or while
    /// the same product is already being installed.
    QCoro::Task<> install(CorvaneProduct product);
    /// Installs the catalogue's audio engine release, with the model's engineBusy set meanwhile
    /// (as it is for an engine install that an application's install starts).
    QCoro::Task<> installEngine();
    /// Resolves what interrupted installs left in the applications folder, with administrator
    /// rights, when they left anything there that the last recovery did not leave alone.
    /// Installs wait for it before they change anything.
    QCoro::Task<> recoverStaleStages();
    /// Restarts the system's audio service with administrator rights.
    QCoro::Task<> restartAudio();
    /// The one road for applications (`product` given) and the engine (none).
    QCoro::Task<> installRelease(Manifest::Entry entry, QString releaseName, std::optional<CorvaneProduct> product,
                                 OnState onState);

    /// The `OnState` of an application install: stores the state as the product's, while the
    /// model exists.
    [[nodiscard]] OnState stateUpdater(const CorvaneProduct &product) const;

    [[nodiscard]] ReleaseDownloader &downloader() const { return *m_downloader; }

private:
    /// The tools, read from the bundle settings on first use unless set; or why there are none.
    [[nodiscard]] std::shared_ptr<const InstallTools> tools(QString &error);

    QPointer<HubModel> m_model;
    ReleaseDownloader *m_downloader;
    std::shared_ptr<const InstallTools> m_tools;
    /// Releases being installed: product identifiers, and the engine's release name.
    QSet<QString> m_running;
    /// Finishes when the engine install under way (if any) ends.
    QFuture<void> m_engineEnded;
    /// Engine installs and audio restarts under way; the model's engineBusy is set while any runs.
    int m_engineWork = 0;
    /// Finishes when the start recovery (if any) ends.
    QFuture<void> m_recoveryEnded;
};
