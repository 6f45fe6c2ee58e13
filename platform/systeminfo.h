#pragma once

#include <QString>

#include <optional>

/**
 * @brief Facts about this machine that the device description and compatibility checks use.
 */
struct SystemInfo {
    /// A stable identifier of the machine, or none when the system has none.
    std::optional<QString> platformUUID;
    /// The user-visible name of the computer.
    QString hostName;
    /// The hardware model name.
    QString model;
    /// The system version as three dot-separated numbers ("12.0.0").
    QString osVersion;
    /// True on 64-bit ARM processors.
    bool arm64 = false;

    /// Read once from the running system.
    [[nodiscard]] static const SystemInfo &current();
};
