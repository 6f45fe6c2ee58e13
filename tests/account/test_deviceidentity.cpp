/*
 * Tests DeviceIdentity: the device key and hardware hash it loads or creates through keychain
 * callbacks, the description it takes from SystemInfo, and its request signatures. Items stands in
 * for the keychain, logging each read and add, and can fail or act as another process that stored
 * an item first. loadOrCreate reads device.key and adds one when it is absent. Without a platform
 * UUID it also reads or adds device.uuid, and the hardware hash is the base64url SHA-256 of a
 * fixed prefix plus the identifier. The last test checks the message format and signature against
 * the openssl command line, which must be startable by name.
 */
#include "account/identity/deviceidentity.h"
#include "platform/keychainstatus.h"
#include "platform/systeminfo.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// RFC 8032, test 1: a key whose public half is published.
const QByteArray rfcSecret = QByteArray::fromHex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
// The published public half of that secret; deriving the public key from rfcSecret must reproduce
// it byte for byte.
const QByteArray rfcPublic = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// An in-memory keychain that counts its calls and can act as a racing process.
struct Items {
    QMap<QString, QByteArray> stored;
    QStringList calls;
    // When set, every read or every add fails with that status before the map is consulted.
    std::optional<qint32> readFailure, addFailure;
    // Bytes another process is made to have stored between our read and our add; the add then
    // returns them instead of its own.
    QMap<QString, QByteArray> storedByOtherProcessOnAdd;

    DeviceIdentity::ReadItem reader()
    {
        // Captures this, so the callback must not outlive the Items; an absent item is a
        // successful empty optional, distinct from a failure.
        return [this](const QString &item) -> KeychainResult<std::optional<QByteArray>> {
            calls << QStringLiteral("read ") + item;
            if (readFailure)
                return KeychainFailure{*readFailure};
            if (!stored.contains(item))
                return std::optional<QByteArray>();
            return std::optional<QByteArray>(stored.value(item));
        };
    }
    DeviceIdentity::AddItemIfAbsent adder()
    {
        // Adds only when absent and always returns whatever is stored afterwards, so the caller
        // learns the winning bytes of a race.
        return [this](const QString &item, const QByteArray &bytes) -> KeychainResult<QByteArray> {
            calls << QStringLiteral("add ") + item;
            if (addFailure)
                return KeychainFailure{*addFailure};
            if (storedByOtherProcessOnAdd.contains(item))
                stored.insert(item, storedByOtherProcessOnAdd.value(item));
            if (!stored.contains(item))
                stored.insert(item, bytes);
            return stored.value(item);
        };
    }
};

// Only platformUUID varies; the other fields are fixed so the description checks have known
// values.
SystemInfo machine(std::optional<QString> uuid)
{
    SystemInfo system;
    system.platformUUID = std::move(uuid);
    system.hostName = QStringLiteral("Studio Desk");
    system.model = QStringLiteral("ThinkStation P3");
    system.osVersion = QStringLiteral("12.0.0");
    return system;
}

QString sha256Base64url(const QByteArray &bytes)
{
    // Mirrors how the hardware hash is expected to be formed: SHA-256, then DeviceIdentity's own
    // base64url encoder.
    return DeviceIdentity::base64url(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// Anchored over the whole text, so padding '=' or the '+' and '/' of plain base64 fail the match.
const QRegularExpression base64urlAlphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));

