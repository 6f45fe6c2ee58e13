/*
 * Makes signing material by running corvane-sign. The constructor creates an authority, then
 * application and installer leaves issued by it, then a trust file anchored on that authority, all
 * in one folder. Every step goes through sign or makeRawImage; only the first failure is recorded
 * in m_error, so later steps still run but the first reason is kept. Bundles from writeBundle are
 * then signed, imaged, packaged or sealed with an Identity.
 */
#include "signingfixtures.h"

#include "tests/support/testpaths.h"

#include <QDir>
#include <QFile>

namespace {
// Truncates an existing file and fails on a short write or when permissions cannot be set.
bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.setPermissions(permissions);
}
}

SigningFixtures::SigningFixtures(const QString &folder) : m_folder(folder), m_trustFile(folder + QStringLiteral("/trust"))
{
    m_authority = makeAuthority(QStringLiteral("authority"));
    m_application = makeLeaf(QStringLiteral("application"), {QStringLiteral("--kind"), QStringLiteral("application")});
    m_installer = makeLeaf(QStringLiteral("installer"), {QStringLiteral("--kind"), QStringLiteral("installer")});
    // The leaves are made before this check, so m_error covers them too; the trust file is written
    // only when every earlier step succeeded.
    m_valid = m_error.isEmpty()
        && sign({QStringLiteral("trust"), QStringLiteral("--anchor"), m_authority.certificate, QStringLiteral("--out"), m_trustFile});
}

QString SigningFixtures::program(const QString &name)
{
    return TestPaths::program(name);
}

bool SigningFixtures::sign(const QStringList &arguments)
{
    const ProgramRun::Result result = ProgramRun::run(program(QStringLiteral("corvane-sign")), arguments);
    if (result.started && result.exitCode == 0)
        return true;
    // Only the first failure is kept, e.g. a failed authority is reported rather than the leaf
    // that needed it.
    if (m_error.isEmpty())
        m_error = QStringLiteral("corvane-sign %1 failed: %2").arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(result.error));
    return false;
}

SigningFixtures::Identity SigningFixtures::makeAuthority(const QString &name)
{
    // The paths follow the name: "authority" gives authority.key and authority.pem in the folder.
    const Identity identity{m_folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                            m_folder + QLatin1Char('/') + name + QStringLiteral(".pem")};
    const bool made = sign({QStringLiteral("ca"), QStringLiteral("--name"), QStringLiteral("Corvane Test ") + name,
                            QStringLiteral("--key"), identity.key, QStringLiteral("--cert"), identity.certificate});
    // On failure both paths of the returned Identity are empty.
    return made ? identity : Identity{};
}

SigningFixtures::Identity SigningFixtures::makeLeaf(const QString &name, const QStringList &options, const Identity *issuer)
{
    const Identity &from = issuer ? *issuer : m_authority;
    const Identity identity{m_folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                            m_folder + QLatin1Char('/') + name + QStringLiteral(".pem")};
    // The caller's options follow the fixed ones, so they add to them.
    const bool made = sign(QStringList{QStringLiteral("leaf"), QStringLiteral("--issuer-key"), from.key,
                                       QStringLiteral("--issuer-cert"), from.certificate, QStringLiteral("--key"), identity.key,
                                       QStringLiteral("--cert"), identity.certificate}
                           + options);
    return made ? identity : Identity{};
}

bool SigningFixtures::writeBundle(const QString &path)
{
    // Files are writable by their owner and readable by all; executable adds execute for everyone.
    constexpr auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    constexpr auto executable = readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // The steps stop at the first failure; the link in Resources is relative, so it still reaches
    // the executable in MacOS wherever the bundle is moved.
    const bool written = QDir().mkpath(path + QStringLiteral("/Contents/MacOS")) && QDir().mkpath(path + QStringLiteral("/Contents/Resources"))
        && writeFile(path + QStringLiteral("/Contents/Info.plist"), "<plist version=\"1.0\"><dict/></plist>\n", readable)
        && writeFile(path + QStringLiteral("/Contents/MacOS/Vestra"), "#!/bin/sh\nexit 0\n", executable)
        && writeFile(path + QStringLiteral("/Contents/Resources/sound.bin"), QByteArray(5000, 'a'), readable)
        && QFile::link(QStringLiteral("../MacOS/Vestra"), path + QStringLiteral("/Contents/Resources/launcher"));
    if (!written && m_error.isEmpty())
        m_error = QStringLiteral("the bundle %1 could not be written").arg(path);
    return written;
}

bool SigningFixtures::signBundle(const QString &path, const QString &identifier, const Identity &identity)
{
    return sign({QStringLiteral("bundle"), QStringLiteral("--key"), identity.key, QStringLiteral("--cert"), identity.certificate,
                 QStringLiteral("--identifier"), identifier, path});
}

bool SigningFixtures::makeImage(const QString &folder, const QString &image, const Identity &identity)
{
    return sign({QStringLiteral("image"), QStringLiteral("--key"), identity.key, QStringLiteral("--cert"), identity.certificate,
                 folder, image});
}

bool SigningFixtures::makePackage(const QString &payload, const QString &package, const Identity &identity)
{
    return sign({QStringLiteral("package"), QStringLiteral("--key"), identity.key, QStringLiteral("--cert"), identity.certificate,
                 payload, package});
}

bool SigningFixtures::makeRawImage(const QString &folder, const QString &image, const QStringList &options)
{
    // -all-root makes entries owned by root whoever runs it, and -noappend replaces an existing
    // image; caller options come last.
    const ProgramRun::Result result = ProgramRun::run(
        QStringLiteral("/usr/bin/mksquashfs"),
        QStringList{folder, image, QStringLiteral("-all-root"), QStringLiteral("-noappend"), QStringLiteral("-quiet"),
                    QStringLiteral("-no-progress")}
            + options);
    if (result.started && result.exitCode == 0)
        return true;
    if (m_error.isEmpty())
        m_error = QStringLiteral("mksquashfs failed: %1%2").arg(QString::fromUtf8(result.output), QString::fromUtf8(result.error));
    return false;
}

bool SigningFixtures::seal(const QString &path, const Identity &identity)
{
    // Signs the file at path itself, e.g. an image from makeRawImage.
    return sign({QStringLiteral("seal"), QStringLiteral("--key"), identity.key, QStringLiteral("--cert"), identity.certificate, path});
}
