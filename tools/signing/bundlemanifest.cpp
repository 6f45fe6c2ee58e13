#include "bundlemanifest.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {
constexpr const char *header = "corvane-code-manifest 1";

bool isHexDigest(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}

QByteArray BundleManifest::serialize() const
{
    QByteArray text = QByteArray(header) + "\nidentifier " + identifier.toUtf8() + '\n';
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Kind::Folder:
            text += "dir " + entry.path + '\n';
            break;
        case Kind::File:
            text += "file " + entry.digest + ' ' + entry.path + '\n';
            break;
        case Kind::Link:
            text += "link " + entry.digest + ' ' + entry.path + '\n';
            break;
        }
    }
    return text;
}

Checked<BundleManifest> BundleManifest::parse(const QByteArray &text)
{
    const auto fail = [](const QString &reason) {
        return Checked<BundleManifest>::failure(QStringLiteral("the signed manifest is malformed: %1").arg(reason));
    };
    if (!text.endsWith('\n'))
        return fail(QStringLiteral("it does not end with a line break"));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.size() < 2 || lines[0] != header)
        return fail(QStringLiteral("unknown format"));
    if (!lines[1].startsWith("identifier "))
        return fail(QStringLiteral("no identifier"));
    BundleManifest manifest;
    manifest.identifier = QString::fromUtf8(lines[1].mid(11));
    if (!isIdentifier(manifest.identifier))
        return fail(QStringLiteral("bad identifier"));
    QSet<QByteArray> seen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        Entry entry;
        if (line.startsWith("dir ")) {
            entry = {Kind::Folder, line.mid(4), {}};
        } else if (line.startsWith("file ") || line.startsWith("link ")) {
            const QByteArray digest = line.mid(5, 64);
            if (!isHexDigest(digest) || line.size() < 71 || line[69] != ' ')
                return fail(QStringLiteral("line %1 has no digest").arg(i + 1));
            entry = {line.startsWith("file ") ? Kind::File : Kind::Link, line.mid(70), digest};
        } else {
            return fail(QStringLiteral("line %1 is not an entry").arg(i + 1));
        }
        if (!isSealablePath(entry.path) || seen.contains(entry.path))
            return fail(QStringLiteral("line %1 has a bad or repeated path").arg(i + 1));
        seen.insert(entry.path);
        manifest.entries.append(entry);
    }
    return manifest;
}

bool BundleManifest::isIdentifier(const QString &identifier)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return pattern.match(identifier).hasMatch();
}

bool BundleManifest::isSealablePath(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(path);
    if (decoder.hasError())
        return false;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}
