/*
 * Tests the settings screen's presenter and its static content helper. The content values are
 * checked from data tables. The presenter is wired to a HubModel built from a HubFixture
 * environment, in some tests with a FakeAccount or a login item kept under a temporary folder.
 * setModel comes first in each model test, because the automatic-updates and login values are read
 * through the model; setAccount works on its own, even with no model. The state these tests share
 * lives on disk, in the fixture's defaults file and the autostart folder, and the tests read it
 * back from there directly.
 */
#include "hub/views/settingsscreenpresenter.h"

#include "fakeaccount.h"
#include "platform/linux/autostartloginitem.h"
#include "tests/hub/model/hubfixture.h"

#include <QSignalSpy>
#include <QtTest>

// QTest stores column values in QVariant, so the optional email column needs its metatype declared
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSettingsScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without an address the row shows an em dash; in each row the form is enabled exactly when
    // the account is not busy, whatever the email.
    void accountRowAndFormState_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QString>("signedInAs");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no address") << false << std::optional<QString>() << u"\u2014"_qs << true;
        QTest::newRow("address") << false << std::optional<QString>(u"ana@example.com"_qs) << u"ana@example.com"_qs
                                 << true;
        QTest::newRow("busy") << true << std::optional<QString>(u"ana@example.com"_qs) << u"ana@example.com"_qs
                              << false;
    }
    // Only busy and email go into make; the expected row values are compared through QTEST by
    // column name.
    void accountRowAndFormState()
    {
        QFETCH(bool, busy);
        QFETCH(std::optional<QString>, email);
        const SettingsScreenContent content = SettingsScreenContent::make(busy, email);
        QTEST(content.signedInAs, "signedInAs");
        QTEST(content.enabled, "enabled");
    }

    // Both roots end in a slash, and each folder in the note is the root followed directly by the
    // system path, so "/" gives "/Applications" and "/srv/sandbox/" gives
    // "/srv/sandbox/Applications".
    void uninstallNoteNamesTheSystemsFolders_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("note");
        QTest::newRow("the system itself")
            << u"/"_qs
            << u"Quit the apps, then delete the Corvane apps from /Applications and the Pelko or Ombrel audio drivers from "
               "/Library/Audio/Plug-Ins/HAL; both require administrator permission. Restart your computer afterward."_qs;
        QTest::newRow("a sandbox root")
            << u"/srv/sandbox/"_qs
            << u"Quit the apps, then delete the Corvane apps from /srv/sandbox/Applications and the Pelko or Ombrel audio "
               "drivers from /srv/sandbox/Library/Audio/Plug-Ins/HAL; both require administrator permission. Restart your "
               "computer afterward."_qs;
    }
    void uninstallNoteNamesTheSystemsFolders()
    {
        QFETCH(QString, root);
        QTEST(SettingsScreenContent::uninstallNote(SystemPaths(root)), "note");
    }

    void automaticUpdatesGoStraightThroughTheDefaults()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        SettingsScreenPresenter presenter;
        presenter.setModel(&model);
        // Never written: on.
        QVERIFY(presenter.automaticUpdates());

        // One setter call is expected to emit exactly one change notification.
        QSignalSpy changed(&presenter, &SettingsScreenPresenter::automaticUpdatesChanged);
        presenter.setAutomaticUpdates(false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!presenter.automaticUpdates());
        // On disk at once, where the daily check reads it.
        QCOMPARE(UserDefaults(fixture.defaultsPath()).optionalBool(HubModel::automaticUpdatesKey), false);

        // Switching back on writes true rather than removing the key, so the stored optional bool
        // reads as true.
        presenter.setAutomaticUpdates(true);
        QCOMPARE(UserDefaults(fixture.defaultsPath()).optionalBool(HubModel::automaticUpdatesKey), true);
    }

    void unreadableAutomaticUpdatesCountAsOn()
    {
        HubFixture fixture;
        // A string that is not a boolean is written under the key before the model exists, so the
        // model meets it when it is built and still reports on.
        UserDefaults(fixture.defaultsPath()).setString(HubModel::automaticUpdatesKey, u"sometimes"_qs);
        HubModel model(fixture.environment());
        SettingsScreenPresenter presenter;
        presenter.setModel(&model);
        QVERIFY(presenter.automaticUpdates());
    }

    void loginSwitchShowsTheSystemsState()
    {
        HubFixture fixture;
        QTemporaryDir config;
        // The entry goes under a temporary directory that is removed when config leaves scope, so
        // nothing is written to the user's own autostart folder.
        auto item = std::make_shared<AutostartLoginItem>(config.path() + u"/autostart"_qs, u"/usr/bin/corvane-hub"_qs);
        HubEnvironment environment = fixture.environment();
        // The item replaces the fixture's login item before the model is built, since the model
        // takes the environment by move.
        environment.loginItem = item;
        HubModel model(std::move(environment));
        SettingsScreenPresenter presenter;
        presenter.setModel(&model);
        QVERIFY(!presenter.openAtLogin());

        presenter.setOpenAtLogin(true);
        QVERIFY(presenter.openAtLogin());
        // Turning the switch on is expected to write the entry file at once.
        QVERIFY(QFile::exists(item->entryPath()));

        // Changed behind the hub's back: read again when asked.
        QVERIFY(!item->unregisterItem());
        // openAtLogin answers from a cached value, so removing the entry directly leaves it true
        // until reloadOpenAtLogin reads the system again.
        QVERIFY(presenter.openAtLogin());
        presenter.reloadOpenAtLogin();
        QVERIFY(!presenter.openAtLogin());
    }

    void failedLoginChangeIsLoggedAndTheSwitchSnapsBack()
    {
        HubFixture fixture;
        QTemporaryDir config;
        // A file where the autostart folder should be.
        QFile blocker(config.path() + u"/blocked"_qs);
        // An empty regular file named blocked makes any folder below it impossible to create, so
        // registering the item fails.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HubEnvironment environment = fixture.environment();
        environment.loginItem =
            std::make_shared<AutostartLoginItem>(config.path() + u"/blocked/autostart"_qs, u"/usr/bin/corvane-hub"_qs);
        HubModel model(std::move(environment));
        SettingsScreenPresenter presenter;
        presenter.setModel(&model);

        QSignalSpy changed(&presenter, &SettingsScreenPresenter::openAtLoginChanged);
        presenter.setOpenAtLogin(true);
        QVERIFY(!presenter.openAtLogin());
        // The switch was moved by the user; it must hear that the state stays off.
        QVERIFY(changed.size() >= 1);
        // The failure is expected to produce exactly one activity entry, whose message starts with
        // the prefix checked next.
        QCOMPARE(model.activity().size(), 1);
        QVERIFY(model.activity().first().message.startsWith(u"Login item: "_qs));
    }

    void accountFeedsTheFormAndSignsOutWithoutWaiting()
    {
        HubFixture fixture;
        HubModel model(fixture.environment());
        FakeAccount account;
        SettingsScreenPresenter presenter;
        presenter.setModel(&model);
        // With no account set, the row shows an em dash, and signOut must do nothing rather than
        // fail.
        QVERIFY(!presenter.accountAvailable());
        QCOMPARE(presenter.signedInAs(), u"\u2014"_qs);
        presenter.signOut();

        presenter.setAccount(&account);
        QVERIFY(presenter.accountAvailable());
        account.setEmail(u"ana@example.com"_qs);
        QCOMPARE(presenter.signedInAs(), u"ana@example.com"_qs);
        // Busy changes on the account reach formEnabled with no call on the presenter.
        account.setBusy(true);
        QVERIFY(!presenter.formEnabled());
        account.setBusy(false);
        QVERIFY(presenter.formEnabled());

        presenter.signOut();
        presenter.signOutEverywhere();
        QCOMPARE(account.signOuts, 1);
        QCOMPARE(account.signOutsEverywhere, 1);
        // Each sign-out call has reached the account once, yet neither has finished, so the
        // presenter returns without waiting for the account's work.
        QCOMPARE(account.finished, 0);
        account.release();
        // release lets the fake's pending work complete; QTRY_COMPARE spins the event loop until
        // both completions arrive or its timeout passes.
        QTRY_COMPARE(account.finished, 2);
    }

    void accountThatGoesAwayLeavesNothingToSignOutOf()
    {
        SettingsScreenPresenter presenter;
        auto *account = new FakeAccount;
        account->setEmail(u"ana@example.com"_qs);
        presenter.setAccount(account);
        QCOMPARE(presenter.signedInAs(), u"ana@example.com"_qs);
        // The account is deleted while the presenter still refers to it; the presenter is expected
        // to drop it, show the dash again and ignore signOut.
        delete account;
        QVERIFY(!presenter.accountAvailable());
        QCOMPARE(presenter.signedInAs(), u"\u2014"_qs);
        presenter.signOut();
    }
};

QTEST_GUILESS_MAIN(TestSettingsScreen)
#include "test_settingsscreen.moc"
