#include "hub/install/administratorprivileges.h"
#include "hub/install/installtools.h"
#include "hub/install/shellquoted.h"
#include "platform/linux/pkexecelevation.h"
#include "tests/support/privatesystembus.h"
#include "tests/support/rootsandbox.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Outcome = ElevationResult::Outcome;

namespace {
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool changeMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool changeOwner(const QString &path, uid_t uid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

constexpr uid_t nobody = 65534;
}

// The system's pkexec, asking a polkitd of the test's own (tests/support/with-private-system-bus
// starts it): as root it runs the command without a dialog. Every command goes through the
// elevation the hub makes from bundle settings that name no stand-in, with its ownership checks.
// A dismissed dialog needs an authentication agent, which a headless root run does not have:
// that outcome is covered with stand-ins in test_pkexecelevation.
class TestRealPkexec : public QObject
{
    Q_OBJECT

    std::unique_ptr<RootSandbox> m_sandbox;
    std::optional<InstallTools> m_tools;
    QString m_trust;

    [[nodiscard]] QString applications() const { return m_sandbox->systemRoot() + QStringLiteral("/Applications"); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const std::optional<QString> reason = PrivateSystemBus::unavailableReason())
            QSKIP(qPrintable(*reason));
        m_sandbox = std::make_unique<RootSandbox>();
        QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->error()));
        m_trust = m_sandbox->path(QStringLiteral("codesigning.trust"));
        QVERIFY(writeFile(m_trust, "# only its owner and mode matter here\n"));
        QVERIFY(changeMode(m_trust, 0644));
        SettingResult<InstallTools> tools = m_sandbox->tools(m_trust);
        QVERIFY2(tools, qPrintable(tools.error));
        m_tools.emplace(std::move(*tools.value));
        const auto *elevation = dynamic_cast<const PkexecElevation *>(&m_tools->elevation());
        QVERIFY(elevation && elevation->isSystemPkexec());
        const std::optional<QString> problem = m_tools->elevationProblem({applications()});
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    }

    // The command's exit status as the elevation reports it, and the hub's message for it. The
    // command's own 126 and 127 are failures with its error text, never "Cancelled.".
    void runsCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // "~text": contains text; ignored on success

        QTest::newRow("success") << "true" << 0 << "";
        QTest::newRow("failure with its error output") << "echo 'cp: disk full' >&2; exit 3" << 3 << "cp: disk full";
        QTest::newRow("failure without error output") << "exit 4" << 4 << "";
        QTest::newRow("command's own 126") << "echo 'cannot execute' >&2; exit 126" << 1 << "cannot execute";
        QTest::newRow("command's own 127") << "echo 'not found' >&2; exit 127" << 1 << "not found";
        QTest::newRow("missing program") << "/usr/bin/no-such-tool --now" << 1 << "~/usr/bin/no-such-tool: not found";
        QTest::newRow("quotes and backslashes reach the shell unchanged")
            << "[ \"a\\\\b\" = 'a\\b' ] && printf '%s' \"x\\\"y\" >&2; exit 2" << 2 << "x\"y";
    }
    void runsCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QString, message);

        const ElevationResult result = m_tools->elevation().run(command);
        QVERIFY2(result.startError.isEmpty(), qPrintable(result.startError));
        QCOMPARE(result.exitStatus, status);
        QCOMPARE(result.outcome, status == 0 ? Outcome::Succeeded : Outcome::Failed);

        const HubFailure failure = runWithAdministratorPrivileges(*m_tools, command, {applications()});
        if (status == 0) {
            QVERIFY2(!failure, qPrintable(failure ? failure->localizedDescription() : QString()));
            return;
        }
        QVERIFY(failure);
        const QString text = failure->localizedDescription();
        QVERIFY(text != cancelledText);
        if (message.startsWith(QLatin1Char('~')))
            QVERIFY2(text.contains(message.mid(1)), qPrintable(text));
        else
            QCOMPARE(text, message);
    }

    // More than a pipe holds must not block the command while the hub waits for it, and all of
    // it becomes the message.
    void drainsLargeErrorOutput()
    {
        const HubFailure failure = runWithAdministratorPrivileges(
            *m_tools, QStringLiteral("head -c 1048576 /dev/zero | tr '\\000' e >&2; exit 5"), {applications()});
        QVERIFY(failure);
        QCOMPARE(failure->localizedDescription(), QString(1048576, QLatin1Char('e')));
    }

    // What the command meets is root's, not the caller's: the same variables the stand-in
    // elevation gives (test_pkexecelevation), besides the few pkexec carries over when the
    // caller has them (shell, locale, terminal, display), which differ from machine to machine.
    void commandMeetsRootsEnvironment()
    {
        qputenv("CORVANE_SECRET_OF_THE_CALLER", "leak");
        const auto unset = qScopeGuard([] { qunsetenv("CORVANE_SECRET_OF_THE_CALLER"); });
        const QString record = m_sandbox->path(QStringLiteral("environment"));
        const ElevationResult result =
            m_tools->elevation().run(QStringLiteral("{ pwd; id -u; id -ru; env; } > ") + shellQuoted(record));
        QVERIFY2(result.outcome == Outcome::Succeeded, result.errorOutput.constData());

        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        const passwd *root = ::getpwuid(0);
        QVERIFY(root);
        QCOMPARE(lines.value(0), QByteArray(root->pw_dir));
        QCOMPARE(lines.value(1), QByteArray("0"));
        QCOMPARE(lines.value(2), QByteArray("0"));
        QMap<QByteArray, QByteArray> variables;
        for (const QByteArray &line : lines.mid(3)) {
            if (!line.isEmpty())
                variables.insert(line.left(line.indexOf('=')), line.mid(line.indexOf('=') + 1));
        }
        QCOMPARE(variables.value("HOME"), QByteArray(root->pw_dir));
        QCOMPARE(variables.value("USER"), QByteArray("root"));
        QCOMPARE(variables.value("PKEXEC_UID"), QByteArray::number(::getuid()));
        QVERIFY2(variables.value("PATH").startsWith("/usr/sbin:/usr/bin:/sbin:/bin"), variables.value("PATH").constData());
        QVERIFY(!variables.contains("CORVANE_SECRET_OF_THE_CALLER"));
        QByteArrayList names;
        for (const QByteArray &name : variables.keys()) {
            const bool carriedOver = name == "SHELL" || name == "LANG" || name == "LANGUAGE" || name == "LINGUAS"
                || name.startsWith("LC_") || name == "TERM" || name == "COLORTERM" || name == "DISPLAY"
                || name == "XAUTHORITY";
            const bool shells = name == "PWD" || name == "SHLVL" || name == "_";
            if (!carriedOver && !shells)
                names << name;
        }
        QCOMPARE(names, (QByteArrayList{"HOME", "LOGNAME", "PATH", "PKEXEC_UID", "USER"}));
    }

    // Before pkexec is asked, the hub refuses tools, the trust file and destination folders
    // that someone besides root could change; the command never runs.
    void refusesWhatOthersCanChange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // after the path; empty: the command runs

        QTest::newRow("root alone can change everything") << "none" << "";
        QTest::newRow("tool of mode 0777") << "open tool" << " can be changed by users other than root.";
        QTest::newRow("tools folder of nobody's") << "foreign tools" << " is owned by a user other than root.";
        QTest::newRow("trust file of mode 0666") << "open trust" << " can be changed by users other than root.";
        QTest::newRow("destination folder of mode 0777") << "open destination" << " can be changed by users other than root.";
        QTest::newRow("destination folder of nobody's") << "foreign destination" << " is owned by a user other than root.";
    }
    void refusesWhatOthersCanChange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);

        const QString tool = m_sandbox->toolsFolder() + QStringLiteral("/corvane-ditto");
        const QString destination = m_sandbox->path(QStringLiteral("destination-") + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkpath(destination));
        QVERIFY(changeMode(destination, 0755));
        // The shared tools and trust file are put back whatever the row's outcome.
        const auto restore = qScopeGuard([&] {
            (void)changeMode(tool, 0755);
            (void)changeOwner(m_sandbox->toolsFolder(), 0);
            (void)changeMode(m_trust, 0644);
        });
        QString changed;
        if (kind == QLatin1String("open tool")) {
            QVERIFY(changeMode(tool, 0777));
            changed = tool;
        } else if (kind == QLatin1String("foreign tools")) {
            QVERIFY(changeOwner(m_sandbox->toolsFolder(), nobody));
            changed = m_sandbox->toolsFolder();
        } else if (kind == QLatin1String("open trust")) {
            QVERIFY(changeMode(m_trust, 0666));
            changed = m_trust;
        } else if (kind == QLatin1String("open destination")) {
            QVERIFY(changeMode(destination, 0777));
            changed = destination;
        } else if (kind == QLatin1String("foreign destination")) {
            QVERIFY(changeOwner(destination, nobody));
            changed = destination;
        }

        const QString marker = destination + QStringLiteral("/ran");
        const HubFailure failure = runWithAdministratorPrivileges(*m_tools, QStringLiteral("touch ") + shellQuoted(marker), {destination});
        if (problem.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure ? failure->localizedDescription() : QString()));
            struct stat st = {};
            QCOMPARE(::stat(QFile::encodeName(marker).constData(), &st), 0);
            QCOMPARE(st.st_uid, uid_t(0));
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->localizedDescription(), QStringLiteral("Administrator rights are not used: ") + changed + problem);
        QVERIFY(!QFileInfo::exists(marker));
    }
};

QTEST_GUILESS_MAIN(TestRealPkexec)
#include "test_realpkexec.moc"
