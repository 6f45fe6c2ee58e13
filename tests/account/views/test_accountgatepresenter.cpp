#include "account/views/accountgatepresenter.h"
#include "platform/appearance.h"
#include "tests/account/store/storefixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using Kind = AccountStore::PhaseKind;
using Screen = AccountGatePresenter::Screen;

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
        StoreFixture fixture;
        auto store = fixture.store();
        Appearance appearance;
        AccountGatePresenter gate(&appearance, nullptr);
        gate.setStore(store.get());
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

    void changesAnimateOnceDrawnUnlessMotionIsReduced()
    {
        Appearance appearance;
        AccountGatePresenter gate(&appearance, nullptr);
        QSignalSpy changed(&gate, &AccountGatePresenter::transitionDurationChanged);
        // Before its first frame, a change replaces nothing anyone saw.
        QCOMPARE(gate.transitionDuration(), 0);
        gate.framePresented();
        QCOMPARE(gate.transitionDuration(), AccountGatePresenter::springResponseMs);
        gate.framePresented();
        QCOMPARE(changed.size(), 1);
        appearance.setReduceMotion(true);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(gate.transitionDuration(), 0);
    }
};

QTEST_MAIN(TestAccountGatePresenter)
#include "test_accountgatepresenter.moc"
