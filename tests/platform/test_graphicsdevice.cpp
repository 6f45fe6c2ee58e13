/*
 * Tests GraphicsDevice::prefersSoftwareRendering, which chooses software rendering from an
 * environment and a device folder passed in as arguments. Each row builds a fake device folder in
 * a temporary dir and an environment holding at most one variable, so neither the real device
 * folder nor the process environment is consulted. In the rows shown, software is chosen only when
 * the folder has no graphics node and no backend variable has a value.
 */
#include "platform/linux/graphicsdevice.h"

#include <QtTest>

class TestGraphicsDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void prefersSoftwareRendering_data()
    {
        // Entries ending in a slash become folders; the others become empty files, with their
        // parent folders made first.
        QTest::addColumn<QStringList>("nodes"); // created under the device folder
        QTest::addColumn<QString>("variable"); // NAME=value set in the environment, or empty
        QTest::addColumn<bool>("software");

        QTest::newRow("no dri folder") << QStringList{} << "" << true;
        QTest::newRow("empty dri folder") << QStringList{"dri/"} << "" << true;
        // A folder inside dri is no device node, so this still counts as having no GPU.
        QTest::newRow("only a folder of paths") << QStringList{"dri/by-path/"} << "" << true;
        QTest::newRow("render node") << QStringList{"dri/renderD128"} << "" << false;
        QTest::newRow("card without render node") << QStringList{"dri/card0"} << "" << false;
        QTest::newRow("NVIDIA control node") << QStringList{"nvidiactl"} << "" << false;
        QTest::newRow("user's Qt Quick backend") << QStringList{} << "QT_QUICK_BACKEND=rhi" << false;
        // Once the user names a backend, the function returns false even when that name is the
        // software one, as here.
        QTest::newRow("user's older backend name") << QStringList{} << "QMLSCENE_DEVICE=softwarecontext" << false;
        QTest::newRow("user's RHI backend") << QStringList{} << "QSG_RHI_BACKEND=opengl" << false;
        // A variable set to nothing counts the same as one that is unset.
        QTest::newRow("empty variable is no choice") << QStringList{} << "QT_QUICK_BACKEND=" << true;
    }
    void prefersSoftwareRendering()
    {
        QFETCH(QStringList, nodes);
        QFETCH(QString, variable);
        QFETCH(bool, software);

        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        for (const QString &node : nodes) {
            if (node.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(dev.filePath(node)));
                continue;
            }
            // Creates the parent folder (dri or the device folder itself) before the file, since
            // QFile does not create folders.
            QVERIFY(QDir().mkpath(QFileInfo(dev.filePath(node)).path()));
            QFile file(dev.filePath(node));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment environment;
        if (!variable.isEmpty())
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));

        QCOMPARE(GraphicsDevice::prefersSoftwareRendering(environment, dev.path()), software);
    }
};

QTEST_GUILESS_MAIN(TestGraphicsDevice)
#include "test_graphicsdevice.moc"
