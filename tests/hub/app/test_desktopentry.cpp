#include "tests/support/testpaths.h"

#include <QFile>
#include <QtTest>

// The desktop entry is how the desktop hands "corvane:" links to the hub.
class TestDesktopEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registersTheHubForCorvaneLinks()
    {
        QFile file(TestPaths::sourceDir() + QStringLiteral("/hub/app/com.corvane.hub.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QHash<QString, QString> keys;
        for (const QString &line : lines.mid(1)) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                keys.insert(line.left(equals), line.mid(equals + 1));
        }
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Corvane"));
        // One URL per launch, as the hub's command line takes it.
        const QStringList exec = keys.value(QStringLiteral("Exec")).split(QLatin1Char(' '));
        QCOMPARE(exec, (QStringList{QStringLiteral("corvane-hub"), QStringLiteral("%u")}));
        QVERIFY(keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("x-scheme-handler/corvane")));
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktopentry.moc"
