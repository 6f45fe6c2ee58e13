/*
 * Checks that sha256OfFile returns the lowercase hex SHA-256 of a file's whole contents, matching
 * QCryptographicHash over the same bytes. It also checks that the call fails, naming the path,
 * when the path is missing or is a folder. The data rows use sizes around multiples of
 * digestChunkSize, and hexString is tested on its own.
 */
#include "hub/install/filedigest.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

class TestFileDigest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashesTheWholeFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("one chunk less a byte") << digestChunkSize - 1;
        // Sizes that land exactly on a multiple of digestChunkSize, and one byte past it, each get
        // a row.
        QTest::newRow("exactly two chunks") << 2 * digestChunkSize;
        QTest::newRow("two chunks and a byte") << 2 * digestChunkSize + 1;
    }
    void hashesTheWholeFile()
    {
        QFETCH(qint64, size);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("release.dmg"));
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char((i * 7 + i / 4096) & 0xff);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The whole buffer must reach disk, or the digest would be compared against bytes the file
        // does not hold.
        QCOMPARE(file.write(content), size);
        file.close();

        const HubResult<QString> digest = sha256OfFile(path);
        QVERIFY(digest);
        QCOMPARE(digest.value(), QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        // 32 digest bytes give 64 hex digits.
        QCOMPARE(digest.value().size(), 64);
        QCOMPARE(digest.value(), digest.value().toLower());
    }

    void emptyFileHasTheDigestOfTheEmptyMessage()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("empty")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(sha256OfFile(file.fileName()).value(),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void unreadableFilesFail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "missing.dmg";
        QTest::newRow("a folder") << "folder";
    }
    void unreadableFilesFail()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        // The folder is made for every row, so "folder" names an existing directory while
        // "missing" names nothing.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
        const HubResult<QString> digest = sha256OfFile(folder.filePath(name));
        QVERIFY(!digest);
        // The error message must include the file name, and it is printed if it does not.
        QVERIFY2(digest.error().message().contains(name), qPrintable(digest.error().message()));
    }

    void hexStringWritesTwoLowerCaseDigitsPerByte()
    {
        // The input mixes cases ("aA"), but the output must be all lowercase.
        QCOMPARE(hexString(QByteArray::fromHex("00ff0aA0")), QStringLiteral("00ff0aa0"));
        QCOMPARE(hexString(QByteArray()), QString());
    }
};

QTEST_GUILESS_MAIN(TestFileDigest)
#include "test_filedigest.moc"
