// The window's menu bar on a small window of its own: titles and their
// mnemonics, the keys of an open menu, the pointer, the entries' shortcuts, and
// what assistive technologies are told.
#include "hub/views/hubmenubar.h"
#include "tests/support/focuschain.h"
#include "tests/support/menubarprobe.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Corvane_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_HubPlugin)

namespace {

// A field with the keys, two buttons after it in the Tab chain (a desktop push
// button and a link-like one), content that counts presses, and three menus: one
// with a separator and a disabled entry, one plain, one empty. Each entry counts
// its choices in `chosen`.
const char *const fixture = R"(
import QtQuick
import Corvane.Kit
import Corvane.Hub

Window {
    width: 480
    height: 320
    visible: true
    property string chosen

    MouseArea {
        objectName: "content"
        anchors.fill: parent
        property int presses: 0
        onPressed: presses++
    }
    TextInput {
        objectName: "field"
        y: 200
        width: 200
        height: 20
        focus: true
    }
    HubButton {
        objectName: "button"
        x: 10
        y: 250
        text: "Button"
    }
    PlainButton {
        objectName: "link"
        x: 150
        y: 250
        text: "Link"
    }
    HubMenuBarView {
        width: parent.width
        menus: [
            HubMenu {
                title: "&One"
                HubMenuAction { text: "A"; onTriggered: chosen += "a" }
                HubMenuAction { separator: true }
                HubMenuAction { text: "B"; shortcut: "Ctrl+L"; enabled: false; onTriggered: chosen += "b" }
                HubMenuAction { text: "C"; shortcut: "Ctrl+K"; onTriggered: chosen += "c" }
            },
            HubMenu {
                title: "T&wo"
                HubMenuAction { text: "D"; onTriggered: chosen += "d" }
            },
            HubMenu { title: "&&Three" }
        ]
    }
}
)";

// Owns everything one test needs. The window is declared after the engine, so it is destroyed
// first, while the engine that created its QML objects still exists. `bar` and `field` are
// non-owning pointers into the window's tree and are only meaningful after `load()` has returned
// true.
struct Fixture {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    HubMenuBar *bar = nullptr;
    QQuickItem *field = nullptr;

    // Compiles the QML fixture, creates its window, looks up the bar and the field, and then waits
    // until the window is active and the field holds the keys. It returns false at the first
    // failure, so each test wraps it in QVERIFY and stops there.
    bool load()
    {
        // The QML modules of the imported plugins are looked up under the resource root.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The URL only names the in-memory document for error messages and relative URLs; nothing
        // is read from it.
        component.setData(fixture, QUrl(QStringLiteral("qrc:/fixture/MenuWindow.qml")));
        // qobject_cast yields null if creation failed or the root is not a window, and the
        // unique_ptr takes ownership of whatever was created.
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return false;
        }
        // The bar is found by its C++ type, because the fixture gives it no objectName.
        bar = window->findChild<HubMenuBar *>();
        field = window->findChild<QQuickItem *>(QStringLiteral("field"));
        // Key clicks are sent to this window, and the field's `focus: true` only becomes active
        // focus once the window is active, hence the wait below.
        window->requestActivate();
        // The waits run only when both lookups succeeded, so a missing item fails at once instead
        // of timing out.
        return bar && field && QTest::qWaitForWindowActive(window.get()) &&
               QTest::qWaitFor([this] { return field->hasActiveFocus(); });
    }

    // Reads the letters the fixture's entries append when triggered; choosing A and then C gives
    // "ac".
    [[nodiscard]] QString chosen() const { return window->property("chosen").toString(); }

    [[nodiscard]] QQuickItem *title(int index) const { return MenuBarProbe::title(window.get(), index); }
    [[nodiscard]] QQuickItem *entry(const QString &text) const { return MenuBarProbe::entry(window.get(), text); }
    /// The first visible item of that name.
    [[nodiscard]] QQuickItem *named(const QString &name) const { return MenuBarProbe::shown(window.get(), name).value(0); }
    // Returns the item's centre in scene coordinates, which QTest's mouse functions take as window
    // coordinates. For example, a 100×20 item placed at (10, 250) gives (60, 260).
    [[nodiscard]] QPoint centre(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
};

} // namespace

