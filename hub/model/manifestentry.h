#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SystemInfo;

/**
 * @brief One release in the catalogue: where its package lies and how to verify it.
 */
struct ManifestEntry {
    QString version;
    std::optional<qint64> build;
    /// Minimum system version, dotted decimal.
    std::optional<QString> minMacOS;
    /// Processor architectures the release runs on.
    std::optional<QStringList> archs;
    /// The package's download URL.
    QString pkg;
    /// The package's SHA-256 digest in hexadecimal.
    QString sha256;
    std::optional<qint64> size;
    /// Above 0: the application needs the audio engine.
    std::optional<qint64> minEngineProtocol;
    std::optional<QString> notes;
    /// The JSON key is "protocol".
    std::optional<qint64> protocolVersion;
    /// "app-dmg" or "pkg"; absent means an installer package.
    std::optional<QString> format;

    /// Strict: throws DecodingError (see platform/jsondecoder.h) naming `path`.
    [[nodiscard]] static ManifestEntry fromJson(const QJsonValue &value, const QString &path = {});

    /// The release can be downloaded and verified: a 64-digit hexadecimal SHA-256, a size
    /// above zero, and a package URL whose scheme is exactly "https".
    [[nodiscard]] bool isValid() const;

    /// Why this release cannot run on a system of version major.minor.patch (with or without
    /// a 64-bit ARM processor), or none when it can.
    [[nodiscard]] std::optional<QString> incompatibilityReason(qint64 major, qint64 minor, qint64 patch,
                                                               bool appleSilicon) const;
    /// The same for the running system.
    [[nodiscard]] std::optional<QString> incompatibilityReason(const SystemInfo &system) const;

    friend bool operator==(const ManifestEntry &, const ManifestEntry &) = default;
};

/// Whether `current` sorts before `required`, position by position; a shorter list that
/// agrees on every position it has is older, and equal lists are not.
[[nodiscard]] bool isOlder(const QList<qint64> &current, const QList<qint64> &required);

/// The version numbers of a dotted text: empty pieces and pieces that are no decimal integer
/// are dropped ("14..2" gives 14, 2).
[[nodiscard]] QList<qint64> dottedVersionNumbers(const QString &text);
