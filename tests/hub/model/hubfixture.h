/*
 * Builds a throwaway tree with a system root, a home folder and a defaults file, and hands out
 * HubEnvironment values wired to it, so each test's model sees only what that test wrote. The
 * install helpers write Info.plist bundles into the sandbox's application and driver folders.
 * entry(), catalogue() and json() build the catalogue bodies that tests give to a server.
 * Everything lives in one QTemporaryDir and disappears with the fixture.
 */
#pragma once

// A sandboxed system root, home and defaults file for hub model tests, with helpers that
// write application bundles and release catalogues.

#include "hub/model/hubenvironment.h"
#include "platform/linux/linuxworkspace.h"
#include "platform/linux/plistfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class HubFixture
{
public:
    HubFixture()
    {
        // Creates the folders up front, so bundle writes and the model's scans start from
        // directories that already exist.
        QDir().mkpath(root() + QStringLiteral("/Applications"));
        QDir().mkpath(root() + QStringLiteral("/Library/Audio/Plug-Ins/HAL"));
        QDir().mkpath(root() + QStringLiteral("/Library/Preferences"));
        QDir().mkpath(home() + QStringLiteral("/Applications"));
    }

    [[nodiscard]] QString root() const { return m_folder.path() + QStringLiteral("/root"); }
    [[nodiscard]] QString home() const { return m_folder.path() + QStringLiteral("/home"); }
    [[nodiscard]] QString defaultsPath() const { return m_folder.path() + QStringLiteral("/defaults.ini"); }
    // Builds a fresh SystemPaths over root() on each call; nothing is cached.
    [[nodiscard]] SystemPaths paths() const { return SystemPaths(root()); }

    /// An environment on the sandbox; requests go to `baseUrl` with `trust`.
    [[nodiscard]] HubEnvironment environment(const QUrl &baseUrl = QUrl(QStringLiteral("https://127.0.0.1:9")),
                                             const NetworkTrust &trust = {}) const
    {
        // By default requests go to port 9 on loopback with an empty trust, which is the address
        // the refused-connection test also uses.
        HubEnvironment environment;
        environment.apiBaseURL = baseUrl;
        environment.paths = paths();
        // Each call makes a new UserDefaults over the same file, so two environments from one
        // fixture read and write the same stored defaults.
        environment.defaults = std::make_shared<UserDefaults>(defaultsPath());
        environment.trust = trust;
        // Applications are looked up in the sandbox's folders only; no-proc is a path the fixture
        // never creates.
        environment.workspace = std::make_shared<LinuxWorkspace>(
            LinuxWorkspace::applicationFolders(paths(), home()), m_folder.path() + QStringLiteral("/no-proc"));
        environment.cachesFolder = home() + QStringLiteral("/.cache");
        // A fixed OS version keeps the results independent of the machine that runs the tests.
        environment.system.osVersion = QStringLiteral("12.0.0");
        return environment;
    }

    /// Writes `<folder>/<name>/Contents/Info.plist`; returns the bundle's path.
    static QString writeBundle(const QString &folder, const QString &name, const QVariantMap &info)
    {
        const QString bundle = folder + QLatin1Char('/') + name;
        // mkpath() also creates any missing parents, so the folder passed in need not exist yet.
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        const QString error = PlistFile::write(bundle + QStringLiteral("/Contents/Info.plist"), info);
        // qFatal() aborts the whole test binary instead of failing one test.
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        return bundle;
    }

    /// An application in `<root>/Applications` under the product's bundle name.
    QString installApp(const CorvaneProduct &product, const QString &version, const QString &build) const
    {
        // The plist carries the identifier, short version and build; installApp(lumo, "1.0", "10")
        // yields a bundle that the tests expect to be reported as installed("1.0").
        return writeBundle(root() + QStringLiteral("/Applications"), product.appBundleName(),
                           {{QStringLiteral("CFBundleIdentifier"), product.bundleIdentifier()},
                            {QStringLiteral("CFBundleShortVersionString"), version},
                            {QStringLiteral("CFBundleVersion"), build}});
    }

    QString installDriver(const QString &name, const QString &version) const
    {
        // Drivers get only a short version, with no identifier or build.
        return writeBundle(root() + QStringLiteral("/Library/Audio/Plug-Ins/HAL"), name,
                           {{QStringLiteral("CFBundleShortVersionString"), version}});
    }

    void writePreselect(const QByteArray &content) const
    {
        QFile file(paths().preselectFile());
        // write() can return fewer bytes than requested, or -1; comparing the result with the size
        // catches both cases.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write the preselect file");
    }

    /// A valid release entry.
    static QJsonObject entry(const QString &version, qint64 build)
    {
        // The sha256 value is 64 characters, the length of a hex SHA-256 digest, and pkg is built
        // from the version, so entry("3.0", 30) differs from entry("2.0", 20) in pkg, version and
        // build.
        return QJsonObject{{QStringLiteral("version"), version},
                           {QStringLiteral("build"), build},
                           {QStringLiteral("pkg"), QStringLiteral("https://downloads.example.com/%1.dmg").arg(version)},
                           {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
                           {QStringLiteral("size"), 1024},
                           {QStringLiteral("format"), QStringLiteral("app-dmg")}};
    }

    /// A catalogue valid for a year with the given product entries.
    static QJsonObject catalogue(const QJsonObject &products = {})
    {
        // Expiry is one year from the current clock, so the catalogue is never expired during a
        // run; Qt::ISODate writes whole seconds.
        const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(365);
        return QJsonObject{{QStringLiteral("generated"), QStringLiteral("2025-01-01T00:00:00Z")},
                           {QStringLiteral("expires"), expires.toString(Qt::ISODate)},
                           {QStringLiteral("channel"), QStringLiteral("stable")},
                           {QStringLiteral("kid"), QStringLiteral("k1")},
                           {QStringLiteral("hub"), entry(QStringLiteral("1.0"), 1)},
                           {QStringLiteral("engine"), entry(QStringLiteral("2.0"), 20)},
                           {QStringLiteral("products"), products}};
    }

    // Compact JSON bytes, ready to pass to CatalogueServer::respond().
    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

private:
    QTemporaryDir m_folder;
};

#include "hub/model/installstate.h"

#include <QTest>

// Readable install states in test failure messages.
inline char *toString(const InstallState &state)
{
    // QTest prints this when a QCOMPARE of two InstallStates fails, showing the Kind by its enum
    // key. The last three values go through a single multi-argument arg(), which fills %3, %4 and
    // %5 in one pass, so a percent sign inside a version or message is never taken as a
    // placeholder.
    const QString text = QStringLiteral("%1(fraction %2, version \"%3\", latest \"%4\", message \"%5\")")
                             .arg(QString::fromLatin1(QMetaEnum::fromType<InstallState::Kind>().valueToKey(int(state.kind()))))
                             .arg(state.fraction())
                             .arg(state.version(), state.latest(), state.message());
    // QTest frees the returned text with delete[], so it is copied with qstrdup().
    return qstrdup(text.toUtf8().constData());
}
