// The gate and sign-in views as the user meets them: rendered in a window, driven with the
// keyboard and mouse, against the local account server where a step needs it.
#include "account/views/accountgatepresenter.h"
#include "platform/appearance.h"
#include "tests/account/store/storefixture.h"
#include "tests/support/focuschain.h"
#include "tests/support/testaccountserver.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Registers the statically linked Kit and Account QML plugins, so the `import Corvane.Kit` and
// `import Corvane.Account` lines in the inline QML below resolve in this process.
Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)

using Phase = AccountStore::Phase;
// Lets a Phase travel in a QVariant, which QTest::addColumn<Phase> and QFETCH(Phase, to) in the
// crossfade rows need.
Q_DECLARE_METATYPE(AccountStore::Phase)

namespace {

// The gate fills a 980 by 680 window. Its signed-in content is a white Rectangle named "content",
// so a test knows the gate has let the user through when that name becomes visible.
const QByteArray windowQml = R"(
import QtQuick
import Corvane.Account
Window {
    id: root
    required property AccountStore store
    width: 980; height: 680; visible: true
    AccountGate {
        anchors.fill: parent
        store: root.store
        content: Component { Rectangle { objectName: "content"; color: "white" } }
    }
}
)";

/// The Qt Quick Controls libraries and QML plugins this process has mapped.
QStringList controlsMapped()
{
    // The process's memory map is read as text, one mapping per line, with the file path starting
    // at the first slash.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // An unreadable map gives a non-empty list, so the caller's isEmpty check fails and names the
    // cause instead of passing unchecked.
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<maps unreadable>")};
    // Paths are listed once each, because a library usually appears on several lines, one for each
    // mapped segment.
    QStringList found;
    // Anonymous mappings have no slash, so they give an empty path that matches none of the four
    // patterns.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QString path = slash < 0 ? QString() : QString::fromUtf8(line.mid(slash));
        if ((path.contains(QLatin1String("QuickControls2")) || path.contains(QLatin1String("QuickTemplates2"))
             || path.contains(QLatin1String("/QtQuick/Controls/")) || path.contains(QLatin1String("/QtQuick/Templates/")))
            && !found.contains(path))
            found << path;
    }
    // An empty list means no Controls or Templates library or plugin was mapped when this ran.
    return found;
}

// Takes the pages the views open instead of the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // While this object lives, QDesktopServices::openUrl on an http or https URL calls open() here
    // instead of starting a browser.
    UrlCatcher()
    {
        for (const QString &scheme : {QStringLiteral("https"), QStringLiteral("http")})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are removed on destruction, so no later test row routes a URL to a destroyed
    // catcher.
    ~UrlCatcher() override
    {
        for (const QString &scheme : {QStringLiteral("https"), QStringLiteral("http")})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // The URLs received, oldest first; a test checks how many there are and the first one's path.
    QList<QUrl> opened;
public Q_SLOTS:
    // The slot's name must match the "open" string given to setUrlHandler, which calls it by name.
    void open(const QUrl &url) { opened << url; }
};

}

