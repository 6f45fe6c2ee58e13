#pragma once

#include <QString>

/**
 * @brief A failure of the hub, carrying the text shown to the user.
 */
class HubError
{
public:
    explicit HubError(QString message) : m_message(std::move(message)) {}

    [[nodiscard]] const QString &message() const { return m_message; }
    /// Exactly the message.
    [[nodiscard]] const QString &localizedDescription() const { return m_message; }

    friend bool operator==(const HubError &, const HubError &) = default;

private:
    QString m_message;
};
