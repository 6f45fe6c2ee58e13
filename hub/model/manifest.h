#pragma once

#include "hub/model/manifestentry.h"
#include "kit/corvaneproduct.h"
#include "platform/jsondecoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

/**
 * @brief The suite's release catalogue, as the account server publishes it.
 *
 * Decoding is strict: every key is required, and a missing key, a null where a value is
 * required, or a value of the wrong type anywhere fails the whole document. Keys it does not
 * name are ignored.
 */
struct Manifest {
    using Entry = ManifestEntry;

    QString generated;
    /// An internet date-time; the catalogue is refused unless it lies in the future.
    QString expires;
    QString channel;
    QString kid;
    Entry hub;
    Entry engine;
    /// One entry per suite application, keyed by product identifier; unknown keys are kept.
    QMap<QString, Entry> products;

    static inline const QString expiredText = QStringLiteral("The release catalog has expired; try again later.");
    static inline const QString incompleteText = QStringLiteral("The release catalog is incomplete.");

    /// Strict: throws DecodingError.
    [[nodiscard]] static Manifest fromJson(const QJsonValue &value);
    /// Decodes a whole response body.
    [[nodiscard]] static JsonDecoder::Result<Manifest> decode(const QByteArray &body);
    /// The sentence shown to the user when a body does not decode.
    [[nodiscard]] static QString decodingFailureText(const DecodingError &error);

    /// A full date, "T", a time to the second and a zone ("Z" or ±hh:mm); nothing else.
    [[nodiscard]] static std::optional<QDateTime> parseExpiry(const QString &text);
    /// Why this catalogue must not be used at `now`, or none: it has expired (or its expiry
    /// does not parse), or an application's entry has no package URL.
    [[nodiscard]] std::optional<QString> validationFailure(const QDateTime &now) const;

    /// The entry under the product's identifier, or none.
    [[nodiscard]] std::optional<Entry> entry(const CorvaneProduct &product) const;

    friend bool operator==(const Manifest &, const Manifest &) = default;
};
