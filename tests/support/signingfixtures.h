#pragma once

#include "tests/support/programrun.h"

#include <QString>
#include <QStringList>

/**
 * @brief Signing material made at run time with corvane-sign: a test certificate authority,
 * the maker's application and installer certificates for the build's team, a trust file, and
 * signed bundles, images and packages.
 *
 * Every method returns false (or an empty path) on failure and leaves the reason in error().
 */
class SigningFixtures
{
public:
    struct Identity {
        QString key;
        QString certificate;
    };

    /// Makes the authority, the two leaf certificates and the trust file in `folder`.
    explicit SigningFixtures(const QString &folder);

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] const QString &folder() const { return m_folder; }
    [[nodiscard]] const QString &trustFile() const { return m_trustFile; }
    [[nodiscard]] const Identity &authority() const { return m_authority; }
    [[nodiscard]] const Identity &application() const { return m_application; }
    [[nodiscard]] const Identity &installer() const { return m_installer; }

    /// A new self-signed authority named `name`.
    [[nodiscard]] Identity makeAuthority(const QString &name);
    /// A new leaf named `name`, issued by `issuer` (the fixture's authority by default), with
    /// corvane-sign's leaf options (e.g. {"--kind", "application", "--no-marker"}).
    [[nodiscard]] Identity makeLeaf(const QString &name, const QStringList &options, const Identity *issuer = nullptr);

    /// Writes an unsigned application bundle at `path`: Info.plist, an executable, a resource
    /// and a link to the executable.
    [[nodiscard]] bool writeBundle(const QString &path);
    [[nodiscard]] bool signBundle(const QString &path, const QString &identifier, const Identity &identity);
    [[nodiscard]] bool makeImage(const QString &folder, const QString &image, const Identity &identity);
    [[nodiscard]] bool makePackage(const QString &payload, const QString &package, const Identity &identity);

    /// An unsigned squashfs image of `folder` (entries owned by root) with more mksquashfs
    /// options, e.g. pseudo-file definitions; seal() signs it afterwards.
    [[nodiscard]] bool makeRawImage(const QString &folder, const QString &image, const QStringList &options = {});
    [[nodiscard]] bool seal(const QString &path, const Identity &identity);

    /// Runs corvane-sign; a failure is recorded in error().
    [[nodiscard]] bool sign(const QStringList &arguments);

    /// A project program by name (build/bin/NAME).
    [[nodiscard]] static QString program(const QString &name);

private:
    QString m_folder;
    QString m_trustFile;
    Identity m_authority;
    Identity m_application;
    Identity m_installer;
    bool m_valid = false;
    QString m_error;
};
