#pragma once

#include "hub/model/activityitem.h"
#include "hub/model/hubenvironment.h"
#include "hub/model/hubscreen.h"
#include "hub/model/installedapp.h"
#include "hub/model/installstate.h"
#include "hub/model/manifest.h"
#include "kit/corvaneproduct.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>
#include <variant>

class InstallPipeline;
class InstallTools;
class QTimer;
class TrustedNetworkManager;

/**
 * @brief The hub's single store of state: the screen shown, the release catalogue, what is
 * installed and each application's state, and the activity log.
 *
 * Lives on the main thread for the whole process. Each observed field notifies only when a
 * write changes it, except `manifest` and `activity`, which notify on every write.
 */
class HubModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The hub model is created once by the application.")

    /// The selected screen's title; empty when none is selected (the apps screen shows).
    Q_PROPERTY(QString screen READ screenTitle WRITE setScreenTitle NOTIFY screenChanged)
    /// The identifier of the product to emphasise; empty for none.
    Q_PROPERTY(QString highlighted READ highlightedIdentifier NOTIFY highlightedChanged)
    Q_PROPERTY(std::optional<Manifest> manifest READ manifest NOTIFY manifestChanged)
    /// The last failed catalogue check's message; empty when the last check succeeded.
    Q_PROPERTY(QString manifestError READ manifestErrorText NOTIFY manifestErrorChanged)
    Q_PROPERTY(Installed installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(States states READ states NOTIFY statesChanged)
    Q_PROPERTY(EngineVersions engineVersions READ engineVersions NOTIFY engineVersionsChanged)
    Q_PROPERTY(bool engineBusy READ engineBusy WRITE setEngineBusy NOTIFY engineBusyChanged)
    Q_PROPERTY(QList<ActivityItem> activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(int updateCount READ updateCount NOTIFY statesChanged)

public:
    using Screen = HubScreen;
    using Installed = QHash<CorvaneProduct, InstalledApp>;
    using States = QHash<CorvaneProduct, InstallState>;
    /// Driver bundle file name → its version text.
    using EngineVersions = QHash<QString, QString>;

    /// A bundle's version text and build number.
    struct BundleVersion {
        QString version;
        qint64 build = 0;
        friend bool operator==(const BundleVersion &, const BundleVersion &) = default;
    };

    /// The activity log keeps this many newest entries.
    static constexpr qsizetype activityLimit = 200;
    static inline const QString automaticUpdatesKey = QStringLiteral("automaticUpdates");
    static inline const QString preselectHandledKey = QStringLiteral("preselectHandled");
    static inline const QString unavailableText = QStringLiteral("The release catalog is unavailable right now.");

    explicit HubModel(HubEnvironment environment, QObject *parent = nullptr);
    ~HubModel() override;

    /// The suite's audio engine driver bundles; the first is the engine proper.
    [[nodiscard]] static const QStringList &engineDriverBundles();

    // Observed fields.
    [[nodiscard]] std::optional<Screen> screen() const { return m_screen; }
    void setScreen(std::optional<Screen> screen);
    [[nodiscard]] std::optional<CorvaneProduct> highlighted() const { return m_highlighted; }
    [[nodiscard]] const std::optional<Manifest> &manifest() const { return m_manifest; }
    [[nodiscard]] const std::optional<QString> &manifestError() const { return m_manifestError; }
    [[nodiscard]] const Installed &installed() const { return m_installed; }
    [[nodiscard]] const States &states() const { return m_states; }
    /// Stores one product's state (the install pipeline reports through this).
    void setState(const CorvaneProduct &product, const InstallState &state);
    [[nodiscard]] const EngineVersions &engineVersions() const { return m_engineVersions; }
    [[nodiscard]] bool engineBusy() const { return m_engineBusy; }
    void setEngineBusy(bool busy);
    [[nodiscard]] const QList<ActivityItem> &activity() const { return m_activity; }

    // Not observed.
    /// The daily update timer; none until `start`.
    [[nodiscard]] QTimer *timer() const { return m_timer; }
    /// The download folder: `<caches>/com.corvane.hub/downloads`. Not created here.
    [[nodiscard]] const QString &cacheDirectory() const { return m_cacheDirectory; }
    /// `<root>/Library/Audio/Plug-Ins/HAL`.
    [[nodiscard]] QString driverFolder() const;
    [[nodiscard]] const HubEnvironment &environment() const { return m_environment; }

    /// Reads what is installed, schedules the daily check, then checks for updates and
    /// handles the preselect file. Only the first call does anything.
    Q_INVOKABLE void start();
    /// Acts on "corvane://install/<product>"; anything else is ignored.
    Q_INVOKABLE void handleURL(const QString &url);
    /// Shows and installs the product named by the preselect file, once per value.
    void handlePreselect();
    /// Switches to the apps screen with the product emphasised; installs it when asked and
    /// it is not installed.
    void showProduct(const CorvaneProduct &product, bool install);
    /// Re-reads installed applications and drivers and derives every state again.
    Q_INVOKABLE void refresh();
    [[nodiscard]] std::optional<InstalledApp> lookUpInstalledApp(const CorvaneProduct &product) const;
    /// The version and build of the bundle at `bundle`; none when its Info.plist cannot be read.
    [[nodiscard]] static std::optional<BundleVersion> readBundleVersion(const QUrl &bundle);
    /// Derives the state of every product not in the middle of an install.
    void recomputeStates();
    /// How many products have an update available.
    [[nodiscard]] int updateCount() const;
    /// Appends an entry to the activity log, keeping the newest 200, and gives the entry's id.
    QUuid log(const QString &message, std::optional<double> progress = std::nullopt);
    /// Opens the installed application; does nothing when it is not installed.
    void open(const CorvaneProduct &product);
    /// Opens the hub at login, or stops doing so; a failure is logged.
    Q_INVOKABLE void setOpenAtLogin(bool enabled);
    /// Whether the hub opens at login now (read from the system each time).
    [[nodiscard]] Q_INVOKABLE bool openAtLogin() const;

    /// Fetches and checks the release catalogue, then refreshes and logs the outcome.
    QCoro::Task<> checkForUpdates();
    /// Checks for updates first when no catalogue is loaded, then installs the product.
    QCoro::Task<> requestInstall(CorvaneProduct product);
    /// Installs the product's release from the catalogue.
    QCoro::Task<> install(CorvaneProduct product);
    /// Installs the catalogue's audio engine release; `engineBusy` is set meanwhile.
    QCoro::Task<> installEngine();
    /// Restarts the system's audio service; `engineBusy` is set meanwhile.
    QCoro::Task<> restartAudio();
    /// Sets the progress of the activity entry `entry`; nothing happens once it left the log.
    void setProgress(const QUuid &entry, std::optional<double> fraction);
    /// Replaces the install tools and elevation that the bundle settings name.
    void setInstallTools(InstallTools tools);
    /// What installs and updates run through.
    [[nodiscard]] InstallPipeline &installPipeline() const { return *m_installPipeline; }

    // For QML.
    [[nodiscard]] QString screenTitle() const;
    void setScreenTitle(const QString &title);
    [[nodiscard]] QString highlightedIdentifier() const;
    [[nodiscard]] QString manifestErrorText() const { return m_manifestError.value_or(QString()); }

Q_SIGNALS:
    void screenChanged();
    void highlightedChanged();
    void manifestChanged();
    void manifestErrorChanged();
    void installedChanged();
    void statesChanged();
    void engineVersionsChanged();
    void engineBusyChanged();
    /// Any change of the activity log; the three below say which.
    void activityChanged();
    /// One entry was appended: the last of `activity`. Sent after `activityDropped`.
    void activityAppended();
    /// The `count` oldest entries left the log.
    void activityDropped(int count);
    /// The entry at `index` of `activity` changed.
    void activityEntryChanged(int index);

private:
    void setHighlighted(const CorvaneProduct &product);
    void setManifest(const Manifest &manifest);
    void setManifestError(const std::optional<QString> &error);
    void setInstalled(const Installed &installed);
    void setStates(const States &states);
    void setEngineVersions(const EngineVersions &versions);

    QCoro::Task<> runFirstCheck();
    QCoro::Task<> runDailyCheck();
    /// The catalogue, or the text of why it could not be fetched or used.
    QCoro::Task<std::variant<Manifest, QString>> fetchManifest();

    HubEnvironment m_environment;
    TrustedNetworkManager *m_network = nullptr;
    InstallPipeline *m_installPipeline = nullptr;

    std::optional<Screen> m_screen = Screen::Apps;
    std::optional<CorvaneProduct> m_highlighted;
    std::optional<Manifest> m_manifest;
    std::optional<QString> m_manifestError;
    Installed m_installed;
    States m_states;
    EngineVersions m_engineVersions;
    bool m_engineBusy = false;
    QList<ActivityItem> m_activity;
    QTimer *m_timer = nullptr;
    QString m_cacheDirectory;
};
