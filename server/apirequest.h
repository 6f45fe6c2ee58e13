#pragma once

#include <QByteArray>
#include <QHash>

/// One request as the handlers see it, independent of the HTTP library.
struct ApiRequest {
    QByteArray method;                     ///< upper case; HEAD is answered like GET
    QByteArray path;                       ///< exactly as sent, without query or fragment
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; ///< lower-case names, first value of each

    [[nodiscard]] QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    [[nodiscard]] bool hasHeader(const QByteArray &lowerCaseName) const { return headers.contains(lowerCaseName); }
};
