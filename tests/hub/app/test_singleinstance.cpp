/*
 * Tests SingleInstance, which makes the first claim on a folder Primary and the socket listener,
 * and every later claim Secondary that delivers one message to it. The exchange helper writes raw
 * bytes to the socket to pin down the line protocol: "show\n" gets "ok\n" and anything else
 * "refused\n", with messageReceived emitted only for accepted lines. Further tests cover a stale
 * lock from a dead process, a real second launch of the program, peers of another user, a lock
 * holder that never listens, and the checks on XDG_RUNTIME_DIR.
 */
#include "hub/app/singleinstance.h"
#include "tests/support/testpaths.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Beside the type, in its namespace, where QCOMPARE finds it by the argument's type: inside an
// anonymous namespace it would never be found, and a failed comparison would print no values.
static char *toString(const InstanceMessage &message)
{
    // ShowWindow prints as "show", anything else as "open " plus its URL; qstrdup because QTest
    // frees the returned text with delete[].
    return qstrdup(message.kind == InstanceMessage::Kind::ShowWindow ? "show" : qPrintable(QStringLiteral("open ") + message.url));
}

namespace {

// A client that speaks to the socket as any process could, without the hub's own checks.
QByteArray exchange(const QString &path, const QByteArray &bytes)
{
    // A connection failure comes back as the reply text, so the comparison prints it.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return "not connected";
    socket.write(bytes);
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // The server runs in this same thread, so events must be processed here or it never answers;
    // reading stops when the server closes the connection or after 5 s.
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reply += socket.readAll();
    }
    // Picks up bytes that arrived together with the disconnect.
    if (socket.isOpen())
        reply += socket.readAll();
    return reply;
}

}

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyTheFirstClaimListens()
    {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        // A Primary claim creates the socket file in the folder.
        QCOMPARE(first.claim().role, std::optional(SingleInstance::Role::Primary));
        QVERIFY(QFile::exists(first.socketPath()));
        SingleInstance second(folder.path());
        // Same process, same folder: the first instance's lock makes this claim Secondary.
        QCOMPARE(second.claim().role, std::optional(SingleInstance::Role::Secondary));
    }

    void aCrashedHubsLockAndSocketDoNotStopTheNextLaunch()
    {
        QTemporaryDir folder;
        // A lock whose process is gone, and a socket file nobody listens on.
        QProcess gone;
        // `true` exits at once, leaving a pid that no process holds.
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile lock(folder.filePath(SingleInstance::lockName));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Lines laid out as QLockFile writes them (pid, application name, host), so the lock can
        // be judged stale by its dead pid on this host.
        lock.write(QByteArray::number(deadPid) + "\ncorvane-hub\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        // An empty plain file under the socket's name, with nothing listening.
        QFile stale(folder.filePath(SingleInstance::socketName));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        SingleInstance hub(folder.path());
        QCOMPARE(hub.claim().role, std::optional(SingleInstance::Role::Primary));
        QSignalSpy received(&hub, &SingleInstance::messageReceived);
        // Despite the leftovers the new primary listens and accepts a show message.
        QCOMPARE(exchange(hub.socketPath(), "show\n"), QByteArray("ok\n"));
        QCOMPARE(received.size(), 1);
    }

    void aSecondLaunchHandsItsURLToTheRunningHub_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<InstanceMessage>("expected");
        // A URL argument arrives as open-URL; no argument arrives as show-window.
        QTest::newRow("URL") << QStringList{QStringLiteral("corvane://install/yelvan")}
                             << InstanceMessage::openURL(QStringLiteral("corvane://install/yelvan"));
        QTest::newRow("no URL") << QStringList() << InstanceMessage::showWindow();
    }
    void aSecondLaunchHandsItsURLToTheRunningHub()
    {
        QFETCH(QStringList, arguments);
        QFETCH(InstanceMessage, expected);
        QTemporaryDir folder;
        SingleInstance hub(folder.path());
        QCOMPARE(hub.claim().role, std::optional(SingleInstance::Role::Primary));
        QSignalSpy received(&hub, &SingleInstance::messageReceived);

        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the launched program at this test's folder, which QTemporaryDir makes owner-only,
        // so it passes the runtime folder checks and finds this socket.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        launch.setProcessEnvironment(environment);
        launch.start(TestPaths::program(QStringLiteral("corvane-hub")), arguments);
        QVERIFY(launch.waitForStarted());
        // The second launch must deliver its message and exit with code 0 within 20 s; the wait
        // also lets this process's server receive it.
        QTRY_COMPARE_WITH_TIMEOUT(launch.state(), QProcess::NotRunning, 20000);
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().value<InstanceMessage>(), expected);
    }

    void refusesAnythingButTheTwoMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("reply");
        // Only "show\n" is accepted; an unknown verb, a control character in the URL and over-long
        // lines, ended or not, are refused.
        QTest::newRow("show") << QByteArray("show\n") << QByteArray("ok\n");
        QTest::newRow("unknown") << QByteArray("install yelvan\n") << QByteArray("refused\n");
        QTest::newRow("control characters") << QByteArray("open corvane://\x07\n") << QByteArray("refused\n");
        // No newline ever comes, so the server must refuse on size alone rather than wait.
        QTest::newRow("too long without end") << QByteArray(InstanceMessage::maximumSize + 100, 'x') << QByteArray("refused\n");
        QTest::newRow("too long with end") << QByteArray("open " + QByteArray(InstanceMessage::maximumSize, 'x') + "\n")
                                           << QByteArray("refused\n");
    }
    void refusesAnythingButTheTwoMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, reply);
        QTemporaryDir folder;
        SingleInstance hub(folder.path());
        QVERIFY(hub.claim().role);
        QSignalSpy received(&hub, &SingleInstance::messageReceived);
        QCOMPARE(exchange(hub.socketPath(), bytes), reply);
        QCOMPARE(received.size(), reply == "ok\n" ? 1 : 0);
    }

    void hearsOnlyPeersOfItsOwnUser()
    {
        QTemporaryDir folder;
        // Listening for another user makes this process the stranger.
        SingleInstance hub(folder.path(), ::getuid() + 1);
        QVERIFY(hub.claim().role);
        QSignalSpy received(&hub, &SingleInstance::messageReceived);
        QCOMPARE(exchange(hub.socketPath(), "show\n"), QByteArray());
        QCOMPARE(received.size(), 0);
    }

    void aHubThatNeverListensIsReportedNotWaitedForForever()
    {
        QTemporaryDir folder;
        // The lock is held but nothing listens, so the claim is Secondary and deliver gives up
        // after 300 ms with an error text.
        QLockFile held(folder.filePath(SingleInstance::lockName));
        QVERIFY(held.tryLock(0));
        SingleInstance launch(folder.path());
        QCOMPARE(launch.claim().role, std::optional(SingleInstance::Role::Secondary));
        QCOMPARE(launch.deliver({InstanceMessage::showWindow()}, 300),
                 QStringLiteral("Corvane is already running but does not answer."));
    }

    void runtimeFolderMustBeTheUsersAlone()
    {
        QTemporaryDir sandbox;
        const QString good = sandbox.filePath(QStringLiteral("good"));
        const QString open = sandbox.filePath(QStringLiteral("open"));
        const QString file = sandbox.filePath(QStringLiteral("file"));
        QVERIFY(QDir().mkdir(good));
        QVERIFY(QFile::setPermissions(good, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkdir(open));
        // Others' execute bit alone is enough to make the folder unusable.
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
        QFile(file).open(QIODevice::WriteOnly);

        // The environment holds only XDG_RUNTIME_DIR, or nothing for a null value; the result's
        // first element is the folder, the second the error text.
        auto folderFor = [](const QString &value) {
            QProcessEnvironment environment;
            if (!value.isNull())
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), value);
            return SingleInstance::runtimeFolder(environment);
        };
        // A trailing slash is dropped from the accepted folder.
        QCOMPARE(std::get<0>(folderFor(good + QLatin1Char('/'))), good);
        // Unset, relative, open to others, a plain file and a missing path each yield their own
        // error text.
        QVERIFY(std::get<1>(folderFor(QString())).contains(QStringLiteral("XDG_RUNTIME_DIR")));
        QVERIFY(std::get<1>(folderFor(QStringLiteral("relative/run"))).contains(QStringLiteral("absolute")));
        QVERIFY(std::get<1>(folderFor(open)).contains(QStringLiteral("other users")));
        QVERIFY(std::get<1>(folderFor(file)).contains(QStringLiteral("not a folder")));
        QVERIFY(std::get<1>(folderFor(sandbox.filePath(QStringLiteral("missing")))).contains(QStringLiteral("cannot be used")));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
