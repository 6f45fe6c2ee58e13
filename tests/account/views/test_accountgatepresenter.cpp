#include "account/views/accountgatepresenter.h"
#include "platform/appearance.h"
#include "tests/account/store/storefixture.h"

#include <QSignalSpy>
#include <QtTest>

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
        auto store = fixture.store();
        AccountGatePresenter gate;
        gate.setStore(store.get());
        gate.shown();
        QVERIFY(!store->starting());
        QTRY_VERIFY(store->starting() || store->phase().kind != Kind::Loading);
        QTRY_COMPARE(store->phase().kind, Kind::SignedOut);
        // Shown again once signed out: the store ignores it.
        gate.shown();
        QTest::qWait(20);
        QCOMPARE(store->phase().kind, Kind::SignedOut);
    }

    void continueToKeychainRetriesWithInteractionAtOnce()
    {
        StoreFixture fixture;
        bool interactiveAsked = false;
        auto environment = fixture.environment();
        environment.loadStoredAccount = [&interactiveAsked, base = fixture.environment()](bool interactive, bool signedOut) {
            interactiveAsked = interactive;
            return AccountEnvironment::loadFromKeychain(*base.keychain, interactive, signedOut);
        };
        AccountStore store(CorvaneProduct::Hub, 7, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);
        store.setPhase(AccountStore::Phase::storageUnavailable(QStringLiteral("Locked.")));
        AccountGatePresenter gate;
        gate.setStore(&store);
        gate.continueToKeychain();
        QCOMPARE(gate.screen(), Screen::Loading);
        QTRY_COMPARE(store.phase().kind, Kind::SignedOut);
        QVERIFY(interactiveAsked);
    }

    void reducedMotionSwitchesWithoutAnimation()
    {
        Appearance appearance;
        AccountGatePresenter gate(&appearance, nullptr);
        QCOMPARE(gate.transitionDuration(), AccountGatePresenter::springResponseMs);
        QSignalSpy changed(&gate, &AccountGatePresenter::transitionDurationChanged);
        appearance.setReduceMotion(true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(gate.transitionDuration(), 0);
    }
};

QTEST_MAIN(TestAccountGatePresenter)
#include "test_accountgatepresenter.moc"
