/*
 * Tests ProductCardContent::make, which turns a product, its optional install state and an
 * optional highlighted product into a card's status line, buttons, spinner flag, progress value
 * and tint. Each state is checked against its expected text and button list. The downloading
 * percentage is checked for truncation and for input outside 0 to 1, and the tint is checked
 * across every product in the suite.
 */
#include "hub/views/productcardcontent.h"

#include <QtTest>

using Action = ProductCardContent::Action;
using Style = ProductCardContent::ButtonStyle;
using Button = ProductCardContent::Button;
using Buttons = QList<Button>;

// Lets these types be used as QTest data columns.
Q_DECLARE_METATYPE(std::optional<InstallState>)
Q_DECLARE_METATYPE(Buttons)
Q_DECLARE_METATYPE(std::optional<CorvaneProduct>)

namespace {
// The Open button shared by the installed row and the update row.
const Button openButton{QStringLiteral("Open"), Style::Default, true, Action::Open};
}

class TestProductCardContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stateGivesStatusLineAndActions_data()
    {
        QTest::addColumn<std::optional<InstallState>>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<bool>("spinner");

        // With no state at all, the card shows the same thing as an unknown state: "Checking…" and
        // no buttons.
        QTest::newRow("no entry") << std::optional<InstallState>() << u"Checking\u2026"_qs << Buttons{} << false;
        QTest::newRow("unknown") << std::optional(InstallState::unknown()) << u"Checking\u2026"_qs << Buttons{} << false;
        QTest::newRow("not installed")
            << std::optional(InstallState::notInstalled()) << u"Not installed"_qs
            << Buttons{{u"Install"_qs, Style::Accent, true, Action::Install}} << false;
        // The card shows a button that cannot be pressed and carries no action.
        QTest::newRow("coming soon: status and a dead button")
            << std::optional(InstallState::comingSoon()) << u"Coming soon"_qs
            << Buttons{{u"Coming soon"_qs, Style::Default, false, Action::None}} << false;
        // While installing, the spinner replaces the buttons.
        QTest::newRow("installing") << std::optional(InstallState::installing()) << u"Installing\u2026"_qs << Buttons{}
                                    << true;
        QTest::newRow("installed") << std::optional(InstallState::installed(u"2.4.1"_qs)) << u"Installed 2.4.1"_qs
                                   << Buttons{openButton} << false;
        // Open comes first, and the accented Update follows it.
        QTest::newRow("update available: open, then update")
            << std::optional(InstallState::updateAvailable(u"1.2"_qs, u"1.3"_qs))
            << u"Installed 1.2 \u00B7 Update 1.3 available"_qs
            << Buttons{openButton, {u"Update"_qs, Style::Accent, true, Action::Install}} << false;
        QTest::newRow("failed: message verbatim")
            << std::optional(InstallState::failed(u"Quit Pelko, then try again."_qs)) << u"Quit Pelko, then try again."_qs
            << Buttons{{u"Retry"_qs, Style::Default, true, Action::Install}} << false;
        // An empty failure message gives an empty status line, but Retry is still offered.
        QTest::newRow("failed with an empty message")
            << std::optional(InstallState::failed(QString())) << QString()
            << Buttons{{u"Retry"_qs, Style::Default, true, Action::Install}} << false;
        QTest::newRow("downloading: spinner instead of buttons")
            << std::optional(InstallState::downloading(0.0)) << u"Downloading 0%"_qs << Buttons{} << true;
    }
    void stateGivesStatusLineAndActions()
    {
        QFETCH(std::optional<InstallState>, state);
        QFETCH(Buttons, buttons);
        // The product and the absence of a highlight are the same in every row, so only the state
        // varies.
        const ProductCardContent content = ProductCardContent::make(CorvaneProduct::Pelko, state, std::nullopt);
        QTEST(content.statusLine, "status");
        // Sizes are compared first so the loop stays in range, then each button field by field so
        // a failure names the field that differs.
        QCOMPARE(content.buttons.size(), buttons.size());
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QCOMPARE(content.buttons.at(i).title, buttons.at(i).title);
            QCOMPARE(content.buttons.at(i).style, buttons.at(i).style);
            QCOMPARE(content.buttons.at(i).enabled, buttons.at(i).enabled);
            QCOMPARE(content.buttons.at(i).action, buttons.at(i).action);
        }
        QTEST(content.showsSpinner, "spinner");
        // Progress is present exactly when the state is Downloading.
        QCOMPARE(content.progress.has_value(), state && state->kind() == InstallState::Kind::Downloading);
    }

    // The percentage is truncated, not rounded: 0.0099 gives 0.99, shown as 0%; 0.505 gives 50.5,
    // shown as 50%; and 0.999 gives 99%.
    void downloadPercentIsTruncated_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("status");
        QTest::newRow("zero") << 0.0 << u"Downloading 0%"_qs;
        QTest::newRow("just under one percent") << 0.0099 << u"Downloading 0%"_qs;
        QTest::newRow("half a percent over fifty") << 0.505 << u"Downloading 50%"_qs;
        QTest::newRow("almost done") << 0.999 << u"Downloading 99%"_qs;
        QTest::newRow("done") << 1.0 << u"Downloading 100%"_qs;
        // Not produced by the pipeline, but must never reach an undefined conversion.
        QTest::newRow("not a number") << std::nan("") << u"Downloading 0%"_qs;
        // Negative and infinite fractions, like NaN, both show 0%.
        QTest::newRow("negative") << -0.5 << u"Downloading 0%"_qs;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"Downloading 0%"_qs;
    }
    void downloadPercentIsTruncated()
    {
        QFETCH(double, fraction);
        const ProductCardContent content =
            ProductCardContent::make(CorvaneProduct::Lumo, InstallState::downloading(fraction), std::nullopt);
        QTEST(content.statusLine, "status");
        // Progress is set even when the fraction is out of range.
        QVERIFY(content.progress);
    }

    void progressBarFollowsTheFraction()
    {
        const ProductCardContent content =
            ProductCardContent::make(CorvaneProduct::Lumo, InstallState::downloading(0.42), std::nullopt);
        // Progress is the raw fraction, 0.42, not a percentage.
        QCOMPARE(content.progress, std::optional<double>(0.42));
    }

    void onlyTheHighlightedProductIsTinted_data()
    {
        QTest::addColumn<std::optional<CorvaneProduct>>("highlighted");
        QTest::addColumn<QStringList>("tinted");
        QTest::newRow("none") << std::optional<CorvaneProduct>() << QStringList{};
        QTest::newRow("ombrel") << std::optional<CorvaneProduct>(CorvaneProduct::Ombrel) << QStringList{u"ombrel"_qs};
        // Highlighting the hub tints none of the suite's products.
        QTest::newRow("the hub is no card") << std::optional<CorvaneProduct>(CorvaneProduct::Hub) << QStringList{};
    }
    void onlyTheHighlightedProductIsTinted()
    {
        QFETCH(std::optional<CorvaneProduct>, highlighted);
        QStringList tinted;
        // Every product in the suite is built with the same installed state, and the rawValue of
        // each tinted one is collected.
        for (const CorvaneProduct &product : CorvaneProduct::suite())
            if (ProductCardContent::make(product, InstallState::installed(u"1"_qs), highlighted).highlighted)
                tinted << product.rawValue();
        QTEST(tinted, "tinted");
    }
};

// make needs no application object, so none is created.
QTEST_APPLESS_MAIN(TestProductCardContent)
#include "test_productcardcontent.moc"
