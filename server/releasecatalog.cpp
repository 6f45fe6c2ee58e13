/*
 * Loads and checks a releases folder's manifest, then builds the published catalogue from it. load
 * parses releases.json inside JsonDecoder::decode and checks the top-level keys, the hub and
 * engine entries and each product entry, while collecting the package files that entries name.
 * document later copies each entry, removes its "file" key, and fills "pkg", "sha256" and "size"
 * from PackageDigests unless the entry already sets them. It also supplies defaults for the
 * top-level text fields the manifest leaves out.
 */
#include "releasecatalog.h"

#include "packagedigests.h"
#include "platform/jsondecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString fileKey = QStringLiteral("file");
const QString pkgKey = QStringLiteral("pkg");
const QString sha256Key = QStringLiteral("sha256");
const QString sizeKey = QStringLiteral("size");

// Kind tells checkEntry which JsonDecoder reader must accept a field's value.
enum class Kind { Text, Integer, TextList };

// The optional fields of a catalogue entry and the JSON type each must have.
const QHash<QString, Kind> &entryFields()
{
    // "version" and "file" are absent from this table because checkEntry checks them separately
    // with their own rules.
    static const QHash<QString, Kind> fields{
        {QStringLiteral("build"), Kind::Integer},       {QStringLiteral("minMacOS"), Kind::Text},
        {QStringLiteral("archs"), Kind::TextList},      {pkgKey, Kind::Text},
        {sha256Key, Kind::Text},                        {sizeKey, Kind::Integer},
        {QStringLiteral("minEngineProtocol"), Kind::Integer}, {QStringLiteral("notes"), Kind::Text},
        {QStringLiteral("protocol"), Kind::Integer},    {QStringLiteral("format"), Kind::Text},
    };
    return fields;
}

bool isPlainFileName(const QString &name)
{
    // Only letters, digits, '_', '+', '-' and '.' are allowed, and the first character cannot be
    // '.', so a name can carry no slash, cannot be "..", and cannot name a dot file.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$"));
    return pattern.match(name).hasMatch();
}

// Checks one entry; returns its package file name, if it names one.
std::optional<QString> checkEntry(const QJsonValue &value, const QString &path, const QDir &dir)
{
    // Every check passes a path built with JsonDecoder::join, so the error names the offending
    // key.
    const QJsonObject entry = JsonDecoder::object(value, path);
    (void)JsonDecoder::string(JsonDecoder::required(entry, QStringLiteral("version"), path), JsonDecoder::join(path, QStringLiteral("version")));
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
        const QString key = it.key();
        const QString keyPath = JsonDecoder::join(path, key);
        // "version" was already checked above, and "file" is checked after the loop.
        if (key == QLatin1String("version") || key == fileKey)
            continue;
        if (!entryFields().contains(key))
            JsonDecoder::fail(DecodingError::Kind::DataCorrupted, keyPath, QStringLiteral("not a field of a catalogue entry"));
        // A null value is accepted for any known field and left unchecked.
        if (it->isNull())
            continue;
        switch (entryFields().value(key)) {
        case Kind::Text: (void)JsonDecoder::string(*it, keyPath); break;
        case Kind::Integer: (void)JsonDecoder::int64(*it, keyPath); break;
        case Kind::TextList:
            // Each element of a list field must be a string; the error names the list, not the
            // element's index.
            for (const QJsonValue &element : JsonDecoder::array(*it, keyPath))
                (void)JsonDecoder::string(element, keyPath);
            break;
        }
    }
    // Without "file", the entry must carry both "pkg" and "sha256" itself, and it names no package
    // file.
    if (!entry.contains(fileKey)) {
        if (!JsonDecoder::optional(entry, pkgKey) || !JsonDecoder::optional(entry, sha256Key))
            JsonDecoder::fail(DecodingError::Kind::KeyNotFound, path, QStringLiteral("an entry without \"file\" must set \"pkg\" and \"sha256\""));
        return std::nullopt;
    }
    const QString name = JsonDecoder::string(JsonDecoder::required(entry, fileKey, path), JsonDecoder::join(path, fileKey));
    if (!isPlainFileName(name))
        JsonDecoder::fail(DecodingError::Kind::DataCorrupted, JsonDecoder::join(path, fileKey),
                          QStringLiteral("\"%1\" is not a plain file name").arg(name));
    // The file must exist when the manifest is loaded; document later finds it again through
    // m_packages.
    if (!QFileInfo(dir.filePath(name)).isFile())
        JsonDecoder::fail(DecodingError::Kind::DataCorrupted, JsonDecoder::join(path, fileKey),
                          QStringLiteral("no file \"%1\" in the releases folder").arg(name));
    return name;
}

}

