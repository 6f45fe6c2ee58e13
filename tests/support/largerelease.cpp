/*
 * Publishes a release folder holding one large package, and serves it from a test account server.
 * publishLargeRelease writes Large.dmg, then a releases.json naming it for hub, engine and the
 * yelvan product. serveLargeRelease starts the server on that folder and returns an error text,
 * empty on success.
 */
#include "tests/support/largerelease.h"

#include "tests/support/testaccountserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Fills one 4 MiB block from its index pattern and writes it again and again, so the file holds
// real data rather than holes.
bool writePackage(const QString &path, qint64 size)
{
    QFile package(path);
    if (!package.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 24);
    for (qint64 written = 0; written < size; written += block.size()) {
        // The final block is cut to fit: a size of 9 MiB writes 4, 4 and then 1 MiB.
        const qint64 length = qMin<qint64>(block.size(), size - written);
        if (package.write(block.constData(), length) != length)
            return false;
    }
    return package.flush();
}

} // namespace

bool publishLargeRelease(const QString &releasesDir, qint64 size)
{
    // The package is written before the manifest, so a manifest is written only when the whole
    // package was.
    if (!QDir().mkpath(releasesDir) || !writePackage(releasesDir + QStringLiteral("/Large.dmg"), size))
        return false;
    const QJsonObject entry{{QStringLiteral("version"), QStringLiteral("1.0")}, {QStringLiteral("file"), QStringLiteral("Large.dmg")}};
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("hub"), entry},
                                                      {QStringLiteral("engine"), entry},
                                                      {QStringLiteral("products"), QJsonObject{{QStringLiteral("yelvan"), entry}}}})
                                .toJson();
    QFile manifest(releasesDir + QStringLiteral("/releases.json"));
    // Truncate removes any longer earlier manifest; a short write counts as failure.
    return manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) && manifest.write(json) == json.size();
}

QString serveLargeRelease(TestAccountServer &server, const QString &releasesDir, qint64 size)
{
    if (!publishLargeRelease(releasesDir, size))
        return QStringLiteral("cannot publish the release in %1").arg(releasesDir);
    // The server starts only after the folder is complete, so its first catalogue already lists
    // Large.dmg.
    if (!server.start({releasesDir, {}}))
        return QStringLiteral("the account server did not start: %1").arg(server.errorString());
    return {};
}
