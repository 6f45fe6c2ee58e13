/*
 * Checks that AccountStoreActions carries a real AccountStore's state to the settings screen
 * presenter and carries its sign-out buttons back to the store. The store's email and busy flag
 * show up in the presenter as they change. A store destroyed under the adapter leaves the
 * presenter showing an em dash. Both sign-out paths end with the store signed out.
 */
#include "hub/views/accountstoreactions.h"

#include "hub/views/settingsscreenpresenter.h"
#include "tests/account/store/storefixture.h"

#include <QSignalSpy>
#include <QtTest>

class TestAccountStoreActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheStore()
    {
        StoreFixture fixture;
        std::unique_ptr<AccountStore> store = fixture.store();
        AccountStoreActions account(store.get());
        SettingsScreenPresenter presenter;
        presenter.setAccount(&account);
        // A fresh fixture store has no email yet, and the presenter shows an em dash for that.
        QCOMPARE(presenter.signedInAs(), u"\u2014"_qs);

        store->setEmail(u"ana@example.com"_qs);
        QCOMPARE(presenter.signedInAs(), u"ana@example.com"_qs);
        store->setBusy(true);
        QVERIFY(!presenter.formEnabled());
        store->setBusy(false);
        QVERIFY(presenter.formEnabled());

        // A store that goes away takes its address with it.
        QSignalSpy changed(&presenter, &SettingsScreenPresenter::contentChanged);
        // The adapter still holds the raw pointer here, so it has to notice the store's
        // destruction itself; the presenter must fall back to the dash and announce at least one
        // change.
        store.reset();
        QCOMPARE(presenter.signedInAs(), u"\u2014"_qs);
        QVERIFY(changed.size() >= 1);
        // Signing out with no store left must still complete; waitFor only returns once the task
        // has finished.
        QCoro::waitFor(account.signOut());
    }

    void signOutButtonsReachTheStore_data()
    {
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<QString>("message");
        QTest::newRow("this device") << false << QString();
        // Only signing out everywhere leaves a message; the device-only row expects none, which
        // value_or turns into an empty string.
        QTest::newRow("everywhere") << true << AccountStore::signedOutEverywhereText;
    }
    void signOutButtonsReachTheStore()
    {
        QFETCH(bool, everywhere);
        StoreFixture fixture;
        std::unique_ptr<AccountStore> store = fixture.store();
        AccountStoreActions account(store.get());
        SettingsScreenPresenter presenter;
        presenter.setAccount(&account);

        if (everywhere)
            presenter.signOutEverywhere();
        else
            presenter.signOut();
        // The sign-out finishes asynchronously, so this polls through the event loop until the
        // phase reaches SignedOut or the wait times out.
        QTRY_COMPARE(store->phase().kind, AccountStore::PhaseKind::SignedOut);
        QTEST(store->phase().message.value_or(QString()), "message");
        QVERIFY(fixture.signedOutFlag());
    }
};

QTEST_GUILESS_MAIN(TestAccountStoreActions)
#include "test_accountstoreactions.moc"
