#pragma once

#include "tools/signing/checked.h"

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * @brief What a bundle's signature seals: its identifier and every folder, file and symbolic
 * link in it (except the signature folder `Contents/_CodeSignature` itself), with the
 * permission bits of every folder and file.
 *
 * Text, one entry a line, paths relative to the bundle, modes in octal:
 * ```
 * corvane-code-manifest 2
 * identifier com.corvane.vestra
 * dir 0755 Contents
 * file 0644 <sha256 of the content> Contents/Info.plist
 * link <sha256 of the link's target text> Contents/Resources/Current
 * ```
 * The first form (`corvane-code-manifest 1`) sealed no modes; it is refused.
 */
struct BundleManifest {
    enum class Kind { Folder, File, Link };
    struct Entry {
        Kind kind;
        QByteArray path;
        QByteArray digest; ///< lower-case hex; empty for folders
        unsigned mode = 0; ///< permission bits (07777 at most); none for links
    };

    /// The permission bits a copy must keep: reading and running, for everyone. Write bits
    /// belong to whoever holds the copy (an attached image has none, an installed copy its
    /// owner's), and strict verification refuses them for others anyway.
    static constexpr unsigned checkedModeBits = 0555;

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
