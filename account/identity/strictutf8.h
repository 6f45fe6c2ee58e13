#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

/// The text of `bytes` when they are valid UTF-8 (a leading byte-order mark is kept as text),
/// else none: stored texts are taken as they are or not at all, never repaired.
[[nodiscard]] inline std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
