/*
 * Drives SignInPresenter against an AccountStore made by StoreFixture, setting the store's phase,
 * busy flag and error message directly and reading back the presenter's properties and signals.
 * Most tests prepare the store before calling setStore, then change it afterwards, so they check
 * both what the presenter reads when it is attached and how it follows later changes. The cases
 * cover which card shows and its texts, when the buttons are enabled, code filtering, focus and
 * refill when a card is shown, the error line, and that send and verify still reach the store when
 * their buttons are off. Tests that need the store to act call startAndWait first, then watch
 * busyChanged and errorMessage with the QTRY macros.
 */
#include "account/views/signinpresenter.h"
#include "tests/account/store/storefixture.h"

#include <QSignalSpy>
#include <QtTest>

using Phase = AccountStore::Phase;
// Registering Phase with the meta-type system lets it be a QTest data column that QFETCH can read
// back.
Q_DECLARE_METATYPE(AccountStore::Phase)

class TestSignInPresenter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a phase and the expected card, title, subtitle and notice; the test reads the
    // code card's texts when that card shows and the e-mail card's texts otherwise.
    void cardAndTextsFollowThePhase_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("codeCard");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("noticeText");
        const QString emailTitle = QStringLiteral("Sign in to Corvane");
        const QString emailSubtitle = QStringLiteral("Use your Corvane account to install and manage your apps.");
        QTest::newRow("signed out") << Phase::signedOut() << false << emailTitle << emailSubtitle << false << QString();
        QTest::newRow("signed out everywhere")
            << Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")) << false << emailTitle
            << emailSubtitle << true << QStringLiteral("Signed out everywhere. Sign in again to continue.");
        // A message that is present but empty still makes the notice visible, with empty text.
        QTest::newRow("signed out with an empty message") << Phase::signedOut(QString()) << false << emailTitle << emailSubtitle
                                                          << true << QString();
        // The code card's subtitle names the address that the phase carries.
        QTest::newRow("code sent") << Phase::codeSent(QStringLiteral("ada@example.com")) << true
                                   << QStringLiteral("Check your email")
                                   << QStringLiteral("We sent a 6-digit code to ada@example.com. It expires in 10 minutes.") << false
                                   << QString();
        // The storage-unavailable phase shows the e-mail card, but its message does not become the
        // notice.
        QTest::newRow("storage message is no notice") << Phase::storageUnavailable(QStringLiteral("Locked.")) << false
                                                      << emailTitle << emailSubtitle << false << QString();
    }
    void cardAndTextsFollowThePhase()
    {
        QFETCH(Phase, phase);
        QFETCH(bool, codeCard);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, notice);
        QFETCH(QString, noticeText);
        StoreFixture fixture;
        auto store = fixture.store();
        // The phase is set before setStore, so this row checks what the presenter reads when it is
        // attached, not how it reacts to a change signal.
        store->setPhase(phase);
        SignInPresenter form;
        form.setStore(store.get());
        QCOMPARE(form.showsCodeCard(), codeCard);
        QCOMPARE(codeCard ? form.codeTitle() : form.emailTitle(), title);
        QCOMPARE(codeCard ? form.codeSubtitle() : form.emailSubtitle(), subtitle);
        QCOMPARE(form.noticeVisible(), notice);
        QCOMPARE(form.noticeText(), noticeText);
    }

    void titleNamesTheStoresProduct()
    {
        StoreFixture fixture;
        // The fixture takes a server address and a product; the title uses the product's display
        // name, while product() returns a lower-case name.
        auto store = fixture.store(QUrl(QStringLiteral("https://127.0.0.1:9")), CorvaneProduct::Yelvan);
        SignInPresenter form;
        form.setStore(store.get());
        QCOMPARE(form.emailTitle(), QStringLiteral("Sign in to Yelvan"));
        QCOMPARE(form.product(), QStringLiteral("yelvan"));
    }

    // Send needs any non-empty e-mail text, even spaces, with no check of the address here.
    // Continue needs six characters, and busy turns both buttons off.
    void buttonsAreEnabledByBusyAndTheFields_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("typedCode");
        QTest::addColumn<bool>("sendEnabled");
        QTest::addColumn<bool>("continueEnabled");
        QTest::newRow("empty fields") << false << QString() << QString() << false << false;
        QTest::newRow("spaces count as an address") << false << QStringLiteral("   ") << QStringLiteral("123456") << true << true;
        QTest::newRow("five digits") << false << QStringLiteral("a@b.co") << QStringLiteral("12345") << true << false;
        // Six digits from outside the BMP are twelve code units, yet they enable continue, so the
        // length check counts characters.
        QTest::newRow("six characters outside the BMP") << false << QStringLiteral("a") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔") << true << true;
        QTest::newRow("busy") << true << QStringLiteral("a@b.co") << QStringLiteral("123456") << false << false;
    }
    void buttonsAreEnabledByBusyAndTheFields()
    {
        QFETCH(bool, busy);
        QFETCH(QString, email);
        QFETCH(QString, typedCode);
        QFETCH(bool, sendEnabled);
        QFETCH(bool, continueEnabled);
        StoreFixture fixture;
        auto store = fixture.store();
        store->setPhase(Phase::signedOut());
        SignInPresenter form;
        form.setStore(store.get());
        // The spy is created after setStore, so it records only what the busy change causes.
        QSignalSpy state(&form, &SignInPresenter::stateChanged);
        store->setBusy(busy);
        // With busy false the spy must stay empty; with busy true stateChanged must have fired.
        QCOMPARE(state.isEmpty(), !busy);
        form.setEmail(email);
        // enterCode passes through the filter, so typedCode is the text as typed, not as stored.
        form.enterCode(typedCode);
        QCOMPARE(form.sendEnabled(), sendEnabled);
        QCOMPARE(form.continueEnabled(), continueEnabled);
    }

    void theCodeIsFilteredAndAlwaysHandedBack()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        SignInPresenter form;
        form.setStore(store.get());
        QSignalSpy changed(&form, &SignInPresenter::codeChanged);
        // The spy counts one codeChanged for each of the two enterCode calls, 12 and then 12a.
        form.enterCode(QStringLiteral("12"));
        form.enterCode(QStringLiteral("12a"));
        // Unchanged, yet told: the field must drop the letter.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(form.code(), QStringLiteral("12"));
        // The spaces and the hyphen are dropped and the seventh and eighth digits are cut, which
        // leaves 123456.
        form.enterCode(QStringLiteral("12 34-56 78"));
        QCOMPARE(form.code(), QStringLiteral("123456"));
    }

    // One presenter goes through three card showings. focusRequested counts them, and each showing
    // fills its field from the store.
    void eachCardFillsAndFocusesItsFieldWhenShown()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        store->setEmail(QStringLiteral("ada@example.com"));
        store->setPhase(Phase::signedOut());
        SignInPresenter form;
        // The spy exists before setStore, so the showing at attach time is the first one counted.
        QSignalSpy focus(&form, &SignInPresenter::focusRequested);
        form.setStore(store.get());
        QCOMPARE(form.email(), QStringLiteral("ada@example.com"));
        QVERIFY(form.focused());
        QCOMPARE(focus.size(), 1);

        // A new message on the same card is no new showing: what was typed stays.
        form.setEmail(QStringLiteral("typed@example.com"));
        store->setPhase(Phase::signedOut(QStringLiteral("Signed out.")));
        QCOMPARE(form.email(), QStringLiteral("typed@example.com"));
        QCOMPARE(focus.size(), 1);

        form.enterCode(QStringLiteral("99"));
        // Moving to the code phase is a new showing: the partly typed code is cleared and focus is
        // requested again.
        store->setPhase(Phase::codeSent(QStringLiteral("ada@example.com")));
        QVERIFY(form.showsCodeCard());
        QCOMPARE(form.code(), QString());
        QCOMPARE(focus.size(), 2);

        // Back on the e-mail card the field holds the address the code went to.
        form.enterCode(QStringLiteral("123"));
        // An error is set here so the steps below can show that going back leaves no error shown.
        store->setErrorMessage(QStringLiteral("That code is not right."));
        // useDifferentEmail puts the store back into signedOut, and the e-mail field gets the
        // store's address in place of the typed one.
        form.useDifferentEmail();
        QVERIFY(!form.showsCodeCard());
        QCOMPARE(store->phase(), Phase::signedOut());
        QCOMPARE(form.hasError(), false);
        QCOMPARE(form.email(), QStringLiteral("ada@example.com"));
        QCOMPARE(focus.size(), 3);
    }

    void errorLineShowsOnlyAPresentMessage()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        SignInPresenter form;
        form.setStore(store.get());
        QVERIFY(!form.hasError());
        // A present but empty message still counts as an error: hasError follows whether the
        // optional holds a value, not its text.
        store->setErrorMessage(QString());
        QVERIFY(form.hasError());
        QCOMPARE(form.errorMessage(), QString());
        store->setErrorMessage(QStringLiteral("Enter a valid email address."));
        QCOMPARE(form.errorMessage(), QStringLiteral("Enter a valid email address."));
    }

    void returnSendsWhateverTheFieldHolds()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        store->setPhase(Phase::signedOut());
        SignInPresenter form;
        form.setStore(store.get());
        QVERIFY(!form.sendEnabled());
        // The button is off, yet Return still asks the store, which explains what is wrong.
        form.send();
        // The empty address is refused with the store's invalidEmailText; QTRY keeps checking, so
        // an answer that comes after the event loop runs still passes.
        QTRY_COMPARE(store->errorMessage(), std::optional<QString>(AccountStore::invalidEmailText));
    }

    void verifyingOutsideTheCodePhaseDoesNothing_data()
    {
        QTest::addColumn<bool>("codeSent");
        QTest::newRow("signed out") << false;
        // The same call in the code phase does verify: the store was ready to act.
        QTest::newRow("code sent") << true;
    }
    void verifyingOutsideTheCodePhaseDoesNothing()
    {
        QFETCH(bool, codeSent);
        StoreFixture fixture;
        auto store = fixture.store();
        // The store must report itself started before the phase is set and verify is called.
        QVERIFY(startAndWait(*store));
        store->setPhase(codeSent ? Phase::codeSent(QStringLiteral("a@b.co")) : Phase::signedOut());
        SignInPresenter form;
        form.setStore(store.get());
        form.enterCode(QStringLiteral("123456"));
        // The spy is made after all setup, so it counts only the busy changes that verify causes.
        QSignalSpy busy(store.get(), &AccountStore::busyChanged);
        form.verify();
        if (codeSent) {
            QTRY_COMPARE(busy.count(), 2); // on, then off once the server could not be reached
            QVERIFY(store->errorMessage());
        } else {
            // In this row no signal is expected, so the test waits a fixed 100 ms and then checks
            // that nothing happened.
            QTest::qWait(100);
            QVERIFY(busy.isEmpty());
            QCOMPARE(store->phase(), Phase::signedOut());
            QCOMPARE(store->errorMessage(), std::nullopt);
        }
    }

    void returnVerifiesEvenAShortCode()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        QVERIFY(startAndWait(*store));
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        SignInPresenter form;
        form.setStore(store.get());
        // Five digits leave continue disabled.
        form.enterCode(QStringLiteral("12345"));
        QVERIFY(!form.continueEnabled());
        QSignalSpy busy(store.get(), &AccountStore::busyChanged);
        // The button is off, yet Return still verifies: the store tries (and cannot reach its server).
        form.verify();
        QTRY_VERIFY(!busy.isEmpty());
        // The error can be slow to arrive, so this waits up to 20 seconds; the phase stays
        // codeSent because the attempt failed.
        QTRY_VERIFY_WITH_TIMEOUT(store->errorMessage().has_value(), 20000);
        QCOMPARE(store->phase(), Phase::codeSent(QStringLiteral("a@b.co")));
    }

    void aDifferentEmailIsOfferedEvenWhileBusy()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        store->setBusy(true);
        SignInPresenter form;
        form.setStore(store.get());
        // The busy flag does not block this call: the store still moves to signedOut.
        form.useDifferentEmail();
        QCOMPARE(store->phase(), Phase::signedOut());
        QVERIFY(!form.showsCodeCard());
    }
};

QTEST_MAIN(TestSignInPresenter)
#include "test_signinpresenter.moc"
