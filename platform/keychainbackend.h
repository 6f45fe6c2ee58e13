#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "platform/keychainstatus.h"

/**
 * @brief One store of generic-password items, named by item, as the account code sees it.
 *
 * Every call answers with a KeychainStatus; none throws. Calls block (they may wait for a
 * system dialog when `interactive` allows one), so they never run on the main thread.
 * Implementations are safe to call from several threads at once.
 */
class KeychainBackend
{
public:
    struct ReadResult {
        qint32 status = KeychainStatus::success;
        /// The item's bytes; a success may still come back without data.
        std::optional<QByteArray> data;
    };

    virtual ~KeychainBackend() = default;

    /// The item's bytes; itemNotFound when there is no such item.
    virtual ReadResult read(const QString &item, bool interactive) = 0;
    /// Replaces the bytes of an existing item; itemNotFound when there is none.
    virtual qint32 update(const QString &item, const QByteArray &bytes) = 0;
    /// Stores a new item; duplicateItem when one of that name exists, which is never replaced.
    virtual qint32 add(const QString &item, const QByteArray &bytes, bool interactive) = 0;
    /// Removes the item; itemNotFound when there is none.
    virtual qint32 remove(const QString &item) = 0;

    /// The store's process-wide "may ask the user" setting, which the legacy keychain guard
    /// saves, sets and restores around each call. Stores without one keep a plain flag.
    virtual qint32 userInteractionAllowed(bool &allowed)
    {
        allowed = m_userInteractionAllowed;
        return KeychainStatus::success;
    }
    virtual qint32 setUserInteractionAllowed(bool allowed)
    {
        m_userInteractionAllowed = allowed;
        return KeychainStatus::success;
    }

private:
    bool m_userInteractionAllowed = true;
};
