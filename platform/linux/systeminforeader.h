#pragma once

#include "platform/systeminfo.h"

/**
 * @brief Reads SystemInfo from a Linux system.
 *
 * Files are read under `root` (tests point it at a fixture folder):
 * `etc/machine-id` (else no UUID), `etc/machine-info` PRETTY_HOSTNAME (else `hostName`),
 * `sys/class/dmi/id/product_name` (else "Mac"), `etc/os-release` VERSION_ID padded to three
 * numbers (else the first three numbers of `kernelRelease`).
 */
namespace SystemInfoReader {
[[nodiscard]] SystemInfo read(const QString &root, const QString &hostName, const QString &kernelRelease,
                              const QString &cpuArchitecture);
/// The running system's.
[[nodiscard]] SystemInfo readCurrent();
/// "12" → "12.0.0", "22.04" → "22.4.0", "6.1.0-18-amd64" → "6.1.0"; empty when no number leads.
[[nodiscard]] QString threeNumberVersion(const QString &text);
}
