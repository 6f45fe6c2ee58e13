#pragma once

#include <QObject>
#include <QString>

/**
 * @brief What the hub knows about one suite application: derived from disk and the catalogue,
 * or set by an install in progress.
 *
 * Two states are equal when their kind and payload are equal.
 */
class InstallState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(double fraction READ fraction CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString latest READ latest CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    enum class Kind : quint8 {
        Downloading,     ///< fraction 0…1
        Installed,       ///< version
        UpdateAvailable, ///< version (installed) and latest
        Failed,          ///< message
        Unknown,
        NotInstalled,
        ComingSoon,
        Installing,
    };
    Q_ENUM(Kind)

    /// `unknown`: to be derived again.
    InstallState() = default;

    [[nodiscard]] static InstallState downloading(double fraction);
    [[nodiscard]] static InstallState installed(const QString &version);
    [[nodiscard]] static InstallState updateAvailable(const QString &installed, const QString &latest);
    [[nodiscard]] static InstallState failed(const QString &message);
    [[nodiscard]] static InstallState unknown() { return {}; }
    [[nodiscard]] static InstallState notInstalled();
    [[nodiscard]] static InstallState comingSoon();
    [[nodiscard]] static InstallState installing();

    [[nodiscard]] Kind kind() const { return m_kind; }
    /// Downloading: the fraction done.
    [[nodiscard]] double fraction() const { return m_fraction; }
    /// Installed: its version; update available: the installed version.
    [[nodiscard]] QString version() const { return m_version; }
    /// Update available: the catalogue's version.
    [[nodiscard]] QString latest() const { return m_latest; }
    /// Failed: why.
    [[nodiscard]] QString message() const { return m_message; }

    /// Downloading, failed and installing belong to an install; deriving states leaves them alone.
    [[nodiscard]] bool isTransient() const;

    friend bool operator==(const InstallState &, const InstallState &) = default;

private:
    explicit InstallState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Unknown;
    double m_fraction = 0;
    QString m_version;
    QString m_latest;
    QString m_message;
};
