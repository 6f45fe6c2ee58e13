#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

class PackageDigests;

/**
 * @brief The release catalogue published from a releases folder.
 *
 * The folder holds `releases.json` and the package files. The manifest has the catalogue's
 * shape: "hub", "engine" and "products" (product identifier → entry), and may set "channel",
 * "kid", "generated" and "expires" (defaults: "stable", "local", now, now plus the lifetime).
 * An entry has "version" and any optional field of a catalogue entry ("build", "minMacOS",
 * "archs", "minEngineProtocol", "notes", "protocol", "format"), passed on unchanged, and either
 * "file", a package file in the folder, or an explicit "pkg" URL with its "sha256". For a file
 * the server fills "pkg", "sha256" and "size" unless the entry sets them, so a test can
 * publish an upper-case or wrong digest, a wrong size or another URL.
 */
class ReleaseCatalog
{
public:
    static constexpr auto manifestName = "releases.json";

    /// Reads and checks the folder's manifest; the error names the file and the fault.
    [[nodiscard]] static std::variant<ReleaseCatalog, QString> load(const QString &dir);

    [[nodiscard]] const QString &dir() const { return m_dir; }
    /// Package files by the name they are served under.
    [[nodiscard]] const QHash<QString, QString> &packages() const { return m_packages; }
    /// The catalogue, with packages under `packageBaseUrl` + "/" + name; fails when a package cannot be read.
    [[nodiscard]] std::variant<QJsonObject, QString> document(const QString &packageBaseUrl, const QDateTime &now,
                                                              qint64 lifetimeSeconds, PackageDigests &digests) const;

private:
    QString m_dir;
    QJsonObject m_manifest;
    QHash<QString, QString> m_packages;
};
