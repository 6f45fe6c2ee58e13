/*
 * Compiles trivial programs with the project's compiler and given linker options, runs the source
 * tree's cmake/check-runpath script on them, and checks its verdict. initTestCase writes one
 * main.cpp into a shared temporary folder, and build compiles it into a program named for each
 * case, so initTestCase must run before any build. Search path lists that are empty or start at
 * $ORIGIN are accepted. Empty entries, relative or absolute paths and a relative old-style RPATH
 * are refused, and the refusal names the program in its error output. A list of programs fails as
 * a whole if any one is bad or missing.
 */
#include "tests/support/programrun.h"
#include "tests/support/testpaths.h"

#include <QTemporaryDir>
#include <QTest>

/// The build's program check: which search paths it lets through and which it refuses.
class TestRunpathCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

    // A program linked with `linkOptions`, made by the project's own compiler.
    QString build(const QString &name, const QStringList &linkOptions)
    {
        // Every build reuses the single main.cpp that initTestCase wrote; only the output name and
        // the link options differ.
        const QString source = m_folder.filePath(QStringLiteral("main.cpp"));
        const QString program = m_folder.filePath(name);
        const ProgramRun::Result compiled = ProgramRun::run(QStringLiteral(CORVANE_CXX_COMPILER),
                                                            QStringList{source, QStringLiteral("-o"), program} + linkOptions);
        if (compiled.exitCode != 0)
            qWarning("compiling failed: %s", compiled.error.constData());
        // An empty path means the compile failed, and callers check for it with QVERIFY before
        // running the check.
        return compiled.exitCode == 0 ? program : QString();
    }

    // Passes the program paths to the check script as its arguments and returns the run's result:
    // whether it started, its exit code and its error output.
    static ProgramRun::Result check(const QStringList &programs)
    {
        return ProgramRun::run(TestPaths::sourceDir() + QStringLiteral("/cmake/check-runpath"), programs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QFile source(m_folder.filePath(QStringLiteral("main.cpp")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("int main() { return 0; }\n");
    }

    void searchPaths_data()
    {
        QTest::addColumn<QStringList>("linkOptions");
        QTest::addColumn<bool>("accepted");
        // Wraps a colon-separated list in a single -Wl,-rpath option, so the linker receives the
        // whole list as one search path value.
        const auto runpath = [](const QString &list) { return QStringList{QStringLiteral("-Wl,-rpath,") + list}; };
        QTest::newRow("none") << QStringList() << true;
        QTest::newRow("beside the program") << runpath(QStringLiteral("$ORIGIN")) << true;
        QTest::newRow("below the program's prefix") << runpath(QStringLiteral("$ORIGIN/../lib:${ORIGIN}/plugins")) << true;
        // An empty list is refused, just like the lists of empty entries in the next rows.
        QTest::newRow("only an empty entry") << runpath(QString()) << false;
        QTest::newRow("empty entries") << runpath(QStringLiteral("::::")) << false;
        QTest::newRow("an empty entry after a good one") << runpath(QStringLiteral("$ORIGIN/../lib:")) << false;
        QTest::newRow("relative") << runpath(QStringLiteral("lib")) << false;
        // $ORIGINAL only begins like $ORIGIN, so accepting $ORIGIN must not rest on the prefix
        // alone.
        QTest::newRow("relative, looking like the origin") << runpath(QStringLiteral("$ORIGINAL/lib")) << false;
        QTest::newRow("absolute") << runpath(QStringLiteral("/usr/local/lib")) << false;
        // --disable-new-dtags makes the linker write DT_RPATH instead of DT_RUNPATH, and a
        // relative path is refused there too.
        QTest::newRow("old-style RPATH, relative")
            << QStringList{QStringLiteral("-Wl,--disable-new-dtags"), QStringLiteral("-Wl,-rpath,lib")} << false;
    }
    void searchPaths()
    {
        QFETCH(QStringList, linkOptions);
        QFETCH(bool, accepted);
        // The row's tag, with its spaces turned into hyphens, names the program, so each row gets
        // its own file and a refusal names a recognisable path.
        const QString program = build(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                                      linkOptions);
        QVERIFY(!program.isEmpty());
        const ProgramRun::Result result = check({program});
        QVERIFY(result.started);
        // Only whether the exit code is zero is compared, so any non-zero code counts as a
        // refusal.
        QCOMPARE(result.exitCode == 0, accepted);
        // A refusal names the program it found.
        QCOMPARE(result.error.contains(program.toLocal8Bit()), !accepted);
    }

    // One bad program among good ones fails the whole check; a missing one too.
    void everyProgramCounts()
    {
        const QString good = build(QStringLiteral("good"), {});
        // An rpath of a single colon holds two empty entries, which the check refuses.
        const QString bad = build(QStringLiteral("bad"), {QStringLiteral("-Wl,-rpath,:")});
        QVERIFY(!good.isEmpty() && !bad.isEmpty());
        QCOMPARE(check({good, good}).exitCode, 0);
        // One bad program in the middle gives exit code 1 even with good programs on both sides of
        // it.
        QCOMPARE(check({good, bad, good}).exitCode, 1);
        const ProgramRun::Result missing = check({good, m_folder.filePath(QStringLiteral("absent"))});
        QCOMPARE(missing.exitCode, 1);
        // A missing path is reported as its file name followed by no such program.
        QVERIFY(missing.error.contains("absent: no such program"));
    }
};

QTEST_GUILESS_MAIN(TestRunpathCheck)
#include "test_runpathcheck.moc"
