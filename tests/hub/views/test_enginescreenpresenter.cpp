#include "hub/views/enginescreenpresenter.h"

#include "tests/hub/install/installfixture.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/testaccountserver.h"

#include <QCoroTask>
#include <QtTest>

#include <algorithm>

namespace {
const QString ellipsis = QString(QChar(0x2026));
}

// The audio engine screen's buttons as its presenter runs them against a real hub model.
class TestEngineScreenPresenter : public QObject
{
    Q_OBJECT

    TestAccountServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        const QString releases = m_server.workDir() + QStringLiteral("/releases");
        QVERIFY(QDir().mkpath(releases));
        // An engine release that is not offered (no size), so the screen shows the application
        // buttons; the applications' packages are not published, so each install ends at the
        // download.
        const auto publish = [this, &releases] {
            const auto entry = [this](const QString &version, qint64 size) {
                return QJsonObject{{QStringLiteral("version"), version},
                                   {QStringLiteral("pkg"), m_server.baseUrl().toString() + QStringLiteral("/packages/Missing.dmg")},
                                   {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
                                   {QStringLiteral("size"), size},
                                   {QStringLiteral("format"), QStringLiteral("app-dmg")}};
            };
            return InstallFixture::writeReleases(releases, entry(QStringLiteral("3.1"), 0),
                                                 {{QStringLiteral("pelko"), entry(QStringLiteral("1.2"), 1000)},
                                                  {QStringLiteral("ombrel"), entry(QStringLiteral("2.4"), 1000)}});
        };
        QVERIFY(publish());
        QVERIFY2(m_server.start({releases, {}}), qPrintable(m_server.errorString()));
        // Again with the address the server took.
        QVERIFY(publish());
    }

    // "Install Pelko" (and "Install Ombrel") switches to the apps screen with the card
    // highlighted and starts the install there and then.
    void anInstallButtonStartsTheInstall_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("version");
        QTest::newRow("Install Pelko") << "pelko" << int(EngineScreenContent::Action::Pelko) << "1.2";
        QTest::newRow("Install Ombrel") << "ombrel" << int(EngineScreenContent::Action::Ombrel) << "2.4";
    }
    void anInstallButtonStartsTheInstall()
    {
        QFETCH(QString, identifier);
        QFETCH(int, action);
        QFETCH(QString, version);
        const CorvaneProduct product = *CorvaneProduct::fromRawValue(identifier);
        HubFixture sandbox;
        HubModel model(sandbox.environment(m_server.baseUrl(), m_server.trust()));
        QCoro::waitFor(model.checkForUpdates());
        model.setScreen(HubScreen::Engine);
        EngineScreenPresenter presenter;
        presenter.setModel(&model);
        const QString title = QStringLiteral("Install ") + product.displayName();
        QVERIFY(std::any_of(presenter.content().actions.cbegin(), presenter.content().actions.cend(),
                            [&](const EngineScreenContent::Button &button) { return button.title == title && int(button.action) == action; }));
        const qsizetype before = model.activity().size();

        presenter.trigger(action);

        QCOMPARE(model.screen(), std::optional<HubScreen>(HubScreen::Apps));
        QCOMPARE(model.highlighted(), std::optional<CorvaneProduct>(product));
        // The install announces its download before the press returns.
        QCOMPARE(model.activity().size(), before + 1);
        QCOMPARE(model.activity().constLast().message,
                 QStringLiteral("Downloading ") + product.displayName() + QLatin1Char(' ') + version + ellipsis);
        QCOMPARE(model.states().value(product), InstallState::downloading(0));
        const QString failure = product.displayName() + QStringLiteral(": Download failed (HTTP 404).");
        QTRY_COMPARE(model.activity().constLast().message, failure);
    }
};

QTEST_GUILESS_MAIN(TestEngineScreenPresenter)
#include "test_enginescreenpresenter.moc"
