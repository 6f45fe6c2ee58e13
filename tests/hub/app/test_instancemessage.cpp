/*
 * Checks the line protocol between hub instances. `decode` takes one line without its terminator
 * and accepts only "show" or "open " followed by a URL, refusing anything else. `encode` appends
 * the newline and refuses whatever `decode` would reject. `fromArguments` turns command-line
 * arguments into the messages to send.
 */
#include "hub/app/instancemessage.h"

#include <QtTest>

// Lets `addColumn` and `QFETCH` carry an optional message, so a refused line can be written as an
// expected `std::nullopt`.
Q_DECLARE_METATYPE(std::optional<InstanceMessage>)

class TestInstanceMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodesOnlyTheTwoMessages_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<std::optional<InstanceMessage>>("expected");
        // A default-constructed optional is empty, the result every refused row expects.
        const std::optional<InstanceMessage> refused;
        QTest::newRow("show") << QByteArray("show") << std::optional(InstanceMessage::showWindow());
        QTest::newRow("open") << QByteArray("open corvane://install/yelvan")
                              << std::optional(InstanceMessage::openURL(QStringLiteral("corvane://install/yelvan")));
        // The bytes are UTF-8, so the decoded URL must hold the single character "é" rather than
        // two Latin-1 characters.
        QTest::newRow("open with non-ASCII") << QByteArray("open corvane://install/y\xc3\xa9")
                                             << std::optional(InstanceMessage::openURL(QStringLiteral("corvane://install/yé")));
        QTest::newRow("empty") << QByteArray() << refused;
        QTest::newRow("show with more") << QByteArray("show now") << refused;
        QTest::newRow("upper case") << QByteArray("SHOW") << refused;
        QTest::newRow("open without URL") << QByteArray("open ") << refused;
        QTest::newRow("open without space") << QByteArray("opencorvane://install/yelvan") << refused;
        QTest::newRow("other verb") << QByteArray("quit") << refused;
        // Only the exact verbs pass. A trailing carriage return, an escape or bytes that are not
        // UTF-8 make the whole line refused rather than trimmed.
        QTest::newRow("carriage return") << QByteArray("open corvane://install/yelvan\r") << refused;
        QTest::newRow("escape character") << QByteArray("open corvane://\x1b[2J") << refused;
        QTest::newRow("invalid UTF-8") << QByteArray("open corvane://install/\xff") << refused;
        // "open " is 5 bytes, so maximumSize - 6 letters make a line of maximumSize - 1 bytes.
        // With encode's newline that reaches maximumSize exactly. The next row adds one byte and
        // is refused.
        QTest::newRow("longest accepted") << QByteArray("open " + QByteArray(InstanceMessage::maximumSize - 6, 'a'))
                                          << std::optional(InstanceMessage::openURL(QString(InstanceMessage::maximumSize - 6, QLatin1Char('a'))));
        QTest::newRow("too long") << QByteArray("open " + QByteArray(InstanceMessage::maximumSize - 5, 'a')) << refused;
    }
    void decodesOnlyTheTwoMessages()
    {
        QFETCH(QByteArray, line);
        QFETCH(std::optional<InstanceMessage>, expected);
        QCOMPARE(InstanceMessage::decode(line), expected);
    }

    void encodedMessagesDecodeToThemselves()
    {
        for (const InstanceMessage &message : {InstanceMessage::showWindow(),
                                               InstanceMessage::openURL(QStringLiteral("corvane://install/pelko?x=1")),
                                               InstanceMessage::openURL(QString(InstanceMessage::maximumSize - 6, QLatin1Char('b')))}) {
            const std::optional<QByteArray> line = message.encode();
            QVERIFY(line);
            QVERIFY(line->endsWith('\n'));
            QVERIFY(line->size() <= InstanceMessage::maximumSize);
            // `decode` expects the line without its newline, so one byte is chopped before
            // decoding.
            QCOMPARE(InstanceMessage::decode(line->chopped(1)), std::optional(message));
        }
    }

    void refusesToEncodeWhatTheReceiverWouldRefuse()
    {
        // The newline would end the line early, leaving "show" as a second message to the
        // receiver.
        QCOMPARE(InstanceMessage::openURL(QStringLiteral("corvane://a\nshow")).encode(), std::nullopt);
        QCOMPARE(InstanceMessage::openURL(QString()).encode(), std::nullopt);
        // The URL alone already fills maximumSize, so adding "open " and the newline cannot fit.
        QCOMPARE(InstanceMessage::openURL(QString(InstanceMessage::maximumSize, QLatin1Char('c'))).encode(), std::nullopt);
    }

    void argumentsBecomeOneMessagePerURL_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<InstanceMessage>>("expected");
        QTest::newRow("none") << QStringList() << QList{InstanceMessage::showWindow()};
        QTest::newRow("one URL") << QStringList{QStringLiteral("corvane://install/lumo")}
                                 << QList{InstanceMessage::openURL(QStringLiteral("corvane://install/lumo"))};
        // Neither an option nor an empty string is a URL. With no URL left, the result falls back
        // to a single `showWindow`, as with no arguments.
        QTest::newRow("options are not URLs") << QStringList{QStringLiteral("--verbose"), QString()}
                                              << QList{InstanceMessage::showWindow()};
        // Each URL becomes its own `openURL` message, in the order the arguments give.
        QTest::newRow("two URLs") << QStringList{QStringLiteral("corvane://install/lumo"), QStringLiteral("corvane://install/vestra")}
                                  << QList{InstanceMessage::openURL(QStringLiteral("corvane://install/lumo")),
                                           InstanceMessage::openURL(QStringLiteral("corvane://install/vestra"))};
    }
    void argumentsBecomeOneMessagePerURL()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<InstanceMessage>, expected);
        QCOMPARE(InstanceMessage::fromArguments(arguments), expected);
    }
};

QTEST_GUILESS_MAIN(TestInstanceMessage)
#include "test_instancemessage.moc"