// All tests share one QML engine and one account server, which initTestCase starts once. Each test
// builds its own store and window, and both are destroyed when the test returns.
class TestAccountGate : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    // Tests that need real sign-in steps give its baseUrl and trust to their StoreFixture; the
    // others point the store at an address with no server.
    TestAccountServer m_server;

    // Builds the gate window from windowQml, with the store as its required property. On failure
    // it warns and returns null, so callers must QVERIFY the result. The store must outlive the
    // window; every caller declares the store first, so the window is destroyed before it.
    std::unique_ptr<QQuickWindow> show(AccountStore &store)
    {
        // Each call makes a new component on the shared engine, so imports resolve once for all
        // tests.
        QQmlComponent component(&m_engine);
        // The URL only names the inline source in error messages.
        component.setData(windowQml, QUrl(QStringLiteral("gate.qml")));
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}})));
        // A null window gets the component's errors in the log; an unexposed one is returned
        // anyway and fails later checks.
        if (!window)
            qWarning() << component.errors();
        else if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning() << "the window was never shown";
        else
            window->requestActivate();
        // requestActivate above gives the window keyboard focus, which the typing helpers depend
        // on.
        return window;
    }

    /// The first visible item of that name in the visual tree under `root`, or null. Loaders
    /// parent their items visually only, so the object tree would miss them.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        // A hidden item hides its whole subtree, so an item that exists but is not shown is never
        // found. The "not shown" checks rely on this.
        if (!root->isVisible())
            return nullptr;
        // The search is depth-first in childItems order, so with duplicate names the first visible
        // one wins.
        if (root->objectName() == name)
            return root;
        // The loop walks childItems, the visual children, rather than QObject children.
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

    // Looks up an item by object name from the window's root item, for example shown(window,
    // "codeField").
    static QQuickItem *shown(QQuickWindow *window, const char *name)
    {
        return find(window->contentItem(), QString::fromLatin1(name));
    }

    // The placeholder "<not shown>" makes a failed QCOMPARE name the cause instead of showing an
    // empty string.
    static QString text(QQuickWindow *window, const char *name)
    {
        QQuickItem *item = shown(window, name);
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }

    /// Types ASCII text into whatever has the focus.
    static void type(QQuickWindow *window, const QString &text)
    {
        // Each character is sent as its own key click to the window, so it reaches whatever item
        // has active focus at that moment, as a user's typing would.
        for (const QChar c : text)
            QTest::keyClick(window, char(c.toLatin1()));
    }

    // Clicks the middle of an item, converted to scene coordinates because mouseClick on a window
    // takes window coordinates. For example, an item at scene x 280 and 420 wide is clicked at x
    // 490.
    static void click(QQuickWindow *window, QQuickItem *item)
    {
        // A null item fails here rather than crashing on the width() call below.
        QVERIFY(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

private Q_SLOTS:
    // Runs once before every test. It adds the resource root as a QML import path, starts the
    // shared server, and turns off motion.
    void initTestCase()
    {
        // Lets the engine find QML modules packaged under qrc:/.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // Without the server the sign-in tests cannot run, so a failed start stops the run with
        // the server's own reason.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // Screens switch at once; the animated case is checked on its own.
        Appearance::shared()->setReduceMotion(true);
    }

    // What a signed-out start shows must not wait for the Controls modules to load: every card
    // is drawn with Qt Quick items alone.
    void theCardsLoadNoControlsModule()
    {
        // Takes the window through the signed-out, notice, code, loading and storage cards in
        // turn, then checks the memory map once they have all been drawn.
        StoreFixture fixture;
        auto store = fixture.store();
        auto window = show(*store);
        QVERIFY(window);
        // A fresh fixture store starts signed out, so the email card comes first.
        QTRY_VERIFY(shown(window.get(), "emailField"));
        store->setPhase(Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")));
        QTRY_VERIFY(shown(window.get(), "signedOutNotice"));
        store->setPhase(Phase::codeSent(QStringLiteral("ada@example.com")));
        QTRY_VERIFY(shown(window.get(), "differentEmailButton"));
        store->setPhase(Phase::loading());
        QTRY_VERIFY(shown(window.get(), "loadingIndicator"));
        store->setPhase(Phase::storageUnavailable(QStringLiteral("Locked.")));
        QTRY_VERIFY(shown(window.get(), "continueToKeychainButton"));
        // Checked last, so a Controls module loaded lazily by any of the five cards shows up in
        // the list.
        const QStringList mapped = controlsMapped();
        QVERIFY2(mapped.isEmpty(), qPrintable(mapped.join(QStringLiteral(", "))));
    }

    void loadingCardHasNoControl()
    {
        // Holds the store's start in its stored-account load, so the loading card can be inspected
        // while the load waits.
        StoreFixture fixture;
        // Shared with the load, which may start only after this function has returned.
        const auto release = std::make_shared<QSemaphore>();
        auto environment = fixture.environment();
        // Wraps the fixture's keychain load. The copy of the environment is captured by value, so
        // it lives as long as the lambda, even after this function has returned.
        environment.loadStoredAccount = [release, base = fixture.environment()](bool interactive, bool signedOut) {
            release->acquire();
            return AccountEnvironment::loadFromKeychain(*base.keychain, interactive, signedOut);
        };
        // No server answers at this address; nothing here reaches the network.
        AccountStore store(CorvaneProduct::Hub, 1, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);
        // The load must end, whatever happens here, or the thread pool never finishes.
        const auto unblock = qScopeGuard([release] { release->release(); });
        auto window = show(store);
        QVERIFY(window);
        // The card is checked only once the store reports that it is starting.
        QTRY_VERIFY(store.starting());
        QVERIFY(shown(window.get(), "loadingCard"));
        QCOMPARE(text(window.get(), "accountCardTitle"), QStringLiteral("Opening your Corvane account"));
        QCOMPARE(text(window.get(), "accountCardSubtitle"), QStringLiteral("Checking secure storage on this computer."));
        QVERIFY(shown(window.get(), "loadingIndicator"));
        // While loading, neither the storage card's button nor the email field is visible.
        QVERIFY(!shown(window.get(), "continueToKeychainButton"));
        QVERIFY(!shown(window.get(), "emailField"));
    }

    // Checks that the storage card's button retries the load with interaction allowed, and that
    // the retry gets through.
    void storageCardRetriesWithInteraction()
    {
        StoreFixture fixture;
        auto environment = fixture.environment();
        // Loads fail while interaction is not allowed, so the store's first, non-interactive start
        // ends on the storage card.
        environment.loadStoredAccount = [base = fixture.environment()](bool interactive, bool signedOut)
            -> KeychainResult<StoredAccount, CachedAccountError> {
            // The error's number is passed on as it stands and only makes this load fail.
            if (!interactive)
                return CachedAccountError{KeychainFailure{-25308}};
            return AccountEnvironment::loadFromKeychain(*base.keychain, interactive, signedOut);
        };
        AccountStore store(CorvaneProduct::Hub, 1, false, QUrl(QStringLiteral("https://127.0.0.1:9")), environment);
        auto window = show(store);
        QVERIFY(window);
        QTRY_VERIFY(shown(window.get(), "storageCard"));
        QCOMPARE(text(window.get(), "accountCardTitle"), QStringLiteral("Allow access to your account"));
        // The card shows the store's message as its subtitle. The next line rules out both being
        // empty, which would make this comparison pass trivially.
        QCOMPARE(text(window.get(), "accountCardSubtitle"), store.phaseMessageText());
        QVERIFY(!store.phaseMessageText().isEmpty());
        QQuickItem *button = shown(window.get(), "continueToKeychainButton");
        QVERIFY(button && button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Continue to Keyring"));
        // The button's horizontal centre lies within 1.5 px of the window's middle, which is 490
        // for the 980 px window.
        QVERIFY(qAbs(button->mapToScene(QPointF(button->width() / 2, 0)).x() - window->width() / 2.0) < 1.5);
        // Phases are recorded from here on, so the first, failed start does not count.
        QList<AccountStore::PhaseKind> phases;
        // Each phaseChanged appends the store's current kind, giving an ordered trace of what the
        // click caused.
        connect(&store, &AccountStore::phaseChanged, this, [&] { phases.append(store.phase().kind); });
        click(window.get(), button);
        // The retry loads with interaction allowed, which is the only way past this keychain.
        QTRY_VERIFY(shown(window.get(), "emailField"));
        // Exactly two phases: one Loading for the retry, then SignedOut, since the fixture's
        // keychain holds no account.
        QCOMPARE(phases, (QList{AccountStore::PhaseKind::Loading, AccountStore::PhaseKind::SignedOut}));
    }

    // A full sign-in with the keyboard against the real server: email card, code card, content,
    // and then a sign-out from elsewhere.
    void signsInWithTheKeyboardThroughBothCards()
    {
        StoreFixture fixture;
        // With the server's trust and address, the store's code request and verification reach the
        // local server.
        fixture.trust = m_server.trust();
        auto store = fixture.store(m_server.baseUrl());
        auto window = show(*store);
        QVERIFY(window);
        QTRY_VERIFY(shown(window.get(), "emailField"));
        QQuickItem *emailField = shown(window.get(), "emailField");
        // The email field takes focus by itself when the card appears.
        QTRY_VERIFY(emailField->hasActiveFocus());
        QCOMPARE(text(window.get(), "accountCardTitle"), QStringLiteral("Sign in to Corvane"));
        QVERIFY(!shown(window.get(), "signedOutNotice"));
        QVERIFY(!shown(window.get(), "errorText"));
        QCOMPARE(shown(window.get(), "linkPrivacy") != nullptr, true);
        QQuickItem *send = shown(window.get(), "primaryButton");
        QCOMPARE(send->property("text").toString(), QStringLiteral("Send sign-in code"));
        // Send is disabled while the field is empty, but Return in the field still reaches the
        // store.
        QVERIFY(!send->isEnabled());

        // Return in the empty field still asks, and the store says why not.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(text(window.get(), "errorText"), QStringLiteral("Enter a valid email address."));

        // Typed in mixed case; the subtitle checked below shows it lower-cased, so the address is
        // normalised before it is sent.
        type(window.get(), QStringLiteral("Ada@Example.com"));
        QVERIFY(send->isEnabled());
        QTest::keyClick(window.get(), Qt::Key_Return);
        // Ten seconds allows for the network round trip to the server.
        QTRY_VERIFY_WITH_TIMEOUT(shown(window.get(), "codeField"), 10000);
        QCOMPARE(text(window.get(), "accountCardTitle"), QStringLiteral("Check your email"));
        QCOMPARE(text(window.get(), "accountCardSubtitle"),
                 QStringLiteral("We sent a 6-digit code to ada@example.com. It expires in 10 minutes."));
        QQuickItem *codeField = shown(window.get(), "codeField");
        QTRY_VERIFY(codeField->hasActiveFocus());
        // The Privacy and Terms links are only on the email card.
        QVERIFY(!shown(window.get(), "linksRow"));

        // The code the server issued for this address; the test types it as a user would.
        const std::optional<QString> code = m_server.latestCode(QStringLiteral("ada@example.com"));
        QVERIFY(code);
        QQuickItem *next = shown(window.get(), "primaryButton");
        QCOMPARE(next->property("text").toString(), QStringLiteral("Continue"));
        // Two digits followed by a space, a letter and a dash. The field keeps only the two
        // digits, so Continue stays disabled.
        type(window.get(), code->left(2) + QStringLiteral(" a-"));
        QCOMPARE(codeField->property("text").toString(), code->left(2));
        QVERIFY(!next->isEnabled());
        // The rest of the code plus a trailing 9. The field ends up holding exactly the six-digit
        // code, so the extra digit is dropped.
        type(window.get(), code->mid(2) + QStringLiteral("9"));
        QCOMPARE(codeField->property("text").toString(), *code);
        QVERIFY(next->isEnabled());
        // Continue is clicked with the mouse here; the keyboard path for it is covered in
        // keysPressTheFocusedControl.
        click(window.get(), next);
        // The gate shows its content only after the server has accepted the code.
        QTRY_VERIFY_WITH_TIMEOUT(shown(window.get(), "content"), 10000);
        QVERIFY(!shown(window.get(), "signInView"));

        // Signed out elsewhere: a new sign-in view, filled with the account's address.
        store->setPhase(Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue.")));
        // A sign-out set directly on the store brings back a new email card, filled with the
        // signed-in address and showing the store's notice.
        QTRY_VERIFY(shown(window.get(), "emailField"));
        QVERIFY(!shown(window.get(), "content"));
        QCOMPARE(text(window.get(), "emailField"), QStringLiteral("ada@example.com"));
        QCOMPARE(text(window.get(), "noticeText"), QStringLiteral("Signed out everywhere. Sign in again to continue."));
    }

    // While the store is busy on the code card, only the primary button is disabled; the field and
    // "Use a different email" stay usable.
    void busyDisablesOnlyThePrimaryButton()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        // The store is started and settled before a phase is forced on it.
        QVERIFY(startAndWait(*store));
        store->setEmail(QStringLiteral("ada@example.com"));
        store->setPhase(Phase::codeSent(QStringLiteral("ada@example.com")));
        auto window = show(*store);
        QVERIFY(window);
        QTRY_VERIFY(shown(window.get(), "codeField"));
        store->setBusy(true);
        QVERIFY(!shown(window.get(), "primaryButton")->isEnabled());
        QVERIFY(shown(window.get(), "codeField")->isEnabled());
        QQuickItem *different = shown(window.get(), "differentEmailButton");
        QVERIFY(different && different->isEnabled());
        QCOMPARE(different->property("text").toString(), QStringLiteral("Use a different email"));
        // The click sets the phase synchronously, so it is compared without waiting.
        click(window.get(), different);
        // The new phase equals a plain signedOut(), with no notice text.
        QCOMPARE(store->phase(), Phase::signedOut());
        QTRY_VERIFY(shown(window.get(), "emailField"));
        // Busy is still set, so the email card's Send button is disabled too.
        QVERIFY(!shown(window.get(), "primaryButton")->isEnabled());
        // The address typed before is kept for the new email card.
        QCOMPARE(text(window.get(), "emailField"), QStringLiteral("ada@example.com"));
        // Focus moves to the email field of the new card.
        QTRY_VERIFY(shown(window.get(), "emailField")->hasActiveFocus());
    }

    // Tabs through each card and checks that every stop shows a focus ring, and in what order the
    // stops come.
    void everyControlOfTheCardsShowsItsKeyboardFocus()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        QVERIFY(startAndWait(*store));
        store->setEmail(QStringLiteral("ada@example.com"));
        auto window = show(*store);
        QVERIFY(window);
        QTRY_VERIFY(shown(window.get(), "emailField"));
        QTRY_VERIFY(shown(window.get(), "emailField")->hasActiveFocus());
        // A text field shows its focus whatever gave it.
        QCOMPARE(FocusChain::ringProblem(window.get(), window->activeFocusItem()), QString());

        QStringList problems;
        // Each stop is listed as objectName:text, tabbing from the field until focus comes back to
        // it. The separator between the links is not a stop.
        QCOMPARE(FocusChain::tabThrough(window.get(), problems),
                 (QStringList{QStringLiteral("primaryButton:Send sign-in code"), QStringLiteral("linkPrivacy:Privacy"),
                              QStringLiteral("linkTerms:Terms"), QStringLiteral("emailField:ada@example.com")}));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        // The problems list is reused, so the check below also covers anything collected on the
        // email card.
        store->setPhase(Phase::codeSent(QStringLiteral("ada@example.com")));
        QTRY_VERIFY(shown(window.get(), "codeField"));
        QTRY_VERIFY(shown(window.get(), "codeField")->hasActiveFocus());
        // A full code enables Continue; a disabled item cannot take focus, so without it Continue
        // would drop out of the chain.
        type(window.get(), QStringLiteral("123456"));
        QCOMPARE(FocusChain::tabThrough(window.get(), problems),
                 (QStringList{QStringLiteral("primaryButton:Continue"), QStringLiteral("differentEmailButton:Use a different email"),
                              QStringLiteral("codeField:123456")}));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Return and Enter press the focused button or link as Space does; the card's primary button
    // answers Return only in a field or where no control has the focus. The separator between
    // the links is no stop.
    void keysPressTheFocusedControl_data()
    {
        // Whether the row starts on the code card rather than the email card.
        QTest::addColumn<bool>("codeCard");
        QTest::addColumn<QString>("focus"); // an object name, or "" for no control
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stepRuns"); // a code is sent or verified
        QTest::addColumn<QString>("page");  // the page opened, if any
        QTest::addColumn<QString>("cardAfter");

        const QString emailCard = QStringLiteral("emailField");
        const QString codeCard = QStringLiteral("codeField");
        // Each button and link must answer all three keys the same way.
        const QList<std::pair<const char *, int>> keys{{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        // Return or Enter in a field, or Return with no control focused, runs the card's step just
        // as the primary button does.
        QTest::newRow("Return in the email field") << false << "emailField" << int(Qt::Key_Return) << true << "" << codeCard;
        QTest::newRow("Enter in the email field") << false << "emailField" << int(Qt::Key_Enter) << true << "" << codeCard;
        QTest::newRow("Return on no control") << false << "" << int(Qt::Key_Return) << true << "" << codeCard;
        QTest::newRow("Return in the code field") << true << "codeField" << int(Qt::Key_Return) << true << "" << codeCard;
        // Links open their page and leave the email card; "Use a different email" returns to it
        // with no step run.
        for (const auto &[name, key] : keys) {
            QTest::addRow("%s on Send sign-in code", name) << false << "primaryButton" << key << true << "" << codeCard;
            QTest::addRow("%s on Privacy", name) << false << "linkPrivacy" << key << false << "privacy" << emailCard;
            QTest::addRow("%s on Terms", name) << false << "linkTerms" << key << false << "terms" << emailCard;
            QTest::addRow("%s on Continue", name) << true << "primaryButton" << key << true << "" << codeCard;
            QTest::addRow("%s on Use a different email", name) << true << "differentEmailButton" << key << false << "" << emailCard;
        }
    }
    // Focuses the row's control by tabbing, presses the key, then checks whether a step ran, which
    // page opened, and which card follows.
    void keysPressTheFocusedControl()
    {
        QFETCH(bool, codeCard);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, stepRuns);
        QFETCH(QString, page);
        QFETCH(QString, cardAfter);

        // The catcher is made first, so every page the row opens is captured.
        UrlCatcher catcher;
        StoreFixture fixture;
        fixture.trust = m_server.trust();
        auto store = fixture.store(m_server.baseUrl());
        QVERIFY(startAndWait(*store));
        // An address of its own for each row, so that the server's codes tell the rows apart; the
        // code card's address never asked for a code, so whatever code is typed is refused.
        static int row = 0;
        // Both arg() calls fill the address in order: the prefix, then the row number.
        const QString address = QStringLiteral("%1%2@example.com").arg(codeCard ? u"cy" : u"ada").arg(++row);
        store->setEmail(address);
        if (codeCard)
            store->setPhase(Phase::codeSent(address));
        auto window = show(*store);
        QVERIFY(window);
        // Key events go to the active window, so the row waits until this one is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const char *field = codeCard ? "codeField" : "emailField";
        QTRY_VERIFY(shown(window.get(), field) && shown(window.get(), field)->hasActiveFocus());
        // Six digits enable Continue. Since this address never asked for a code, the server
        // refuses them and the code card stays.
        if (codeCard)
            type(window.get(), QStringLiteral("123456"));

        // No control: the view itself holds the focus.
        if (focus.isEmpty())
            shown(window.get(), "signInView")->forceActiveFocus();
        // At most four tabs, the number of stops on the email card, to reach the row's control. No
        // tab is pressed when focus is empty.
        for (int tab = 0; tab < 4 && !focus.isEmpty() && window->activeFocusItem()->objectName() != focus; ++tab)
            QTest::keyClick(window.get(), Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        QVERIFY(focused);
        if (focus.isEmpty())
            QCOMPARE(focused->objectName(), QStringLiteral("signInView"));
        else
            QCOMPARE(focused->objectName(), focus);
        // A focused link shows itself by underlining its text.
        if (focus.startsWith(QStringLiteral("link")))
            QCOMPARE(focused->property("font").value<QFont>().underline(), true);

        // A step sets busy, so any busyChanged emission counts as the step running.
        QSignalSpy steps(store.get(), &AccountStore::busyChanged);
        QTest::keyClick(window.get(), Qt::Key(key));
        // Checked straight after the key, so a step must start synchronously to count.
        QCOMPARE(!steps.isEmpty(), stepRuns);
        // A link opens exactly one page, whose path is "/" plus its name, for example "/privacy".
        QCOMPARE(catcher.opened.size(), page.isEmpty() ? 0 : 1);
        if (!page.isEmpty())
            QCOMPARE(catcher.opened.constFirst().path(), QLatin1Char('/') + page);
        // Waits for any request to finish before the row ends, so none outlives its store.
        QTRY_VERIFY_WITH_TIMEOUT(!store->busy(), 10000);
        QTRY_VERIFY(shown(window.get(), qPrintable(cardAfter)));
        // With no step run, the server holds no code for this row's own address.
        if (!stepRuns)
            QVERIFY(!m_server.latestCode(address));
    }

    // Checks that the button, the title and the links row share the window's middle, and the email
    // field's width.
    void theCardIsCentredAndItsBodyToo()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        QVERIFY(startAndWait(*store));
        auto window = show(*store);
        QVERIFY(window);
        QTRY_VERIFY(shown(window.get(), "primaryButton"));
        // 490 for the 980 px window.
        const qreal middle = window->width() / 2.0;
        for (const char *name : {"primaryButton", "accountCardTitle", "linksRow"}) {
            QQuickItem *item = shown(window.get(), name);
            const qreal centre = item->mapToScene(QPointF(item->width() / 2, 0)).x();
            QVERIFY2(qAbs(centre - middle) < 1.5, name);
        }
        // 420 minus 64, which is 356 px.
        QCOMPARE(shown(window.get(), "emailField")->width(), 420.0 - 64.0);
    }

    // Held half way along the spring, a change shows the leaving card and the coming screen
    // both, and nothing of the window's own background (a green no screen has) between them.
    // (The e-mail and code cards are laid out alike, so most of their pixels differ little.)
    void aPhaseChangeCrossfadesAlongTheSpring_data()
    {
        QTest::addColumn<Phase>("to");
        QTest::newRow("e-mail card to code card") << Phase::codeSent(QStringLiteral("ada@example.com"));
        QTest::newRow("a notice appears") << Phase::signedOut(QStringLiteral("Signed out everywhere. Sign in again to continue."));
        QTest::newRow("card to content") << Phase::signedIn();
    }
    // Turns motion on, changes the phase, and grabs the window before, at the spring's midpoint,
    // and after, then compares the three pictures pixel by pixel.
    void aPhaseChangeCrossfadesAlongTheSpring()
    {
        QFETCH(Phase, to);
        StoreFixture fixture;
        auto store = fixture.store();
        QVERIFY(startAndWait(*store));
        store->setEmail(QStringLiteral("ada@example.com"));
        // Motion stays on only inside this test; the guard turns it off again.
        Appearance::shared()->setReduceMotion(false);
        // A steady caret: the frames compared are drawn at different times.
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        // With a zero flash time the caret does not blink, so it does not make the frames differ.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        // The guard restores both settings on any exit, including a failed check.
        const auto restore = qScopeGuard([flashTime] {
            Appearance::shared()->setReduceMotion(true);
            QGuiApplication::styleHints()->setCursorFlashTime(flashTime);
        });
        QQmlComponent component(&m_engine);
        // A green window and blue content, so neither screen can be mistaken for the bare window.
        component.setData(R"(
import QtQuick
import Corvane.Account
Window {
    id: root
    required property AccountStore store
    width: 640; height: 480; visible: true; color: "#00ff00"
    AccountGate {
        anchors.fill: parent
        store: root.store
        content: Component { Rectangle { objectName: "content"; color: "blue" } }
    }
}
)",
                          QUrl(QStringLiteral("crossfade.qml")));
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())}})));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The presenter is found by object name inside the gate.
        auto *presenter = window->findChild<AccountGatePresenter *>(QStringLiteral("accountGatePresenter"));
        QVERIFY(presenter);
        // A change only crossfades once the gate has presented a frame.
        QTRY_VERIFY(presenter->presented());
        QTRY_VERIFY(shown(window.get(), "emailField") && shown(window.get(), "emailField")->hasActiveFocus());

        const QImage before = window->grabWindow();
        store->setPhase(to);
        // setPhase starts the transition at once, before any frame is drawn.
        QVERIFY(presenter->transitioning());
        presenter->transition()->pause();
        // The spring is half way at about 123 ms, so the leaving picture's opacity is 0.5 there.
        presenter->transition()->setCurrentTime(123);
        QVERIFY(qAbs(presenter->leavingOpacity() - 0.5) < 0.01);
        const QImage during = window->grabWindow();
        // Jumping to the duration ends the transition, and the window shows the new screen alone.
        presenter->transition()->setCurrentTime(presenter->transitionDuration());
        QVERIFY(!presenter->transitioning());
        const QImage after = window->grabWindow();

        QVERIFY(!before.isNull());
        QCOMPARE(during.size(), before.size());
        QCOMPARE(after.size(), before.size());
        // Beside the card, where both screens show the same page, the change shows that page
        // too: nothing of the window's own background. Where the screens differ, it shows
        // something of each, neither the one nor the other.
        qsizetype page = 0, bare = 0, differing = 0, blended = 0;
        // Every second pixel in each direction, which is a quarter of the image.
        for (int y = 0; y < before.height(); y += 2) {
            for (int x = 0; x < before.width(); x += 2) {
                const QRgb from = before.pixel(x, y);
                const QRgb onto = after.pixel(x, y);
                const QRgb blend = during.pixel(x, y);
                bool same = true;
                bool kept = true;
                // Each shift brings one channel of the 0xAARRGGBB QRgb into the low byte.
                for (const int shift : {16, 8, 0}) { // red, green, blue
                    const int a = int(from >> shift) & 0xff;
                    const int b = int(onto >> shift) & 0xff;
                    const int m = int(blend >> shift) & 0xff;
                    // same means the before and after pictures agree to within 2 on every channel;
                    // kept means the midpoint stays within 4 of the before picture.
                    same = same && qAbs(a - b) <= 2;
                    kept = kept && qAbs(m - a) <= 4;
                    // Only channels that differ by 64 or more count as differing.
                    if (qAbs(a - b) < 64)
                        continue;
                    ++differing;
                    // A blend must lie well inside the two values. For a=255 and b=0 the margin is
                    // 31, so m must be above 31 and below 224.
                    const int margin = qAbs(a - b) / 8;
                    if (m > qMin(a, b) + margin && m < qMax(a, b) - margin)
                        ++blended;
                }
                // Only the left 100 columns are counted as page, beside the card; bare counts
                // those whose midpoint frame strayed from the page, for example to the window's
                // green.
                if (same && x < 100) {
                    ++page;
                    if (!kept)
                        ++bare;
                }
            }
        }
        QVERIFY2(bare == 0, qPrintable(QStringLiteral("%1 of %2").arg(bare).arg(page)));
        // There must be more than 100 differing channels, and at least 95% of them must be blended
        // at the midpoint.
        QVERIFY2(differing > 100 && blended >= differing * 95 / 100, qPrintable(QStringLiteral("%1 of %2").arg(blended).arg(differing)));
    }

    // Checks that no crossfade runs while nothing has been drawn yet, or while motion is reduced.
    void noCrossfadeBeforeTheFirstFrameOrWithReducedMotion()
    {
        StoreFixture fixture;
        auto store = fixture.store();
        QVERIFY(startAndWait(*store));
        Appearance::shared()->setReduceMotion(false);
        const auto reduceAgain = qScopeGuard([] { Appearance::shared()->setReduceMotion(true); });
        // Not drawn yet: the gate shows the new screen settled, with no frames spent fading it in.
        QQmlComponent component(&m_engine);
        component.setData(windowQml, QUrl(QStringLiteral("gate.qml")));
        // The window is created hidden, so no frame has been presented.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("store"), QVariant::fromValue(store.get())}, {QStringLiteral("visible"), false}})));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *presenter = window->findChild<AccountGatePresenter *>(QStringLiteral("accountGatePresenter"));
        QVERIFY(presenter);
        // A change made before the first frame starts no transition.
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        QVERIFY(!presenter->transitioning());

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Changes are animated only once the first frame has been presented.
        QTRY_VERIFY(presenter->presented());
        store->setPhase(Phase::signedOut());
        QVERIFY(presenter->transitioning());
        // The transition then runs out on its own in real time.
        QTRY_VERIFY(!presenter->transitioning());

        // Reduced motion: the new card is there at once, drawn whole.
        Appearance::shared()->setReduceMotion(true);
        // With motion reduced, the next change shows the code card at once, and the leaving
        // picture is not shown.
        store->setPhase(Phase::codeSent(QStringLiteral("a@b.co")));
        QVERIFY(!presenter->transitioning());
        QVERIFY(shown(window.get(), "codeField"));
        QVERIFY(!shown(window.get(), "accountGateLeavingPicture"));
    }

    // Three fallback cases, with and without dark mode, plus a case with none of the flags set.
    void theNoticeIsNotTintedInTheFallbacks_data()
    {
        QTest::addColumn<bool>("reduceTransparency");
        QTest::addColumn<bool>("increasedContrast");
        QTest::addColumn<bool>("dark");
        QTest::newRow("reduced transparency") << true << false << false;
        QTest::newRow("reduced transparency, dark") << true << false << true;
        QTest::newRow("increased contrast") << false << true << false;
        QTest::newRow("no glass on this desktop") << false << false << false;
    }
    // Places a Notice beside a plain GlassSurface of the same size and checks that the surfaces'
    // pixels are the same.
    void theNoticeIsNotTintedInTheFallbacks()
    {
        QFETCH(bool, reduceTransparency);
        QFETCH(bool, increasedContrast);
        QFETCH(bool, dark);
        Appearance *appearance = Appearance::shared();
        appearance->setReduceTransparency(reduceTransparency);
        appearance->setIncreasedContrast(increasedContrast);
        appearance->setDark(dark);
        // The guard puts every flag back to false on any exit, so later tests see the defaults.
        const auto restore = qScopeGuard([appearance] {
            appearance->setReduceTransparency(false);
            appearance->setIncreasedContrast(false);
            appearance->setDark(false);
        });
        // The notice beside an untinted surface of the same size, over a grey window.
        QQmlComponent component(&m_engine);
        // The grey window makes a tint or a see-through surface show in the sampled colour.
        component.setData(R"(
import QtQuick
import Corvane.Kit
import Corvane.Account
Window {
    width: 320; height: 140; visible: true; color: "#808080"
    Notice { id: notice; objectName: "notice"; x: 10; y: 10; width: 300; text: "Hi" }
    GlassSurface { objectName: "plain"; x: 10; y: 80; width: 300; height: notice.height; cornerRadius: 8 }
}
)",
                          QUrl(QStringLiteral("notice.qml")));
        // This window has no store, so it is created without initial properties.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *notice = shown(window.get(), "notice");
        QQuickItem *plain = shown(window.get(), "plain");
        QVERIFY(notice && plain);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        // Inside the border, right of the short text: only the surface shows there.
        const auto surfaceAt = [&image, window = window.get()](QQuickItem *item) {
            const QPointF point = item->mapToScene(QPointF(item->width() - 5, item->height() / 2));
            const qreal scale = image.width() / qreal(window->width());
            return image.pixelColor(int(point.x() * scale), int(point.y() * scale));
        };
        // Matching the plain surface means the notice adds no tint in this case.
        QCOMPARE(surfaceAt(notice), surfaceAt(plain));
        // In the reduced-transparency and increased-contrast fallbacks the surface is opaque:
        // white, or a fixed dark colour in dark mode.
        if (reduceTransparency || increasedContrast)
            QCOMPARE(surfaceAt(notice), dark ? QColor(0x12, 0x16, 0x22) : QColor(Qt::white));
        // The warning itself keeps its colour.
        QCOMPARE(text(window.get(), "noticeText"), QStringLiteral("Hi"));
    }
};

// Creates the application and runs each private slot as a test, with initTestCase first.
QTEST_MAIN(TestAccountGate)
#include "test_accountgate.moc"
