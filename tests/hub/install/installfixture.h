#pragma once

// Signing material, signed releases and install tools for the install road's tests: every
// fixture is made at run time with corvane-sign, for the build's team.

#include "hub/install/installtools.h"
#include "hub/install/shellquoted.h"
#include "kit/corvaneproduct.h"
#include "platform/linux/pkexecelevation.h"
#include "platform/linux/plistfile.h"
#include "tests/support/signingfixtures.h"
#include "tests/support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <optional>

class InstallFixture
{
public:
    InstallFixture() : m_signing(signingFolder()) {}

    /// False (with the reason in `error()`) when the signing material could not be made.
    [[nodiscard]] bool isValid() const { return m_folder.isValid() && m_signing.isValid(); }
    [[nodiscard]] QString error() const { return m_signing.error(); }
    [[nodiscard]] SigningFixtures &signing() { return m_signing; }
    /// A scratch folder that lives as long as the fixture.
    [[nodiscard]] QString path(const QString &relative) const { return m_folder.filePath(relative); }

    /// The folder the project's tools were built into.
    [[nodiscard]] static QString toolsFolder() { return QFileInfo(TestPaths::program(QStringLiteral("corvane-codesign"))).absolutePath(); }
    /// The test elevation: no dialog, no rights, but the environment a command meets as root.
    [[nodiscard]] static std::shared_ptr<Elevation> testElevation()
    {
        return std::make_shared<PkexecElevation>(TestPaths::program(QStringLiteral("corvane-elevate")));
    }
    /// The tools under `systemRoot`, trusting the fixture's anchor.
    [[nodiscard]] InstallTools tools(const QString &systemRoot, std::shared_ptr<Elevation> elevation = testElevation()) const
    {
        return InstallTools(ToolTable(toolsFolder(), m_signing.trustFile(), systemRoot), std::move(elevation), false);
    }

    /// The tools with `program` replaced by a shell script that runs `body`, where "$real" is
    /// the program itself; none when the script could not be written.
    std::optional<InstallTools> toolsWrapping(const QString &program, const QString &body)
    {
        const QString folder = uniqueFolder(QStringLiteral("tools"));
        const QDir built(toolsFolder());
        for (const QString &name : built.entryList({QStringLiteral("corvane-*")}, QDir::Files)) {
            if (name != program && !QFile::link(built.filePath(name), folder + QLatin1Char('/') + name))
                return std::nullopt;
        }
        QFile wrapper(folder + QLatin1Char('/') + program);
        const QByteArray text = "#!/bin/sh\nreal=" + shellQuoted(built.filePath(program)).toUtf8() + "\n" + body.toUtf8() + "\n";
        if (!wrapper.open(QIODevice::WriteOnly) || wrapper.write(text) != text.size()
            || !wrapper.setPermissions(wrapper.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
            return std::nullopt;
        wrapper.close();
        return InstallTools(ToolTable(folder, m_signing.trustFile(), QStringLiteral("/")), testElevation(), false);
    }

    /// Writes an application bundle for `product` at `folder`/<bundle name> and signs it with
    /// `identity` (the maker's application certificate by default) under `identifier` (the
    /// product's by default). Returns the bundle's path, or empty on failure.
    QString makeApp(const QString &folder, const CorvaneProduct &product, const QString &version, const QString &build,
                    const SigningFixtures::Identity *identity = nullptr, const QString &identifier = {})
    {
        const QString bundle = folder + QLatin1Char('/') + product.appBundleName();
        const QString id = identifier.isEmpty() ? product.bundleIdentifier() : identifier;
        if (!m_signing.writeBundle(bundle))
            return {};
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), id},
                               {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vestra")},
                               {QStringLiteral("CFBundleShortVersionString"), version},
                               {QStringLiteral("CFBundleVersion"), build}};
        if (!PlistFile::write(bundle + QStringLiteral("/Contents/Info.plist"), info).isEmpty())
            return {};
        if (!m_signing.signBundle(bundle, id, identity ? *identity : m_signing.application()))
            return {};
        return bundle;
    }

    /// A signed disk image at `image` holding the product's application (see makeApp).
    bool makeImage(const QString &image, const CorvaneProduct &product, const QString &version, const QString &build,
                   const SigningFixtures::Identity *appIdentity = nullptr, const SigningFixtures::Identity *imageIdentity = nullptr)
    {
        const QString content = uniqueFolder(QStringLiteral("image"));
        return !makeApp(content, product, version, build, appIdentity).isEmpty()
            && m_signing.makeImage(content, image, imageIdentity ? *imageIdentity : m_signing.application());
    }

    /// A signed installer package at `package` that installs an engine driver bundle named
    /// `driver` of `version` into the driver folder.
    bool makeDriverPackage(const QString &package, const QString &driver, const QString &version,
                           const SigningFixtures::Identity *identity = nullptr)
    {
        const QString payload = uniqueFolder(QStringLiteral("payload"));
        const QString bundle = payload + QStringLiteral("/Library/Audio/Plug-Ins/HAL/") + driver;
        return QDir().mkpath(bundle + QStringLiteral("/Contents"))
            && PlistFile::write(bundle + QStringLiteral("/Contents/Info.plist"),
                                QVariantMap{{QStringLiteral("CFBundleShortVersionString"), version}})
                   .isEmpty()
            && m_signing.makePackage(payload, package, identity ? *identity : m_signing.installer());
    }

    /// A new empty folder in the scratch folder.
    QString uniqueFolder(const QString &stem)
    {
        const QString folder = path(stem + QString::number(++m_count));
        QDir().mkpath(folder);
        return folder;
    }

    /// Writes the server's releases.json in `folder` (engine and products as given; the hub's
    /// own entry reuses the engine's).
    static bool writeReleases(const QString &folder, const QJsonObject &engine, const QJsonObject &products)
    {
        QFile file(folder + QStringLiteral("/releases.json"));
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("hub"), engine},
                                                          {QStringLiteral("engine"), engine},
                                                          {QStringLiteral("products"), products}})
                                    .toJson();
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
    }

private:
    QString signingFolder()
    {
        const QString folder = m_folder.filePath(QStringLiteral("signing"));
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir m_folder;
    SigningFixtures m_signing;
    int m_count = 0;
};
