/*
 * Turns a BundleManifest into its signed text and back. serialize writes the header, the
 * identifier line and one line per entry, in list order. parse accepts only the current header and
 * gives the older modeless form its own refusal. It checks every field, every path and any
 * repetition, so the entries it returns have the same form serialize writes. isIdentifier and
 * isSealablePath are shared checks that signing also uses before anything is written.
 */
#include "bundlemanifest.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {
constexpr const char *header = "corvane-code-manifest 2";
// Recognised only to give a clearer refusal than "unknown format".
constexpr const char *modelessHeader = "corvane-code-manifest 1";

// At least four octal digits: 0755 (493) gives "755", padded to "0755"; 04755 gives "4755"
// unchanged.
QByteArray octal(unsigned mode)
{
    return QByteArray::number(mode, 8).rightJustified(4, '0');
}

// Four octal digits and a blank at the start of `text`; the mode, or none.
std::optional<unsigned> leadingMode(const QByteArray &text)
{
    // "0755 Contents" passes: the fifth byte is a blank and "0755" reads as 493.
    if (text.size() < 5 || text[4] != ' ')
        return std::nullopt;
    bool ok = false;
    const unsigned mode = text.left(4).toUInt(&ok, 8);
    // Besides toUInt succeeding, each of the four bytes must be a digit 0 to 7.
    if (!ok || !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '7'; }))
        return std::nullopt;
    return mode;
}

bool isHexDigest(const QByteArray &text)
{
    // 64 lower-case hex digits; an upper-case digest is refused.
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
}

QByteArray BundleManifest::serialize() const
{
    // The header and identifier lines come first, as parse expects them in that order.
    QByteArray text = QByteArray(header) + "\nidentifier " + identifier.toUtf8() + '\n';
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Kind::Folder:
            text += "dir " + octal(entry.mode) + ' ' + entry.path + '\n';
            break;
        case Kind::File:
            text += "file " + octal(entry.mode) + ' ' + entry.digest + ' ' + entry.path + '\n';
            break;
        case Kind::Link:
            // Links carry no mode field.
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
    // A final line break makes the last split piece always empty, which removeLast drops: "a\nb\n"
    // splits to "a", "b", "".
    if (!text.endsWith('\n'))
        return fail(QStringLiteral("it does not end with a line break"));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    // The older header gets its own message before the generic format check.
    if (!lines.isEmpty() && lines[0] == modelessHeader)
        return Checked<BundleManifest>::failure(
            QStringLiteral("the code was sealed in the earlier form, which does not cover file modes; the maker must sign it again"));
    if (lines.size() < 2 || lines[0] != header)
        return fail(QStringLiteral("unknown format"));
    if (!lines[1].startsWith("identifier "))
        return fail(QStringLiteral("no identifier"));
    BundleManifest manifest;
    // Skips the 11 bytes of "identifier ".
    manifest.identifier = QString::fromUtf8(lines[1].mid(11));
    if (!isIdentifier(manifest.identifier))
        return fail(QStringLiteral("bad identifier"));
    QSet<QByteArray> seen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        Entry entry;
        const bool link = line.startsWith("link ");
        if (line.startsWith("dir ") || line.startsWith("file ") || link) {
            // For "file 0644 <digest> Info.plist", rest is "0644 <digest> Info.plist"; after the
            // mode's five bytes are cut it is "<digest> Info.plist".
            QByteArray rest = line.mid(line.indexOf(' ') + 1);
            // Links have no mode field and get mode 0.
            const std::optional<unsigned> mode = link ? std::optional<unsigned>(0) : leadingMode(rest);
            if (!mode)
                return fail(QStringLiteral("line %1 has no mode").arg(i + 1));
            if (!link)
                rest = rest.mid(5);
            if (line.startsWith("dir ")) {
                entry = {Kind::Folder, rest, {}, *mode};
            } else {
                const QByteArray digest = rest.left(64);
                // At least 66 bytes means 64 digest digits, a blank and a path of one byte or
                // more; the path is everything after that blank, so it may hold blanks.
                if (!isHexDigest(digest) || rest.size() < 66 || rest[64] != ' ')
                    return fail(QStringLiteral("line %1 has no digest").arg(i + 1));
                entry = {link ? Kind::Link : Kind::File, rest.mid(65), digest, *mode};
            }
        } else {
            return fail(QStringLiteral("line %1 is not an entry").arg(i + 1));
        }
        // A path may appear once across all three kinds, and must pass the same check used when
        // signing.
        if (!isSealablePath(entry.path) || seen.contains(entry.path))
            return fail(QStringLiteral("line %1 has a bad or repeated path").arg(i + 1));
        seen.insert(entry.path);
        manifest.entries.append(entry);
    }
    return manifest;
}

bool BundleManifest::isIdentifier(const QString &identifier)
{
    // The anchors make the whole identifier match; an empty one fails because '+' needs one
    // character.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return pattern.match(identifier).hasMatch();
}

bool BundleManifest::isSealablePath(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    for (const char c : path) {
        // Bytes below 0x20 and DEL are refused, which also keeps line breaks out of the line-based
        // text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    // The bytes must decode as UTF-8 without error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(path);
    if (decoder.hasError())
        return false;
    // Splitting on '/' turns a leading, trailing or doubled slash into an empty part, so "/a",
    // "a/" and "a//b" are refused, as are "." and ".." parts.
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}
