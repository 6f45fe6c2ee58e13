#pragma once

#include "platform/keychainbackend.h"

#include <QString>

#include <optional>

/**
 * @brief Items in the desktop's Secret Service (gnome-keyring, KWallet…) through libsecret.
 *
 * Each item carries the attributes service, account (the item name) and, when one is
 * configured, accessGroup; a query without a group finds items of any group. New items go to
 * one collection, the default one unless another is named.
 *
 * Only "no session bus" and "no Secret Service on the bus" answer missingEntitlement, the
 * lasting "this store cannot be used here" status. A locked collection or item is never read
 * as "not found": without interaction it answers interactionNotAllowed; with interaction the
 * service's unlock prompt is shown, and a dismissed prompt answers interactionNotAllowed too.
 *
 * The service has no atomic "add unless present": when two adds of one item race, the item
 * created first (by creation time, then creation order) is the one that stays, and reads
 * always pick that one.
 */
class SecretServiceKeychain : public KeychainBackend
{
public:
    /// New items go to `collection`: an alias ("default") or a collection's D-Bus object path.
    explicit SecretServiceKeychain(QString service, std::optional<QString> accessGroup = std::nullopt,
                                   QString collection = QStringLiteral("default"));

    ReadResult read(const QString &item, bool interactive) override;
    qint32 update(const QString &item, const QByteArray &bytes) override;
    qint32 add(const QString &item, const QByteArray &bytes, bool interactive) override;
    qint32 remove(const QString &item) override;

    /// Where in a conversation with the service an error came up.
    enum class Stage {
        /// Getting a connection to the session bus.
        ConnectingToBus,
        /// Opening a session with the service: the first call that names it.
        OpeningService,
        /// Any later call.
        UsingService,
    };

    /// The status for a libsecret or D-Bus error of the given GLib domain and code.
    [[nodiscard]] static qint32 statusForError(Stage stage, quint32 domain, int code);

private:
    QString m_service;
    std::optional<QString> m_accessGroup;
    QString m_collection;
};
