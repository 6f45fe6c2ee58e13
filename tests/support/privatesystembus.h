#pragma once

#include <QString>

#include <optional>

#include <unistd.h>

/// Tests of the real pkexec run under tests/support/with-private-system-bus, which gives them a
/// system bus and polkitd of their own; there, as root, pkexec runs commands without a dialog.
namespace PrivateSystemBus {

/// Why the real pkexec cannot be exercised here; none when it can.
[[nodiscard]] inline std::optional<QString> unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("pkexec runs a command without an authentication dialog only for root, and this suite does "
                              "not run as root (CI does)");
    if (!qEnvironmentVariableIsSet("CORVANE_PRIVATE_SYSTEM_BUS"))
        return QStringLiteral("no private system bus: run this test through ctest, which starts it under "
                              "tests/support/with-private-system-bus, so that pkexec never reaches the machine's own bus");
    return std::nullopt;
}

}
