#pragma once

#include "tools/signing/checked.h"

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * @brief What a bundle's signature seals: its identifier and every folder, file and symbolic
 * link in it (except the signature folder `Contents/_CodeSignature` itself).
 *
 * Text, one entry a line, paths relative to the bundle:
 * ```
 * corvane-code-manifest 1
 * identifier com.corvane.vestra
 * dir Contents
 * file <sha256 of the content> Contents/Info.plist
 * link <sha256 of the link's target text> Contents/Resources/Current
 * ```
 */
struct BundleManifest {
    enum class Kind { Folder, File, Link };
    struct Entry {
        Kind kind;
        QByteArray path;
        QByteArray digest; ///< lower-case hex; empty for folders
    };

    QString identifier;
    QList<Entry> entries;

    [[nodiscard]] QByteArray serialize() const;
    [[nodiscard]] static Checked<BundleManifest> parse(const QByteArray &text);

    /// Whether a bundle identifier has an acceptable form (letters, digits, '.', '-', '_').
    [[nodiscard]] static bool isIdentifier(const QString &identifier);
    /// Whether a relative path can be sealed: UTF-8, no control characters, no empty, "." or
    /// ".." parts.
    [[nodiscard]] static bool isSealablePath(const QByteArray &path);
};
