#pragma once

#include <QByteArray>
#include <QString>

/// Secrets and identifiers from OpenSSL's random generator.
namespace SecureRandom {

[[nodiscard]] QByteArray bytes(int count);
/// `count` decimal digits, each uniformly distributed.
[[nodiscard]] QString digits(int count);

}
