#pragma once

#include "platform/keychainbackend.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

#include <deque>
#include <functional>

/**
 * A keychain store in memory whose answers a test can script: a status forced for every call
 * of an operation, or queued for the next calls, and hooks that act as another process.
 * Every call is logged as "op item" (with the interaction setting in force for legacy use).
 */
class ScriptedKeychainBackend : public KeychainBackend
{
public:
    enum Op { Read, Update, Add, Remove, GetInteraction, SetInteraction };

    QMap<QString, QByteArray> items;
    /// A status answered by every call of the operation, instead of acting on `items`.
    QMap<Op, qint32> forced;
    /// A status answered by every item call (of any operation) on the named item.
    QMap<QString, qint32> forcedForItem;
    /// Statuses answered by the next calls of the operation, first in first out.
    QMap<Op, std::deque<qint32>> queued;
    /// Reads that find their item answer success without data.
    bool readWithoutData = false;
    /// Runs before an add touches `items` (another process storing the item first).
    std::function<void(const QString &item)> beforeAdd;
    /// Runs inside every item call (to look at what holds while it runs).
    std::function<void()> duringCall;
    /// Told every call as it is logged, on the calling thread.
    std::function<void(const QString &call)> onCall;

    [[nodiscard]] QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    [[nodiscard]] bool interactionSetting() const { return m_interaction; }

    ReadResult read(const QString &item, bool interactive) override
    {
        log(QStringLiteral("read %1%2").arg(item, interactive ? QStringLiteral(" interactive") : QString()));
        if (const auto status = scripted(Read, item))
            return {*status, std::nullopt};
        QMutexLocker locker(&m_mutex);
        if (!items.contains(item))
            return {KeychainStatus::itemNotFound, std::nullopt};
        if (readWithoutData)
            return {KeychainStatus::success, std::nullopt};
        return {KeychainStatus::success, items.value(item)};
    }

    qint32 update(const QString &item, const QByteArray &bytes) override
    {
        log(QStringLiteral("update %1").arg(item));
        if (const auto status = scripted(Update, item))
            return *status;
        QMutexLocker locker(&m_mutex);
        if (!items.contains(item))
            return KeychainStatus::itemNotFound;
        items[item] = bytes;
        return KeychainStatus::success;
    }

    qint32 add(const QString &item, const QByteArray &bytes, bool interactive) override
    {
        log(QStringLiteral("add %1%2").arg(item, interactive ? QStringLiteral(" interactive") : QString()));
        if (beforeAdd)
            beforeAdd(item);
        if (const auto status = scripted(Add, item))
            return *status;
        QMutexLocker locker(&m_mutex);
        if (items.contains(item))
            return KeychainStatus::duplicateItem;
        items.insert(item, bytes);
        return KeychainStatus::success;
    }

    qint32 remove(const QString &item) override
    {
        log(QStringLiteral("remove %1").arg(item));
        if (const auto status = scripted(Remove, item))
            return *status;
        QMutexLocker locker(&m_mutex);
        return items.remove(item) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

    qint32 userInteractionAllowed(bool &allowed) override
    {
        if (const auto status = scripted(GetInteraction))
            return *status;
        allowed = m_interaction;
        return KeychainStatus::success;
    }

    qint32 setUserInteractionAllowed(bool allowed) override
    {
        log(QStringLiteral("set interaction %1").arg(allowed ? QStringLiteral("allowed") : QStringLiteral("not allowed")));
        if (const auto status = scripted(SetInteraction))
            return *status;
        m_interaction = allowed;
        return KeychainStatus::success;
    }

private:
    std::optional<qint32> scripted(Op op, const QString &item = {})
    {
        if (duringCall && op != GetInteraction && op != SetInteraction)
            duringCall();
        QMutexLocker locker(&m_mutex);
        if (auto it = forcedForItem.constFind(item); !item.isEmpty() && it != forcedForItem.constEnd())
            return *it;
        if (auto it = queued.find(op); it != queued.end() && !it->empty()) {
            const qint32 status = it->front();
            it->pop_front();
            return status;
        }
        if (auto it = forced.constFind(op); it != forced.constEnd())
            return *it;
        return std::nullopt;
    }

    void log(const QString &call)
    {
        {
            QMutexLocker locker(&m_mutex);
            m_calls << call;
        }
        if (onCall)
            onCall(call);
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
    bool m_interaction = true;
};