QByteArray runOpenssl(const QStringList &arguments, bool *ok)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::SeparateChannels);
    // Success needs the process to finish within 30 seconds, exit normally and return 0; stderr is
    // logged only on failure, and stdout is returned either way.
    openssl.start(QStringLiteral("openssl"), arguments);
    *ok = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    if (!*ok)
        qWarning() << "openssl" << arguments << openssl.readAllStandardError();
    return openssl.readAllStandardOutput();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY and QCOMPARE return only from this void helper, so a failure is recorded but the
    // calling test keeps running.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameIdentityAcrossStarts_data()
    {
        QTest::addColumn<std::optional<QString>>("platformUUID");
        QTest::newRow("machine identifier") << std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTest::newRow("fallback identifier") << std::optional<QString>();
    }
    // Two loads over the same Items model two starts of the app; the log is reset in between so
    // that each start's calls are checked alone.
    void sameIdentityAcrossStarts()
    {
        QFETCH(std::optional<QString>, platformUUID);
        Items items;
        const SystemInfo system = machine(platformUUID);
        const auto first = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), system);
        QVERIFY(first);
        const QStringList firstCalls = items.calls;
        items.calls.clear();
        const auto second = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), system);
        QVERIFY(second);

        QCOMPARE(second.value().publicKey(), first.value().publicKey());
        QCOMPARE(second.value().hwHash(), first.value().hwHash());
        // The stored item is the raw 32-byte private key, and its public half must equal the
        // identity's public key after base64url decoding.
        QCOMPARE(items.stored.value("device.key").size(), 32);
        QCOMPARE(Ed25519PrivateKey::fromRaw(items.stored.value("device.key"))->publicKeyRaw(),
                 QByteArray::fromBase64(first.value().publicKey().toLatin1(), QByteArray::Base64UrlEncoding));
        if (platformUUID) {
            // The machine's own identifier: the fallback item is never touched.
            QCOMPARE(firstCalls, (QStringList{"read device.key", "add device.key"}));
            // The first start finds no key and adds one, while the second start only reads.
            QCOMPARE(items.calls, QStringList{"read device.key"});
            QVERIFY(!items.stored.contains("device.uuid"));
            QCOMPARE(first.value().hwHash(), sha256Base64url("corvane:" + platformUUID->toUtf8()));
        } else {
            // The fallback identifier is made once and reused.
            QCOMPARE(firstCalls, (QStringList{"read device.key", "add device.key", "read device.uuid", "add device.uuid"}));
            // Without a platform UUID the identifier is generated once, stored as upper-case hex
            // in 8-4-4-4-12 groups, and read back at the next start.
            QCOMPARE(items.calls, (QStringList{"read device.key", "read device.uuid"}));
            const QByteArray uuid = items.stored.value("device.uuid");
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(QString::fromLatin1(uuid))
                        .hasMatch());
            // The stored identifier bytes are hashed as they are.
            QCOMPARE(first.value().hwHash(), sha256Base64url("corvane:" + uuid));
        }
    }

    void theStoredKeyWinsARace()
    {
        Items items;
        // The read finds no key, but the add finds this key already stored; the identity must use
        // it, and the stored key stays unchanged.
        items.storedByOtherProcessOnAdd.insert("device.key", rfcSecret);
        const auto identity = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), machine(QStringLiteral("m")));
        QVERIFY(identity);
        QCOMPARE(identity.value().publicKey(), DeviceIdentity::base64url(rfcPublic));
        QCOMPARE(items.stored.value("device.key"), rfcSecret);
    }

    void badStoredItemsFailAndStay_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("bytes");
        // A stored key of any length other than 32 bytes, or a stored identifier that is not
        // UTF-8, must fail.
        QTest::newRow("key of 31 bytes") << "device.key" << QByteArray(31, 'k');
        QTest::newRow("key of 33 bytes") << "device.key" << QByteArray(33, 'k');
        QTest::newRow("empty key") << "device.key" << QByteArray();
        QTest::newRow("identifier not UTF-8") << "device.uuid" << QByteArray("\xc3\x28");
    }
    void badStoredItemsFailAndStay()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, bytes);
        Items items;
        items.stored.insert(item, bytes);
        // With no platform UUID the device.uuid item is consulted as well.
        const auto identity = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), machine(std::nullopt));
        QVERIFY(!identity);
        QCOMPARE(identity.error().status, KeychainStatus::unableToDecode);
        QCOMPARE(items.stored.value(item), bytes);
        // A bad item is neither overwritten nor replaced through an add.
        QVERIFY(!items.calls.contains("add " + item));
    }

    void theFallbackIdentifierIsUsedAsStored()
    {
        Items items;
        items.stored.insert("device.key", rfcSecret);
        items.stored.insert("device.uuid", " lower-case id\n");
        const auto identity = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), machine(std::nullopt));
        // The identifier is hashed exactly as stored, with no case folding or trimming.
        QCOMPARE(identity.value().hwHash(), sha256Base64url("corvane: lower-case id\n"));
    }

    void storageFailuresPassThrough_data()
    {
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<qint32>("status");
        QTest::newRow("read") << true << KeychainStatus::interactionNotAllowed;
        QTest::newRow("add") << false << KeychainStatus::missingEntitlement;
    }
    void storageFailuresPassThrough()
    {
        QFETCH(bool, failRead);
        QFETCH(qint32, status);
        // The conditional picks which optional receives the status; the other one stays empty.
        Items items;
        (failRead ? items.readFailure : items.addFailure) = status;
        const auto identity = DeviceIdentity::loadOrCreate(items.reader(), items.adder(), machine(QStringLiteral("m")));
        QVERIFY(!identity);
        QCOMPARE(identity.error().status, status);
    }

    void descriptionComesFromTheSystem()
    {
        // Built directly from a key, an identifier and system info, with no keychain calls.
        const DeviceIdentity described(*Ed25519PrivateKey::fromRaw(rfcSecret), QStringLiteral("m"), machine(QStringLiteral("m")));
        QCOMPARE(described.name(), QStringLiteral("Studio Desk"));
        QCOMPARE(described.model(), QStringLiteral("ThinkStation P3"));
        QCOMPARE(described.osVersion(), QStringLiteral("12.0.0"));
        SystemInfo bare;
        bare.osVersion = QStringLiteral("6.1.0");
        const DeviceIdentity fallback(*Ed25519PrivateKey::fromRaw(rfcSecret), QStringLiteral("m"), bare);
        // With an empty host name and model, both fall back to the same fixed text; the
        // placeholder's version is only checked to be three dot-separated numbers.
        QCOMPARE(fallback.name(), QStringLiteral("Mac"));
        QCOMPARE(fallback.model(), QStringLiteral("Mac"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(DeviceIdentity::placeholder().osVersion()).hasMatch());
    }

    void lengthsAndAlphabets()
    {
        // 32-byte values give 43 base64url characters without padding (256 bits / 6 rounds up to
        // 43); a 64-byte signature gives 86 (512 / 6 rounds up to 86).
        for (int i = 0; i < 20; ++i) {
            const DeviceIdentity identity = DeviceIdentity::placeholder();
            QCOMPARE(identity.hwHash().size(), 43);
            QCOMPARE(identity.publicKey().size(), 43);
            const QString signature = identity.sign(QStringLiteral("GET"), QStringLiteral("/v1/entitlement"), 1700000000 + i,
                                                    QByteArray(i, char(0xfb)));
            QCOMPARE(signature.size(), 86);
            for (const QString &text : {identity.hwHash(), identity.publicKey(), signature})
                QVERIFY2(base64urlAlphabet.match(text).hasMatch(), qPrintable(text));
        }
        // Each placeholder gets a fresh key, so two of them differ.
        QVERIFY(DeviceIdentity::placeholder().publicKey() != DeviceIdentity::placeholder().publicKey());
    }

    void signedMessage_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // SHA-256 of zero bytes, in base64url.
        QTest::newRow("no body") << "GET" << "/v1/entitlement" << qint64(1700000000) << QByteArray()
                                 << QByteArray("GET\n/v1/entitlement\n1700000000\n47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
        // A negative timestamp is written with its minus sign, and the path is used as given.
        QTest::newRow("negative time") << "DELETE" << "/v1/yelvan/scripts/x" << qint64(-5) << QByteArray()
                                       << QByteArray("DELETE\n/v1/yelvan/scripts/x\n-5\n47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
    }
    void signedMessage()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(qint64, timestamp);
        QFETCH(QByteArray, body);
        // The message joins method, path, timestamp and the base64url body digest with newlines,
        // with no trailing newline.
        QTEST(DeviceIdentity::signedMessage(method, path, timestamp, body), "expected");
    }

    // A fixed key, request and time, checked against OpenSSL's own command line: the digest,
    // the message, the signature (Ed25519 is deterministic) and its verification.
    void knownAnswerCheckedByOpenssl()
    {
        QTemporaryDir dir;
        const QString body = dir.filePath("body"), key = dir.filePath("key.der"), pub = dir.filePath("pub.der"),
                      message = dir.filePath("message"), signatureFile = dir.filePath("signature");
        const QByteArray bodyBytes = R"({"email":"ana@example.com","code":"123456"})";
        writeFile(body, bodyBytes);
        // PKCS#8 and SubjectPublicKeyInfo wrappers of raw Ed25519 keys.
        writeFile(key, QByteArray::fromHex("302e020100300506032b657004220420") + rfcSecret);
        writeFile(pub, QByteArray::fromHex("302a300506032b6570032100") + rfcPublic);

        bool ok = false;
        // OpenSSL computes the body digest on its own, so the expected message does not rest on
        // DeviceIdentity's hashing.
        const QByteArray digest = runOpenssl({"dgst", "-sha256", "-binary", body}, &ok);
        QVERIFY(ok);
        const QByteArray expectedMessage =
            "POST\n/v1/auth/email/verify\n1700000123\n" + DeviceIdentity::base64url(digest).toLatin1();
        QCOMPARE(DeviceIdentity::signedMessage("POST", "/v1/auth/email/verify", 1700000123, bodyBytes), expectedMessage);
        writeFile(message, expectedMessage);

        // -rawin makes pkeyutl sign the message bytes themselves rather than a digest of them, as
        // Ed25519 requires.
        const QByteArray opensslSignature =
            runOpenssl({"pkeyutl", "-sign", "-inkey", key, "-keyform", "DER", "-rawin", "-in", message}, &ok);
        QVERIFY(ok);
        // An Ed25519 signature is always 64 bytes.
        QCOMPARE(opensslSignature.size(), 64);

        const DeviceIdentity identity(*Ed25519PrivateKey::fromRaw(rfcSecret), QStringLiteral("m"), machine(QStringLiteral("m")));
        QCOMPARE(identity.publicKey(), QStringLiteral("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"));
        const QString signature = identity.sign("POST", "/v1/auth/email/verify", 1700000123, bodyBytes);
        // Since Ed25519 is deterministic, the same key and message must give byte-identical
        // signatures from both sides.
        QCOMPARE(signature, DeviceIdentity::base64url(opensslSignature));

        // The signature is decoded back to raw bytes so openssl can verify it with the public key;
        // openssl's output is shown if verification fails.
        writeFile(signatureFile, QByteArray::fromBase64(signature.toLatin1(), QByteArray::Base64UrlEncoding));
        const QByteArray verdict = runOpenssl({"pkeyutl", "-verify", "-pubin", "-inkey", pub, "-keyform", "DER", "-rawin",
                                               "-in", message, "-sigfile", signatureFile},
                                              &ok);
        QVERIFY2(ok, verdict.constData());
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_deviceidentity.moc"
