/*
 * Tests the release catalogue that the account server builds from a releases folder, and the
 * package downloads it links to. Each test writes a folder holding package files and a
 * releases.json manifest under the server's work directory, then either starts the server on it or
 * switches to it with setReleasesDir. It then checks GET /v1/releases and /packages/<name>. The
 * shared server starts once with the base folder and a 3600-second catalogue lifetime, and tests
 * that switch folders switch back to m_releases when they finish. Digests and sizes are checked
 * against the output of sha256sum and stat. Bad manifests are tried on separate server instances,
 * since their start must fail.
 */
#include "tests/support/testaccountserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using Response = TestAccountServer::Response;

namespace {

// Returns true only when the file opened and every byte was written, so a short write also counts
// as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the system's own tools say about a file.
QString run(const QString &program, const QStringList &arguments)
{
    // Waits up to 30 seconds. The output is trimmed so that stat's trailing newline does not stop
    // toLongLong from parsing the size.
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// One product entry names a local file, so the server must fill in its digest, size and URL. The
// other carries its own pkg and sha256 and no file, and the catalogue test expects it to be
// published exactly as written.
QJsonObject baseManifest()
{
    return QJsonObject{
        {"channel", "beta"},
        {"kid", "key-7"},
        {"hub", QJsonObject{{"version", "1.4.0"}, {"build", 140}, {"file", "CorvaneHub.pkg"}, {"notes", "Hub notes"}}},
        {"engine", QJsonObject{{"version", "2.1.0"}, {"build", 21}, {"file", "Engine.pkg"}, {"protocol", 3}, {"format", "pkg"}}},
        {"products",
         QJsonObject{
             {"yelvan", QJsonObject{{"version", "1.2.0"}, {"build", 120}, {"file", "Yelvan.dmg"}, {"format", "app-dmg"},
                                    {"minEngineProtocol", 2}, {"minMacOS", "14.0"}, {"archs", QJsonArray{"arm64", "x86_64"}}}},
             {"notaproduct", QJsonObject{{"version", "0.1"}, {"pkg", "https://example.invalid/x.dmg"}, {"sha256", "abc"}}},
         }},
    };
}

}

// The release catalogue built from a releases folder, and the packages it names.
class TestAccountServerCatalog : public QObject
{
    Q_OBJECT
private:
    // One server shared by every slot, so the releases folder it serves carries over from one test
    // to the next.
    TestAccountServer m_server;
    // Base releases folder that folder-switching tests restore before they finish.
    QString m_releases;

    // Creates <workDir>/<name>, or reuses it if it exists, overwrites each named file, and writes
    // the manifest as releases.json. The invalid-manifest test passes an empty manifest here and
    // then replaces releases.json with its own bytes.
    QString makeReleases(const QString &name, const QJsonObject &manifest, const QHash<QString, QByteArray> &files)
    {
        const QString dir = m_server.workDir() + "/" + name;
        QDir().mkpath(dir);
        for (auto it = files.constBegin(); it != files.constEnd(); ++it)
            writeFile(dir + "/" + it.key(), it.value());
        writeFile(dir + "/releases.json", QJsonDocument(manifest).toJson());
        return dir;
    }

