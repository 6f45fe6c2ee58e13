#pragma once

#include "hub/model/hubmodel.h"

#include <QList>
#include <QString>

#include <optional>

/**
 * @brief What the audio engine screen shows: the driver rows, the latest engine's line and the
 * row of actions.
 *
 * The engine is offered only when a catalogue is loaded and its engine entry is valid; then
 * the engine button leads the actions, otherwise the two applications that set audio up do.
 */
struct EngineScreenContent {
    /// The engine driver proper, whose presence decides between installing and updating.
    static inline const QString engineDriver = QStringLiteral("CorvaneAudioEngine.driver");

    struct DriverRow {
        QString name;
        /// The installed version, or "Not installed".
        QString version;
        friend bool operator==(const DriverRow &, const DriverRow &) = default;
    };

    enum class Action : quint8 { InstallEngine, Pelko, Ombrel, RestartAudio };

    struct Button {
        Action action;
        QString title;
        bool enabled = true;
        friend bool operator==(const Button &, const Button &) = default;
    };

    QList<DriverRow> drivers;
    /// "Latest engine …"; none when the engine is not offered.
    std::optional<QString> engineLine;
    QList<Button> actions;

    friend bool operator==(const EngineScreenContent &, const EngineScreenContent &) = default;

    [[nodiscard]] static EngineScreenContent make(const std::optional<Manifest> &manifest,
                                                  const HubModel::EngineVersions &engineVersions, bool engineBusy,
                                                  const HubModel::Installed &installed);
};
