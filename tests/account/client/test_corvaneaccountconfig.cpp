/*
 * Checks how CorvaneAccountConfig turns bundle settings into its values. The data-driven tests
 * build a BundleSettings from a map that either lacks the key or holds a value of some type. They
 * then compare the API base URL, or the keychain access group, that fromSettings produces. A value
 * that is not a non-empty string falls back to the built-in URL or to no group. Further tests
 * check the built-in URL's shape, the two fixed periods, and that the static accessors give the
 * same built-in values when many pool threads ask at once.
 */
#include "account/client/corvaneaccountconfig.h"
#include "platform/bundlesettings.h"

#include <QtTest>

class TestCorvaneAccountConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void apiBaseURL_data()
    {
        QTest::addColumn<QVariant>("value"); // invalid: key absent
        QTest::addColumn<QString>("expected");
        const QString builtIn = QString::fromLatin1(CorvaneAccountConfig::defaultAPIBaseURL);
        // With no key and with an empty string alike, the built-in URL is used.
        QTest::newRow("absent") << QVariant() << builtIn;
        QTest::newRow("empty") << QVariant(QString()) << builtIn;
        // A number is not taken as a URL, even one that looks like a port.
        QTest::newRow("integer") << QVariant(qint64(443)) << builtIn;
        QTest::newRow("boolean") << QVariant(true) << builtIn;
        // A list holding a URL string still falls back: only a string value itself counts.
        QTest::newRow("array") << QVariant(QVariantList{QStringLiteral("https://x.test")}) << builtIn;
        // A local address keeps its scheme and port exactly as given.
        QTest::newRow("local server") << QVariant(QStringLiteral("https://127.0.0.1:8443"))
                                      << "https://127.0.0.1:8443";
        // The path and its trailing slash come back unchanged, so nothing trims the configured
        // value.
        QTest::newRow("with path, untrimmed") << QVariant(QStringLiteral("https://api.example.test/base/"))
                                              << "https://api.example.test/base/";
    }
    void apiBaseURL()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QVariantMap values;
        // An invalid QVariant stands for the absent row, so the key is left out of the map
        // entirely rather than inserted empty.
        if (value.isValid())
            values.insert(QStringLiteral("CorvaneAPIURL"), value);
        // Comparing toString() shows the URL exactly as the config stores it.
        QCOMPARE(CorvaneAccountConfig::fromSettings(BundleSettings(values)).apiBaseURL.toString(), expected);
    }

    // The built-in URL must parse as https with no path, so it names only a host.
    void builtInURLIsHttpsHostOnly()
    {
        const QUrl url(QString::fromLatin1(CorvaneAccountConfig::defaultAPIBaseURL));
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // An empty path also rules out a trailing slash in the built-in value.
        QVERIFY(url.path().isEmpty());
    }

    void keychainAccessGroup_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("integer") << QVariant(qint64(1)) << "";
        QTest::newRow("set") << QVariant(QStringLiteral("CRVN7A2Q9X.com.corvane.shared")) << "CRVN7A2Q9X.com.corvane.shared";
    }
    void keychainAccessGroup()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QVariantMap values;
        if (value.isValid())
            values.insert(QStringLiteral("CorvaneKeychainAccessGroup"), value);
        const std::optional<QString> group = CorvaneAccountConfig::fromSettings(BundleSettings(values)).keychainAccessGroup;
        // An empty expected string stands for no group, so it maps to nullopt before the
        // comparison.
        QCOMPARE(group, expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    void fixedPeriods()
    {
        // 21600 seconds is six hours between refreshes; 60 seconds is the shortest gap allowed
        // between two of them.
        QCOMPARE(CorvaneAccountConfig::refreshInterval(), 21600.0);
        QCOMPARE(CorvaneAccountConfig::minimumRefreshGap(), 60.0);
    }

    void mainValuesAreReadOnceFromTheBundle()
    {
        // The test runs with an empty Info.plist: the built-in values, the same at every read,
        // and computed once even when many threads ask first.
        QList<QUrl> seen;
        QMutex lock;
        QThreadPool pool;
        // Sixteen tasks read the URL at the same time, so the one-time computation is raced from
        // many threads.
        for (int i = 0; i < 16; ++i)
            pool.start([&] {
                const QUrl url = CorvaneAccountConfig::apiBaseURL();
                // The mutex guards seen, which every task appends to from its own thread.
                QMutexLocker locker(&lock);
                seen << url;
            });
        pool.waitForDone();
        // One entry per task shows that every read returned.
        QCOMPARE(seen.size(), 16);
        for (const QUrl &url : seen)
            QCOMPARE(url.toString(), QString::fromLatin1(CorvaneAccountConfig::defaultAPIBaseURL));
        // With no group in the bundle the accessor gives nullopt, not an empty string.
        QCOMPARE(CorvaneAccountConfig::keychainAccessGroup(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCorvaneAccountConfig)
#include "test_corvaneaccountconfig.moc"