// Each test builds its own Fixture, so no open menu, focus or chosen text carries over from one
// test to the next.
class TestHubMenuBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a title as set, the plain text shown, the rich text with the mnemonic
    // underlined, and the mnemonic in upper case, or a null string when there is none.
    void titlesNameTheirMnemonic_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styled");
        QTest::addColumn<QString>("mnemonic");
        QTest::newRow("first letter") << u"&File"_qs << u"File"_qs << u"<u>F</u>ile"_qs << u"F"_qs;
        QTest::newRow("inside, in upper case") << u"T&wo"_qs << u"Two"_qs << u"T<u>w</u>o"_qs << u"W"_qs;
        QTest::newRow("a doubled & is a plain one") << u"&&Three"_qs << u"&Three"_qs << u"&amp;Three"_qs << QString();
        // "&&" collapses to a plain "&", which is escaped as "&amp;", and the next single "&"
        // marks Q.
        QTest::newRow("after a plain &") << u"Save && &Quit"_qs << u"Save & Quit"_qs << u"Save &amp; <u>Q</u>uit"_qs
                                         << u"Q"_qs;
        QTest::newRow("only the first counts") << u"&A&B"_qs << u"AB"_qs << u"<u>A</u>B"_qs << u"A"_qs;
        QTest::newRow("a trailing & is kept") << u"End&"_qs << u"End&"_qs << u"End&amp;"_qs << QString();
        // The title's markup is escaped before the underline is added, so a "<b>" in a title shows
        // as text.
        QTest::newRow("markup is escaped") << u"<b>&x"_qs << u"<b>x"_qs << u"&lt;b&gt;<u>x</u>"_qs << u"X"_qs;
        QTest::newRow("none") << u"Plain"_qs << u"Plain"_qs << u"Plain"_qs << QString();
    }
    // A bare HubMenu with no window around it is enough to test how a title is parsed.
    void titlesNameTheirMnemonic()
    {
        QFETCH(QString, title);
        HubMenu menu;
        menu.setTitle(title);
        QTEST(menu.text(), "text");
        QTEST(menu.styledText(), "styled");
        // A null mnemonic is turned into a null QString so that it matches the rows' QString().
        QTEST(menu.mnemonic().isNull() ? QString() : QString(menu.mnemonic()), "mnemonic");
    }

    // `open` is the bar's open menu index and `current` is the highlighted entry index, each -1
    // for none. Entries count the separator, so in the first menu A is 0, the separator 1, B 2 and
    // C 3.
    void keysOpenWalkAndChoose_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("chosen");
        // What the field received.
        QTest::addColumn<QString>("typed");
        using K = QKeyCombination;
        // Shorthands for the unmodified keys the rows combine.
        const K f10(Qt::Key_F10), down(Qt::Key_Down), up(Qt::Key_Up), left(Qt::Key_Left), right(Qt::Key_Right);
        QTest::newRow("F10 opens the first menu, nothing highlighted")
            << QList{f10} << 0 << -1 << QString() << QString();
        QTest::newRow("F10 again closes it") << QList{f10, f10} << -1 << -1 << QString() << QString();
        // F10 opens One, Right switches to Two, and F10 then closes Two rather than reopening One.
        QTest::newRow("F10 closes any open menu") << QList{f10, right, f10} << -1 << -1 << QString() << QString();
        QTest::newRow("Alt and a mnemonic inside the title")
            << QList{K(Qt::ALT, Qt::Key_W)} << 1 << -1 << QString() << QString();
        QTest::newRow("Alt and a mnemonic switch menus")
            << QList{f10, K(Qt::ALT, Qt::Key_W)} << 1 << -1 << QString() << QString();
        // No title has T as its mnemonic ("&&Three" has none), so the key press passes through to
        // the field, which types "t".
        QTest::newRow("Alt and a letter no title marks")
            << QList{K(Qt::ALT, Qt::Key_T)} << -1 << -1 << QString() << u"t"_qs;
        // From A (0), Down passes over the separator (1) and the disabled B (2) and lands on C
        // (3).
        QTest::newRow("Down skips the separator and the disabled entry")
            << QList{f10, down, down} << 0 << 3 << QString() << QString();
        // The order is 0, then 3, then back to 0 past the end.
        QTest::newRow("Down goes round") << QList{f10, down, down, down} << 0 << 0 << QString() << QString();
        // Nothing is highlighted at first (-1), so Up takes the last enabled entry, C at 3.
        QTest::newRow("Up from nothing takes the last") << QList{f10, up} << 0 << 3 << QString() << QString();
        QTest::newRow("Up goes round") << QList{f10, down, up} << 0 << 3 << QString() << QString();
        // Switching menus clears the highlight; three Rights go 0 → 1 → 2 → 0.
        QTest::newRow("Right goes round") << QList{f10, right, right, right} << 0 << -1 << QString() << QString();
        QTest::newRow("Left goes round") << QList{f10, left} << 2 << -1 << QString() << QString();
        // The third menu has no entries, so Down leaves `current` at -1.
        QTest::newRow("an empty menu highlights nothing")
            << QList{f10, left, down} << 2 << -1 << QString() << QString();
        QTest::newRow("Return chooses and closes")
            << QList{f10, down, K(Qt::Key_Return)} << -1 << -1 << u"a"_qs << QString();
        // Up highlights C, so Enter on the keypad triggers it.
        QTest::newRow("Enter chooses") << QList{f10, up, K(Qt::Key_Enter)} << -1 << -1 << u"c"_qs << QString();
        // Alt+W opens Two, Down highlights D, and Space triggers it.
        QTest::newRow("Space chooses") << QList{K(Qt::ALT, Qt::Key_W), down, K(Qt::Key_Space)} << -1 << -1 << u"d"_qs
                                       << QString();
        // With nothing highlighted, Return leaves the menu open and chooses nothing.
        QTest::newRow("Return with nothing highlighted")
            << QList{f10, K(Qt::Key_Return)} << 0 << -1 << QString() << QString();
        QTest::newRow("Escape closes") << QList{f10, down, K(Qt::Key_Escape)} << -1 << -1 << QString() << QString();
        // Typed while a menu is open, nothing reaches the field; the shortcuts
        // still work.
        QTest::newRow("letters go nowhere") << QList{f10, K(Qt::Key_X)} << 0 << -1 << QString() << QString();
        // Ctrl+K is C's shortcut, and it fires even though the open menu is Two.
        QTest::newRow("a shortcut chooses and closes")
            << QList{K(Qt::ALT, Qt::Key_W), K(Qt::CTRL, Qt::Key_K)} << -1 << -1 << u"c"_qs << QString();
    }
    void keysOpenWalkAndChoose()
    {
        QFETCH(QList<QKeyCombination>, keys);
        Fixture menus;
        QVERIFY(menus.load());
        // keyClick sends a press and a release, with the row's modifiers, to the window.
        for (const QKeyCombination key : keys)
            QTest::keyClick(menus.window.get(), key.key(), key.keyboardModifiers());
        QTEST(menus.bar->openIndex(), "open");
        QTEST(menus.bar->currentIndex(), "current");
        QTEST(menus.chosen(), "chosen");
        QTEST(menus.field->property("text").toString(), "typed");
        // The field has the keys exactly while no menu is open.
        QCOMPARE(menus.field->hasActiveFocus(), menus.bar->openIndex() < 0);
        // A further Y checks where the keys go now: it is appended to what the field already holds
        // when the bar is closed, and swallowed while a menu is open.
        QFETCH(QString, typed);
        QTest::keyClick(menus.window.get(), Qt::Key_Y);
        QCOMPARE(menus.field->property("text").toString(), menus.bar->openIndex() < 0 ? typed + u"y"_qs : typed);
    }

    // Ctrl+K triggers C. Ctrl+L belongs to the disabled B and adds nothing, so `chosen` ends as
    // "c" alone, with the bar still closed and the field still focused.
    void shortcutsOfEnabledEntriesWorkWithNoMenuOpen()
    {
        Fixture menus;
        QVERIFY(menus.load());
        QTest::keyClick(menus.window.get(), Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(menus.window.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(menus.chosen(), u"c"_qs);
        QCOMPARE(menus.bar->openIndex(), -1);
        QVERIFY(menus.field->hasActiveFocus());
    }

    void thePointerOpensSwitchesAndChooses()
    {
        Fixture menus;
        QVERIFY(menus.load());
        QQuickWindow *window = menus.window.get();
        auto *content = window->findChild<QQuickItem *>(QStringLiteral("content"));
        QVERIFY(content);

        // Hovering a title opens nothing until a menu is open; then it switches to
        // that title's.
        QTest::mouseMove(window, menus.centre(menus.title(1)));
        // With no menu open, hovering over Two opens nothing.
        QCOMPARE(menus.bar->openIndex(), -1);
        QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(menus.title(0)));
        QCOMPARE(menus.bar->openIndex(), 0);
        // Once One is open, hovering over another title switches to that title's menu.
        QTest::mouseMove(window, menus.centre(menus.title(1)));
        QCOMPARE(menus.bar->openIndex(), 1);
        QTest::mouseMove(window, menus.centre(menus.title(0)));
        QCOMPARE(menus.bar->openIndex(), 0);

        // The open menu lies over the content: the pointer reaches its entries, not
        // the content.
        QQuickItem *disabled = menus.entry(u"B"_qs);
        QQuickItem *last = menus.entry(u"C"_qs);
        QVERIFY(disabled && last);
        // This makes sure the disabled B lies over the content, so the click on B below is a press
        // that the content's MouseArea would otherwise have taken.
        QVERIFY(disabled->mapRectToScene(disabled->boundingRect())
                    .intersects(content->mapRectToScene(content->boundingRect())));
        QTest::mouseMove(window, menus.centre(last));
        // Hovering over C highlights it at index 3. QTRY allows for the highlight following the
        // hover a little after the move.
        QTRY_COMPARE(menus.bar->currentIndex(), 3);
        QTest::mouseMove(window, menus.centre(disabled));
        // Hovering over the disabled B clears the highlight instead of selecting index 2.
        QTRY_COMPARE(menus.bar->currentIndex(), -1);
        // A click on the disabled entry keeps One open and triggers nothing.
        QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(disabled));
        QCOMPARE(menus.bar->openIndex(), 0);
        QCOMPARE(menus.chosen(), QString());
        QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(last));
        QCOMPARE(menus.chosen(), u"c"_qs);
        QCOMPARE(menus.bar->openIndex(), -1);
        // None of the presses on titles or entries reached the content underneath.
        QCOMPARE(content->property("presses").toInt(), 0);
        QVERIFY(menus.field->hasActiveFocus());

        // A press outside the menu closes it, and the content does not take that
        // press.
        QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(menus.title(1)));
        QCOMPARE(menus.bar->openIndex(), 1);
        // A press on the content while Two is open closes the menu and is used up by that.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(400, 280));
        QCOMPARE(menus.bar->openIndex(), -1);
        QCOMPARE(content->property("presses").toInt(), 0);
        QVERIFY(menus.field->hasActiveFocus());
        // The same press with no menu open reaches the content, so its count goes to 1.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(400, 280));
        QCOMPARE(content->property("presses").toInt(), 1);
    }

    // Closing a menu, however it closes, gives the keys back to the control that had them, with
    // the ring it showed: drawn when the keyboard had brought the focus there, not when the pointer had.
    void theFocusRingComesBackAfterAMenu_data()
    {
        // `control` is the objectName of the button that takes focus, and `fromKeyboard` says
        // whether Tab or a click gives it that focus.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("fromKeyboard");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        // Chooses "A" with the pointer once the keys are typed.
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("chosen");
        using K = QKeyCombination;
        const K f10(Qt::Key_F10), down(Qt::Key_Down), escape(Qt::Key_Escape), enter(Qt::Key_Return);
        const QString button = u"button"_qs, link = u"link"_qs;
        // Rows with Tab expect a ring after the menu closes; the pointer rows below expect none.
        QTest::newRow("button, Tab, Escape") << button << true << QList{f10, down, escape} << false << QString();
        QTest::newRow("button, Tab, Return chooses") << button << true << QList{f10, down, enter} << false << u"a"_qs;
        QTest::newRow("button, Tab, Alt opens, F10 closes")
            << button << true << QList{K(Qt::ALT, Qt::Key_W), K(Qt::Key_Right), f10} << false << QString();
        // F10 opens One, and the `click` column then has the pointer choose A.
        QTest::newRow("button, Tab, the pointer chooses") << button << true << QList{f10} << true << u"a"_qs;
        QTest::newRow("button, Tab, a shortcut chooses")
            << button << true << QList{f10, K(Qt::CTRL, Qt::Key_K)} << false << u"c"_qs;
        QTest::newRow("button, pointer, Escape") << button << false << QList{f10, escape} << false << QString();
        QTest::newRow("button, pointer, Return chooses") << button << false << QList{f10, down, enter} << false << u"a"_qs;
        QTest::newRow("link, Tab, Escape") << link << true << QList{f10, escape} << false << QString();
        QTest::newRow("link, Tab, Return chooses") << link << true << QList{f10, down, enter} << false << u"a"_qs;
        QTest::newRow("link, pointer, Escape") << link << false << QList{f10, escape} << false << QString();
        QTest::newRow("link, pointer, Return chooses") << link << false << QList{f10, down, enter} << false << u"a"_qs;
    }
    void theFocusRingComesBackAfterAMenu()
    {
        QFETCH(QString, control);
        QFETCH(bool, fromKeyboard);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(bool, click);
        Fixture menus;
        QVERIFY(menus.load());
        QQuickWindow *window = menus.window.get();
        // The first visible item with the row's objectName.
        QQuickItem *target = menus.named(control);
        QVERIFY(target);
        // Tabs from the field until the target has focus, at most four times, so a control missing
        // from the Tab chain fails at the QCOMPARE below instead of looping forever.
        if (fromKeyboard) {
            for (int tab = 0; tab < 4 && window->activeFocusItem() != target; ++tab)
                QTest::keyClick(window, Qt::Key_Tab);
        } else {
            QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(target));
        }
        QCOMPARE(window->activeFocusItem(), target);
        // ringProblem is empty when the target shows its focus ring and describes the difference
        // otherwise, so here it must be empty exactly when the keyboard gave the focus.
        QCOMPARE(FocusChain::ringProblem(window, target).isEmpty(), fromKeyboard);

        for (const QKeyCombination key : keys)
            QTest::keyClick(window, key.key(), key.keyboardModifiers());
        // The pointer is moved over A first, so the hover highlights it before the click chooses
        // it.
        if (click) {
            QQuickItem *entry = menus.entry(u"A"_qs);
            QVERIFY(entry);
            QTest::mouseMove(window, menus.centre(entry));
            QTest::mouseClick(window, Qt::LeftButton, {}, menus.centre(entry));
        }
        // However the menu closed, in every row, it is closed now and focus is back on the same
        // control.
        QCOMPARE(menus.bar->openIndex(), -1);
        QTEST(menus.chosen(), "chosen");
        QCOMPARE(window->activeFocusItem(), target);
        const QString problem = FocusChain::ringProblem(window, target);
        if (fromKeyboard)
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(!problem.isEmpty(), "a ring on focus the pointer gave");
    }

    // Moving focus into the field from code closes the open menu, and the field keeps that focus.
    void anotherItemTakingTheKeysClosesTheMenu()
    {
        Fixture menus;
        QVERIFY(menus.load());
        QTest::keyClick(menus.window.get(), Qt::Key_F10);
        QCOMPARE(menus.bar->openIndex(), 0);
        menus.field->forceActiveFocus();
        QCOMPARE(menus.bar->openIndex(), -1);
        QVERIFY(menus.field->hasActiveFocus());
    }

    void assistiveTechnologiesReadRolesAndNames()
    {
        Fixture menus;
        QVERIFY(menus.load());
        QTest::keyClick(menus.window.get(), Qt::Key_F10);
        // A null item, or one with no accessible interface, reads as NoRole with an empty name, so
        // a missing item fails the comparison instead of crashing.
        const auto read = [](QQuickItem *item) {
            QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            return accessible ? std::pair{accessible->role(), accessible->text(QAccessible::Name)}
                              : std::pair{QAccessible::NoRole, QString()};
        };
        QCOMPARE(read(menus.bar).first, QAccessible::MenuBar);
        // The name drops the mnemonic marker: "T&wo" is read as "Two".
        QCOMPARE(read(menus.title(1)), std::pair(QAccessible::MenuItem, u"Two"_qs));
        // "&&Three" is read with one literal "&", as "&Three".
        QCOMPARE(read(menus.title(2)), std::pair(QAccessible::MenuItem, u"&Three"_qs));
        // The open popup takes the title of the menu F10 opened, One.
        QCOMPARE(read(menus.named(u"openMenu"_qs)), std::pair(QAccessible::PopupMenu, u"One"_qs));
        QCOMPARE(read(menus.entry(u"C"_qs)), std::pair(QAccessible::MenuItem, u"C"_qs));
        // For the separator only the role is checked.
        QCOMPARE(read(menus.named(u"menuSeparator"_qs)).first, QAccessible::Separator);
    }

    // The keys stay with the bar while a menu is open, so it is the focused state, which
    // assistive technologies are told of as it changes, that says which menu is open and which
    // entry the arrows reached.
    void assistiveTechnologiesFollowTheHighlight()
    {
        Fixture menus;
        QVERIFY(menus.load());
        // The titles and the entries shown that say they have the focus.
        const auto focused = [&menus] {
            QStringList names;
            // Titles are collected first and then the entries shown, so the result lists them in
            // that order.
            for (const QString &kind : {u"menuTitle"_qs, u"menuEntry"_qs}) {
                for (QQuickItem *item : MenuBarProbe::shown(menus.window.get(), kind)) {
                    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
                    if (accessible && accessible->state().focused)
                        names.append(accessible->text(QAccessible::Name));
                }
            }
            return names;
        };
        // Each key is paired with the one name that must be focused after it. F10 focuses the
        // title One, Down goes to A, the next Down goes to C past the separator and the disabled
        // B, Right goes to the title Two with no entry highlighted, and Down goes to D.
        const QList<std::pair<Qt::Key, QString>> steps{{Qt::Key_F10, u"One"_qs}, {Qt::Key_Down, u"A"_qs},
                                                       {Qt::Key_Down, u"C"_qs},  {Qt::Key_Right, u"Two"_qs},
                                                       {Qt::Key_Down, u"D"_qs}};
        for (const auto &[key, name] : steps) {
            QTest::keyClick(menus.window.get(), key);
            QCOMPARE(focused(), QStringList{name});
        }
        // Escape closes the menu, and no title or entry is left focused.
        QTest::keyClick(menus.window.get(), Qt::Key_Escape);
        QCOMPARE(focused(), QStringList());
    }
};

// Creates the application object that windows need and runs each private slot as a test.
QTEST_MAIN(TestHubMenuBar)
#include "test_hubmenubar.moc"
