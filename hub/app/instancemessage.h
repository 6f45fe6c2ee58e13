#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/**
 * @brief What a second launch of the hub asks the running one to do: show its window, or
 * open a URL (as a click on a "corvane:" link does).
 *
 * On the wire a message is one line of UTF-8: "show" or "open <url>", ended by a newline.
 * Nothing else is accepted, and no line may be longer than `maximumSize` bytes.
 */
struct InstanceMessage {
    enum class Kind { ShowWindow, OpenURL };

    /// The longest line accepted, newline included.
    static constexpr qsizetype maximumSize = 4096;

    Kind kind = Kind::ShowWindow;
    QString url; ///< only for OpenURL

    [[nodiscard]] static InstanceMessage showWindow() { return {}; }
    [[nodiscard]] static InstanceMessage openURL(const QString &url) { return {Kind::OpenURL, url}; }

    /// The line to send; none when the URL cannot be sent (too long, or with control characters).
    [[nodiscard]] std::optional<QByteArray> encode() const;
    /// Reads one line without its newline; none for anything but the two messages.
    [[nodiscard]] static std::optional<InstanceMessage> decode(const QByteArray &line);

    /// The messages a launch with these arguments (program name excluded) hands over: one per
    /// URL, or "show" when none was given.
    [[nodiscard]] static QList<InstanceMessage> fromArguments(const QStringList &arguments);

    friend bool operator==(const InstanceMessage &, const InstanceMessage &) = default;
};
