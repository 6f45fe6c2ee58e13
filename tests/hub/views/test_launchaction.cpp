/*
 * Tests launchAction, which starts a callable that returns a QCoro task and hands control back to
 * the caller without waiting for the task to end. Each operation awaits a Gate's `opened` signal
 * with a five-second limit, so the test decides when every suspended operation resumes. The cases
 * cover returning at once, several operations running together, exceptions thrown at any point
 * being contained, a task outliving the scope that launched it, and an empty callable being
 * refused.
 */
#include "hub/views/launchaction.h"

#include <QCoroSignal>
#include <QPointer>
#include <QtTest>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

/// Holds launched operations until it is opened.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // One emission resumes every operation awaiting it; in severalRunAtOnce that is all three.
    void opened();
};

} // namespace

class TestLaunchAction : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void returnsAtOnceAndRunsToTheEnd()
    {
        Gate gate;
        QStringList steps;
        launchAction([&gate, &steps]() -> QCoro::Task<> {
            steps << u"started"_qs;
            co_await qCoro(&gate, &Gate::opened, 5s);
            steps << u"finished"_qs;
        });
        // The caller is back before the operation's first wait is over.
        QCOMPARE(steps, QStringList{u"started"_qs});
        Q_EMIT gate.opened();
        // QTRY allows for the resumption happening during the emission or later in the event loop.
        QTRY_COMPARE(steps, (QStringList{u"started"_qs, u"finished"_qs}));
    }

    void severalRunAtOnce()
    {
        Gate gate;
        int finished = 0;
        for (int i = 0; i < 3; ++i)
            launchAction([&gate, &finished]() -> QCoro::Task<> {
                co_await qCoro(&gate, &Gate::opened, 5s);
                ++finished;
            });
        QCOMPARE(finished, 0);
        Q_EMIT gate.opened();
        QTRY_COMPARE(finished, 3);
    }

    // The test passes if none of the three exceptions reaches the test and a later launch still
    // runs.
    void exceptionsNeverEscape()
    {
        Gate gate;
        bool later = false;
        // Thrown before the first wait, after it, and by a plain function that never makes a task.
        launchAction([]() -> QCoro::Task<> {
            throw std::runtime_error("at once");
            // The co_return makes this lambda a coroutine, so the throw happens inside the task's
            // body.
            co_return;
        });
        launchAction([&gate]() -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::opened, 5s);
            throw 42;
        });
        // With no co_ keyword this is a plain function, and it throws before any task exists.
        launchAction([]() -> QCoro::Task<> { throw std::logic_error("no task"); });
        Q_EMIT gate.opened();
        launchAction([&later]() -> QCoro::Task<> {
            later = true;
            co_return;
        });
        // The last operation never suspends, so its body has run by the time launchAction returns.
        QVERIFY(later);
    }

    void outlivesWhatLaunchedIt()
    {
        Gate gate;
        bool ranWithoutTarget = false;
        auto *target = new QObject;
        {
            // The capture is copied into the task: the launching scope and its target may go.
            QPointer<QObject> weak(target);
            launchAction([weak, &gate, &ranWithoutTarget]() -> QCoro::Task<> {
                co_await qCoro(&gate, &Gate::opened, 5s);
                // The target was deleted before the gate opened, so the QPointer reads as null
                // here.
                ranWithoutTarget = weak.isNull();
            });
        }
        delete target;
        Q_EMIT gate.opened();
        QTRY_VERIFY(ranWithoutTarget);
    }

    void emptyOperationIsIgnored()
    {
        // An empty callable is refused with false; a real one is started and true is returned.
        QVERIFY(!launchAction({}));
        bool ran = false;
        QVERIFY(launchAction([&ran]() -> QCoro::Task<> {
            ran = true;
            co_return;
        }));
        QVERIFY(ran);
    }
};

// No windows are needed, so a core application is enough.
QTEST_GUILESS_MAIN(TestLaunchAction)
#include "test_launchaction.moc"