    QHash<QString, QByteArray> packages()
    {
        // 3 MiB plus 17 bytes (3145745) gives a size that is not a round block count, and the byte
        // pattern changes along the data, so a truncated or misplaced chunk when streaming shows
        // up in the comparison.
        QByteArray image(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char((i * 7919) >> 3);
        // Rebuilt on every call, so tests compare against a fresh copy of the same bytes that were
        // written to disk. The hub package is 11 bytes and the engine package is 1 MiB of 'e'.
        return {{"CorvaneHub.pkg", "hub package"}, {"Engine.pkg", QByteArray(1024 * 1024, 'e')}, {"Yelvan.dmg", image}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_releases = makeReleases("releases", baseManifest(), packages());
        // The 3600-second lifetime here is the gap checked between generated and expires.
        QVERIFY2(m_server.start({m_releases, {"--catalog-lifetime", "3600"}}), qPrintable(m_server.errorString()));
    }

    void catalogueHasEveryKeyAndTrueDigests()
    {
        // Taken one second early because the catalogue times are truncated to whole seconds.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Response response = m_server.send("GET", "/v1/releases");
        QCOMPARE(response.status, 200);
        const QJsonObject catalogue = response.json();
        // QJsonObject keys come back sorted, so this exact list means no key is missing and none
        // is extra.
        QCOMPARE(catalogue.keys(), QStringList({"channel", "engine", "expires", "generated", "hub", "kid", "products"}));
        QCOMPARE(catalogue["channel"].toString(), "beta");
        QCOMPARE(catalogue["kid"].toString(), "key-7");

        // Internet date-times to the second with "Z", and expiry the configured time ahead.
        const QDateTime generated = QDateTime::fromString(catalogue["generated"].toString(), "yyyy-MM-ddTHH:mm:ssZ");
        const QDateTime expires = QDateTime::fromString(catalogue["expires"].toString(), "yyyy-MM-ddTHH:mm:ssZ");
        QVERIFY2(generated.isValid() && expires.isValid(), qPrintable(catalogue["expires"].toString()));
        QVERIFY(generated >= before.addSecs(-1));
        // Expiry is exactly the configured 3600 seconds after generation.
        QCOMPARE(generated.secsTo(expires), 3600);

        const QJsonObject yelvan = catalogue["products"]["yelvan"].toObject();
        const QString file = m_releases + "/Yelvan.dmg";
        // section takes the hex digest that sha256sum prints before the space and file name.
        QCOMPARE(yelvan["sha256"].toString(), run("sha256sum", {file}).section(' ', 0, 0));
        QCOMPARE(yelvan["size"].toInteger(), run("stat", {"-c", "%s", file}).toLongLong());
        // The server replaces the manifest's file name with a URL under its own /packages/ path.
        QCOMPARE(yelvan["pkg"].toString(), m_server.baseUrl().toString() + "/packages/Yelvan.dmg");
        QCOMPARE(yelvan["version"].toString(), "1.2.0");
        QCOMPARE(yelvan["build"].toInt(), 120);
        QCOMPARE(yelvan["format"].toString(), "app-dmg");
        QCOMPARE(yelvan["minEngineProtocol"].toInt(), 2);
        QCOMPARE(yelvan["minMacOS"].toString(), "14.0");
        QCOMPARE(yelvan["archs"].toArray(), QJsonArray({"arm64", "x86_64"}));
        // The local file name is consumed, not passed on to clients.
        QVERIFY(!yelvan.contains("file"));

        const QJsonObject engine = catalogue["engine"].toObject();
        QCOMPARE(engine["protocol"].toInt(), 3);
        QCOMPARE(engine["sha256"].toString(), run("sha256sum", {m_releases + "/Engine.pkg"}).section(' ', 0, 0));
        QCOMPARE(catalogue["hub"]["notes"].toString(), "Hub notes");
        // An entry with its own URL and digest goes out as written.
        QCOMPARE(catalogue["products"]["notaproduct"].toObject(),
                 QJsonObject({{"version", "0.1"}, {"pkg", "https://example.invalid/x.dmg"}, {"sha256", "abc"}}));
    }

    void packagesStreamWithTheirLength()
    {
        const Response response = m_server.send("GET", "/packages/Yelvan.dmg");
        QCOMPARE(response.status, 200);
        // The length header must match the full 3145745 bytes, not only the body the client read.
        QCOMPARE(response.headers.value("content-length"), QByteArray::number(packages().value("Yelvan.dmg").size()));
        QCOMPARE(response.body, packages().value("Yelvan.dmg"));
    }

    // Each row is a request that must not reach a file: the manifest itself, a file on disk that
    // the manifest does not list, a plain parent-folder path, a percent-encoded ../ and an empty
    // name.
    void onlyPublishedFilesAreServed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("manifest") << "/packages/releases.json";
        QTest::newRow("unlisted file") << "/packages/stray.bin";
        QTest::newRow("parent folder") << "/packages/../releases/Yelvan.dmg";
        QTest::newRow("encoded parent") << "/packages/%2e%2e%2fcodes.txt";
        QTest::newRow("empty name") << "/packages/";
    }
    void onlyPublishedFilesAreServed()
    {
        QFETCH(QString, path);
        // Written before each row so that the unlisted-file case asks for a file that really
        // exists.
        writeFile(m_releases + "/stray.bin", "not published");
        const Response response = m_server.send("GET", path);
        QCOMPARE(response.status, 404);
        QCOMPARE(response.errorCode(), "not_found");
    }

    // Manifest values override computed ones. An upper-case digest is kept as given, size 0 is
    // kept despite the real size, an http URL is accepted and a past expiry is published verbatim.
    void manifestCanSetDigestSizeAndUrl()
    {
        QJsonObject manifest = baseManifest();
        QJsonObject products = manifest["products"].toObject();
        QJsonObject yelvan = products["yelvan"].toObject();
        const QString upper = run("sha256sum", {m_releases + "/Yelvan.dmg"}).section(' ', 0, 0).toUpper();
        yelvan["sha256"] = upper;
        yelvan["size"] = 0;
        yelvan["pkg"] = "http://127.0.0.1/insecure.dmg";
        products["yelvan"] = yelvan;
        manifest["products"] = products;
        manifest["expires"] = "2001-01-01T00:00:00Z";
        const QString dir = makeReleases("overridden", manifest, packages());
        // The switch must succeed even though the given digest differs in case and the size is
        // wrong.
        QVERIFY(m_server.setReleasesDir(dir));

        const QJsonObject catalogue = m_server.send("GET", "/v1/releases").json();
        QCOMPARE(catalogue["products"]["yelvan"]["sha256"].toString(), upper);
        QCOMPARE(catalogue["products"]["yelvan"]["size"].toInt(), 0);
        QCOMPARE(catalogue["products"]["yelvan"]["pkg"].toString(), "http://127.0.0.1/insecure.dmg");
        QCOMPARE(catalogue["expires"].toString(), "2001-01-01T00:00:00Z");
        QVERIFY(m_server.setReleasesDir(m_releases));
    }

    // The update adds a new package file and points the product entry at it. Its size of 10 is the
    // length of "the update".
    void switchingTheFolderPublishesAnUpdate()
    {
        QJsonObject manifest = baseManifest();
        QJsonObject products = manifest["products"].toObject();
        QJsonObject yelvan = products["yelvan"].toObject();
        yelvan["version"] = "1.3.0";
        yelvan["file"] = "Yelvan-1.3.dmg";
        products["yelvan"] = yelvan;
        manifest["products"] = products;
        QHash<QString, QByteArray> files = packages();
        files.insert("Yelvan-1.3.dmg", "the update");
        const QString update = makeReleases("update", manifest, files);

        QVERIFY(m_server.setReleasesDir(update));
        const QJsonObject catalogue = m_server.send("GET", "/v1/releases").json();
        QCOMPARE(catalogue["products"]["yelvan"]["version"].toString(), "1.3.0");
        QCOMPARE(catalogue["products"]["yelvan"]["size"].toInt(), 10);
        QCOMPARE(m_server.send("GET", "/packages/Yelvan-1.3.dmg").body, QByteArray("the update"));

        // A folder with a broken manifest is refused and the published one stays.
        const QString broken = makeReleases("broken", {{"hub", 1}}, {});
        QVERIFY(!m_server.setReleasesDir(broken));
        const QJsonObject kept = m_server.send("GET", "/v1/releases").json();
        QCOMPARE(kept["products"]["yelvan"]["version"].toString(), "1.3.0");
        // Restores the base folder for later tests.
        QVERIFY(m_server.setReleasesDir(m_releases));
    }

    // The catalogue request after the file is deleted fails with 500, so package files are checked
    // again when the catalogue is served and not only when the folder is switched.
    void packageRemovedAfterPublishingIsAnError()
    {
        QHash<QString, QByteArray> files = packages();
        const QString dir = makeReleases("vanishing", baseManifest(), files);
        QVERIFY(m_server.setReleasesDir(dir));
        QVERIFY(QFile::remove(dir + "/Yelvan.dmg"));
        const Response response = m_server.send("GET", "/v1/releases");
        QCOMPARE(response.status, 500);
        QCOMPARE(response.errorCode(), "releases_invalid");
        QVERIFY(m_server.setReleasesDir(m_releases));
    }

    // Each row pairs a bad manifest with text that the start error must contain. The rows cover a
    // missing hub, a build given as a string, an unknown key (reported by its path, hub.buidl), a
    // file that does not exist, a file name with a folder part, and text that is not JSON, whose
    // error names releases.json.
    void invalidManifestStopsTheServer_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("message");
        QJsonObject noHub = baseManifest();
        noHub.remove("hub");
        QTest::newRow("no hub") << QJsonDocument(noHub).toJson() << "hub";
        QJsonObject wrongType = baseManifest();
        QJsonObject engine = wrongType["engine"].toObject();
        engine["build"] = "21";
        wrongType["engine"] = engine;
        QTest::newRow("build as text") << QJsonDocument(wrongType).toJson() << "engine.build";
        QJsonObject typo = baseManifest();
        QJsonObject hub = typo["hub"].toObject();
        hub["buidl"] = 3;
        typo["hub"] = hub;
        QTest::newRow("unknown field") << QJsonDocument(typo).toJson() << "hub.buidl";
        QJsonObject missingFile = baseManifest();
        hub = missingFile["hub"].toObject();
        hub["file"] = "Missing.pkg";
        missingFile["hub"] = hub;
        QTest::newRow("missing file") << QJsonDocument(missingFile).toJson() << "Missing.pkg";
        QJsonObject pathFile = baseManifest();
        hub = pathFile["hub"].toObject();
        hub["file"] = "../codes.txt";
        pathFile["hub"] = hub;
        QTest::newRow("path as file") << QJsonDocument(pathFile).toJson() << "plain file name";
        QTest::newRow("not json") << QByteArray("hub: 1") << "releases.json";
    }
    void invalidManifestStopsTheServer()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, message);
        // The folder name comes from the row tag with spaces turned into dashes, so "no hub"
        // becomes invalid-no-hub and each row gets its own folder.
        const QString dir = makeReleases(QStringLiteral("invalid-%1").arg(QTest::currentDataTag()).replace(' ', '-'), {}, packages());
        writeFile(dir + "/releases.json", manifest);
        // A separate server, because start must fail here while the shared one keeps serving.
        TestAccountServer server;
        QVERIFY(!server.start({dir, {}}));
        QVERIFY2(server.errorString().contains(message), qPrintable(server.errorString()));
    }

    // A server started with no releases folder answers 503 with an error code for the catalogue
    // and 404 for any package.
    void noReleasesIsUnavailable()
    {
        TestAccountServer empty;
        QVERIFY2(empty.start(), qPrintable(empty.errorString()));
        const Response response = empty.send("GET", "/v1/releases");
        QCOMPARE(response.status, 503);
        QVERIFY(!response.errorCode().isEmpty());
        QCOMPARE(empty.send("GET", "/packages/Yelvan.dmg").status, 404);
    }
};

QTEST_GUILESS_MAIN(TestAccountServerCatalog)
#include "test_accountservercatalog.moc"
