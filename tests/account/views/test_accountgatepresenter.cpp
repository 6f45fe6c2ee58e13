#include "account/views/accountgatepresenter.h"
#include "platform/appearance.h"
#include "tests/account/store/storefixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <atomic>
#include <memory>

using Kind = AccountStore::PhaseKind;
using Screen = AccountGatePresenter::Screen;
using Phase = AccountStore::Phase;
Q_DECLARE_METATYPE(AccountStore::Phase)

namespace {

// A presenter over a store of its own, following an appearance of its own.
struct GateBench {
    StoreFixture fixture;
    std::unique_ptr<AccountStore> store = fixture.store();
    Appearance appearance;
    AccountGatePresenter gate{&appearance, nullptr};

    explicit GateBench(const AccountStore::Phase &phase = AccountStore::Phase::loading())
    {
        store->setPhase(phase);
        gate.setStore(store.get());
    }
};

} // namespace

class TestAccountGatePresenter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachPhaseHasItsScreen_data()
    {
        QTest::addColumn<Kind>("phase");
        QTest::addColumn<Screen>("screen");
        QTest::newRow("storage unavailable") << Kind::StorageUnavailable << Screen::Storage;
        QTest::newRow("loading") << Kind::Loading << Screen::Loading;
        QTest::newRow("signed out") << Kind::SignedOut << Screen::SignIn;
        QTest::newRow("code sent") << Kind::CodeSent << Screen::SignIn;
        QTest::newRow("signed in") << Kind::SignedIn << Screen::Content;
    }
    void eachPhaseHasItsScreen()
    {
        QFETCH(Kind, phase);
        QFETCH(Screen, screen);
        QCOMPARE(AccountGatePresenter::screenFor(phase), screen);
    }

    void screenChangesOnlyWithTheCaseButEveryPhaseChangeIsTold()
    {
        GateBench bench;
        AccountGatePresenter &gate = bench.gate;
        AccountStore *store = bench.store.get();
        QSignalSpy screen(&gate, &AccountGatePresenter::screenChanged);
        QSignalSpy phase(&gate, &AccountGatePresenter::phaseChanged);
        store->setPhase(AccountStore::Phase::signedOut());
        store->setPhase(AccountStore::Phase::codeSent(QStringLiteral("a@b.co")));
        store->setPhase(AccountStore::Phase::storageUnavailable(QStringLiteral("The keychain is locked.")));
        QCOMPARE(screen.size(), 2);
        QCOMPARE(phase.size(), 3);
        QCOMPARE(gate.screen(), Screen::Storage);
        QCOMPARE(gate.storageSubtitle(), QStringLiteral("The keychain is locked."));
    }

    void showingStartsTheStoreWithoutInteractionAfterReturning()
    {
        StoreFixture fixture;
        // Shared with the load, which runs on a worker thread.
        const auto interactiveAsked = std::make_shared<std::atomic_int>(-1);
        auto environment = fixture.environment();
        environment.loadStoredAccount = [interactiveAsked, base = fixture.environment()](bool interactive, bool signedOut) {
            *interactiveAsked = interactive ? 1 : 0;
            return AccountEnvironment::loadFromKeychain(*base.keychain, interactive, signedOut);
        };
        auto store = std::make_unique<AccountStore>(CorvaneProduct::Hub, 7, false, QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                    environment);
        AccountGatePresenter gate;
        gate.setStore(store.get());
        gate.shown();
        QVERIFY(!store->starting());
        QTRY_VERIFY(store->starting() || store->phase().kind != Kind::Loading);
        QTRY_COMPARE(store->phase().kind, Kind::SignedOut);
        QCOMPARE(interactiveAsked->load(), 0); // the system was not allowed to ask the user
        // Shown again once signed out: the store ignores it.
        gate.shown();
        QTest::qWait(20);
        QCOMPARE(store->phase().kind, Kind::SignedOut);
    }

    void continueToKeychainRetriesWithInteractionAtOnce()
    {
        StoreFixture fixture;
        // Shared with the load, which may still run after this function has returned.
        const auto interactiveAsked = std::make_shared<std::atomic_bool>(false);
        // Held until the Loading screen was seen: a load that ends before the start awaits it
        // would otherwise run the start to its end inside continueToKeychain.
        const auto release = std::make_shared<QSemaphore>();
        auto environment = fixture.environment();
        environment.loadStoredAccount = [interactiveAsked, release, base = fixture.environment()](bool interactive, bool signedOut) {
            *interactiveAsked = interactive;
            release->acquire();
            return AccountEnvironment::loadFromKeychain(*base.keychain, interactive, signedOut);
        };
        AccountStore store(CorvaneProduct::Hub, 7, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);
        // The load must end, whatever happens here, or the thread pool never finishes.
        const auto unblock = qScopeGuard([release] { release->release(); });
        store.setPhase(AccountStore::Phase::storageUnavailable(QStringLiteral("Locked.")));
        AccountGatePresenter gate;
        gate.setStore(&store);
        gate.continueToKeychain();
        QCOMPARE(gate.screen(), Screen::Loading);
        release->release();
        QTRY_COMPARE(store.phase().kind, Kind::SignedOut);
        QVERIFY(*interactiveAsked);
    }

    // The spring of response 0.5 s and damping fraction 0.85, let go from rest: how far it has
    // come (worked out apart from the code), and when it has settled within a thousandth.
    void theSpringIsTheGatesOwn_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("progress");
        QTest::newRow("at rest") << 0.0 << 0.0;
        QTest::newRow("50 ms") << 0.05 << 0.138210;
        QTest::newRow("half way") << 0.122979 << 0.5;
        QTest::newRow("250 ms") << 0.25 << 0.894509;
        QTest::newRow("overshoot at its peak") << 0.474579 << 1.006288;
        QTest::newRow("700 ms") << 0.7 << 1.000955;
    }
    void theSpringIsTheGatesOwn()
    {
        QFETCH(double, seconds);
        QFETCH(double, progress);
        QVERIFY2(qAbs(AccountGatePresenter::springProgress(seconds) - progress) < 1e-5,
                 qPrintable(QString::number(AccountGatePresenter::springProgress(seconds), 'f', 6)));
        QCOMPARE(AccountGatePresenter::springSettlingTime(), 707);
    }

    // Every phase change once the gate is drawn, in case or only in payload, runs the spring:
    // the picture of what was shown fades out along it.
    void eachPhaseChangeRunsTheSpring_data()
    {
        QTest::addColumn<Phase>("to");
        QTest::newRow("case: to the code card") << Phase::codeSent(QStringLiteral("a@b.co"));
        QTest::newRow("payload: a notice appears") << Phase::signedOut(QStringLiteral("Bye."));
        QTest::newRow("case: to the content") << Phase::signedIn();
    }
    void eachPhaseChangeRunsTheSpring()
    {
        QFETCH(Phase, to);
        GateBench bench(Phase::signedOut());
        AccountGatePresenter &gate = bench.gate;
        AccountStore *store = bench.store.get();
        QCOMPARE(gate.leavingOpacity(), 0.0);
        gate.framePresented();
        QCOMPARE(gate.transitionDuration(), 707);

        store->setPhase(to);
        QVERIFY(gate.transitioning());
        gate.transition()->pause();
        for (const auto &[ms, progress] : {std::pair{0, 0.0}, std::pair{50, 0.138210}, std::pair{250, 0.894509}}) {
            gate.transition()->setCurrentTime(ms);
            QVERIFY2(qAbs(gate.leavingOpacity() - (1 - progress)) < 1e-5, qPrintable(QString::number(ms)));
        }
        // Past its end the spring overshoots; an opacity does not.
        gate.transition()->setCurrentTime(475);
        QCOMPARE(gate.leavingOpacity(), 0.0);
        gate.transition()->setCurrentTime(707);
        QVERIFY(!gate.transitioning());

        // A change within a change starts afresh.
        store->setPhase(Phase::signedOut());
        gate.transition()->pause();
        gate.transition()->setCurrentTime(250);
        store->setPhase(Phase::loading());
        QVERIFY(gate.transitioning());
        QCOMPARE(gate.leavingOpacity(), 1.0);
    }

    void noSpringBeforeTheFirstFrameOrWithReducedMotion()
    {
        GateBench bench;
        AccountGatePresenter &gate = bench.gate;
        AccountStore *store = bench.store.get();
        QSignalSpy duration(&gate, &AccountGatePresenter::transitionDurationChanged);
        // Before its first frame, a change replaces nothing anyone saw.
        store->setPhase(Phase::signedOut());
        QVERIFY(!gate.transitioning());
        QCOMPARE(gate.transitionDuration(), 0);
        gate.framePresented();
        gate.framePresented();
        QCOMPARE(duration.size(), 1);

        // Motion reduced midway: the change ends there and then, and the next one does not run.
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        QVERIFY(gate.transitioning());
        bench.appearance.setReduceMotion(true);
        QVERIFY(!gate.transitioning());
        QCOMPARE(gate.leavingOpacity(), 0.0);
        QCOMPARE(gate.transitionDuration(), 0);
        store->setPhase(Phase::signedOut());
        QVERIFY(!gate.transitioning());
    }

    // Content that is still loading has nothing to show: the picture of the card stays whole until it has.
    void theSpringWaitsForTheContent()
    {
        GateBench bench(Phase::signedOut());
        AccountGatePresenter &gate = bench.gate;
        gate.framePresented();
        bench.store->setPhase(Phase::signedIn());
        gate.setIncomingReady(false);
        QCOMPARE(gate.transition()->state(), QAbstractAnimation::Paused);
        QCOMPARE(gate.leavingOpacity(), 1.0);
        gate.setIncomingReady(true);
        QCOMPARE(gate.transition()->state(), QAbstractAnimation::Running);
        QTRY_VERIFY(!gate.transitioning());
        QCOMPARE(gate.leavingOpacity(), 0.0);
    }
};

QTEST_MAIN(TestAccountGatePresenter)
#include "test_accountgatepresenter.moc"