std::variant<ReleaseCatalog, QString> ReleaseCatalog::load(const QString &dirPath)
{
    const QDir dir(dirPath);
    const QString manifestPath = dir.absoluteFilePath(QLatin1String(manifestName));
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the release manifest %1: %2").arg(manifestPath, file.errorString());
    // Only the first 4 MiB of the manifest are read.
    const QByteArray bytes = file.read(4 * 1024 * 1024);

    ReleaseCatalog catalog;
    catalog.m_dir = dir.absolutePath();
    // decode runs the checks and turns any JsonDecoder failure into checked.error; the bool
    // returned inside only marks success.
    const auto checked = JsonDecoder::decode<bool>([&] {
        const QJsonObject manifest = JsonDecoder::object(JsonDecoder::parse(bytes));
        const QStringList texts{QStringLiteral("channel"), QStringLiteral("kid"), QStringLiteral("generated"), QStringLiteral("expires")};
        for (const QString &key : texts) {
            // The four top-level text fields are optional, but each must be a string when present.
            if (const auto value = JsonDecoder::optional(manifest, key))
                (void)JsonDecoder::string(*value, key);
        }
        QStringList names;
        for (const QString &key : {QStringLiteral("hub"), QStringLiteral("engine")}) {
            if (const auto name = checkEntry(JsonDecoder::required(manifest, key), key, dir))
                names.append(*name);
        }
        const QJsonObject products = JsonDecoder::object(JsonDecoder::required(manifest, QStringLiteral("products")), QStringLiteral("products"));
        for (auto it = products.constBegin(); it != products.constEnd(); ++it) {
            if (const auto name = checkEntry(*it, JsonDecoder::join(QStringLiteral("products"), it.key()), dir))
                names.append(*name);
        }
        // Unknown top-level keys are checked only after the entries, so a fault inside an entry is
        // reported first.
        for (auto it = manifest.constBegin(); it != manifest.constEnd(); ++it) {
            static const QSet<QString> known{QStringLiteral("channel"), QStringLiteral("kid"), QStringLiteral("generated"),
                                             QStringLiteral("expires"), QStringLiteral("hub"), QStringLiteral("engine"),
                                             QStringLiteral("products")};
            if (!known.contains(it.key()))
                JsonDecoder::fail(DecodingError::Kind::DataCorrupted, it.key(), QStringLiteral("not a key of the catalogue"));
        }
        // catalog gets its manifest and packages only after every check has passed.
        catalog.m_manifest = manifest;
        for (const QString &name : names)
            catalog.m_packages.insert(name, dir.absoluteFilePath(name));
        return true;
    });
    if (!checked)
        return QStringLiteral("The release manifest %1 is not valid: %2").arg(manifestPath, checked.error.description());
    return catalog;
}

std::variant<QJsonObject, QString> ReleaseCatalog::document(const QString &packageBaseUrl, const QDateTime &now,
                                                            qint64 lifetimeSeconds, PackageDigests &digests) const
{
    QString error;
    const auto publish = [&](QJsonObject entry) -> std::optional<QJsonObject> {
        // take removes "file" so it is never published; an entry without "file" gets an empty name
        // and is passed through unchanged.
        const QString name = entry.take(fileKey).toString();
        if (name.isEmpty())
            return entry;
        // On failure, digests sets error, which document returns as the reason the catalogue
        // cannot be built.
        const auto digest = digests.digest(m_packages.value(name), &error);
        if (!digest)
            return std::nullopt;
        // Values set in the manifest win over computed ones; for example, base "/p" and name
        // "a.pkg" give a pkg of "/p/a.pkg" only when the entry sets no pkg.
        if (!entry.contains(pkgKey))
            entry.insert(pkgKey, packageBaseUrl + QLatin1Char('/') + name);
        if (!entry.contains(sha256Key))
            entry.insert(sha256Key, digest->sha256);
        if (!entry.contains(sizeKey))
            entry.insert(sizeKey, digest->size);
        return entry;
    };

    const QDateTime utcNow = now.toUTC();
    // Each text field uses the manifest's value when it is a string and a default otherwise:
    // "generated" is now in UTC ISO form, and "expires" is now plus lifetimeSeconds, so 12:00:00Z
    // plus 3600 gives 13:00:00Z.
    QJsonObject document{
        {QStringLiteral("generated"), m_manifest.value(QStringLiteral("generated")).toString(utcNow.toString(Qt::ISODate))},
        {QStringLiteral("expires"), m_manifest.value(QStringLiteral("expires")).toString(utcNow.addSecs(lifetimeSeconds).toString(Qt::ISODate))},
        {QStringLiteral("channel"), m_manifest.value(QStringLiteral("channel")).toString(QStringLiteral("stable"))},
        {QStringLiteral("kid"), m_manifest.value(QStringLiteral("kid")).toString(QStringLiteral("local"))},
    };
    // toObject needs no check here because load already required hub and engine to be objects.
    for (const QString &key : {QStringLiteral("hub"), QStringLiteral("engine")}) {
        const auto entry = publish(m_manifest.value(key).toObject());
        // One unreadable package fails the whole catalogue, not just its own entry.
        if (!entry)
            return error;
        document.insert(key, *entry);
    }
    QJsonObject products;
    const QJsonObject manifestProducts = m_manifest.value(QStringLiteral("products")).toObject();
    for (auto it = manifestProducts.constBegin(); it != manifestProducts.constEnd(); ++it) {
        const auto entry = publish(it->toObject());
        if (!entry)
            return error;
        products.insert(it.key(), *entry);
    }
    document.insert(QStringLiteral("products"), products);
    return document;
}
