#pragma once

#include <QJsonValue>

/// The acknowledgement body {"ok": Bool} of calls that return nothing else.
struct OK {
    bool ok = false;

    /// Throws DecodingError.
    [[nodiscard]] static OK fromJson(const QJsonValue &value);

    friend bool operator==(const OK &, const OK &) = default;
};
