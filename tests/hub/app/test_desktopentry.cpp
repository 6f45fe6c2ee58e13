#include "kit/hubicon.h"
#include "tests/support/testpaths.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

// The desktop entry is how the desktop hands "corvane:" links to the hub.
class TestDesktopEntry : public QObject
{
    Q_OBJECT
    static QHash<QString, QString> entryKeys()
    {
        QFile file(TestPaths::sourceDir() + QStringLiteral("/hub/app/com.corvane.hub.desktop"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QHash<QString, QString> keys;
        if (lines.first() != QStringLiteral("[Desktop Entry]"))
            return keys;
        for (const QString &line : lines.mid(1)) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                keys.insert(line.left(equals), line.mid(equals + 1));
        }
        return keys;
    }

private Q_SLOTS:
    void registersTheHubForCorvaneLinks()
    {
        const QHash<QString, QString> keys = entryKeys();
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Corvane"));
        // One URL per launch, as the hub's command line takes it.
        const QStringList exec = keys.value(QStringLiteral("Exec")).split(QLatin1Char(' '));
        QCOMPARE(exec, (QStringList{QStringLiteral("corvane-hub"), QStringLiteral("%u")}));
        QVERIFY(keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("x-scheme-handler/corvane")));
    }

    // Desktops and the distribution's packaging tools skip an entry their validator rejects,
    // and with it the "corvane:" links it registers: it must pass without an error or a warning.
    void theDistributionsValidatorAcceptsIt()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed here (scripts/bootstrap installs desktop-file-utils)");
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(validator, {TestPaths::sourceDir() + QStringLiteral("/hub/app/com.corvane.hub.desktop")});
        QVERIFY(run.waitForFinished(30000));
        const QByteArray said = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
        QVERIFY2(said.isEmpty(), said.constData());
    }

    // The entry's icon is in the hicolor theme the build writes (and installs): scalable, and
    // a tile with rounded corners at every usual size.
    void itsIconIsInTheTheme()
    {
        const QString icon = entryKeys().value(QStringLiteral("Icon"));
        QCOMPARE(icon, QString::fromLatin1(HubIcon::name));
        const QString hicolor = TestPaths::binaryDir() + QStringLiteral("/share/icons/hicolor");

        QFile svg(QStringLiteral("%1/scalable/apps/%2.svg").arg(hicolor, icon));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&svg);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QStringLiteral("svg"));
        QCOMPARE(xml.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 256 256"));
        int lines = 0;
        while (xml.readNext() != QXmlStreamReader::EndDocument && !xml.hasError())
            lines += xml.isStartElement() && xml.name() == QStringLiteral("polyline");
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(lines, 2);

        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QImage png(QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(icon));
            QCOMPARE(png.size(), QSize(size, size));
            QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(png.pixel(size - 1, size - 1)), 0);
            QCOMPARE(qAlpha(png.pixel(size / 2, size / 2)), 255);
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "test_desktopentry.moc"
