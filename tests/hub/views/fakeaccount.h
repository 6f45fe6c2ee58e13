#pragma once

// An account for the settings screen's tests: its values are set by the test, and each way of
// signing out is counted when it runs and held until the test releases it.

#include "hub/views/accountactions.h"

#include <QCoroSignal>
#include <QTimer>

#include <chrono>

class FakeAccount : public AccountActions
{
public:
    int signOuts = 0;
    int signOutsEverywhere = 0;
    int finished = 0;

    [[nodiscard]] bool busy() const override { return m_busy; }
    [[nodiscard]] std::optional<QString> email() const override { return m_email; }

    void setBusy(bool busy)
    {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
    void setEmail(const std::optional<QString> &email)
    {
        m_email = email;
        Q_EMIT emailChanged();
    }

    QCoro::Task<> signOut() override
    {
        ++signOuts;
        co_await waitForRelease();
    }
    QCoro::Task<> signOutEverywhere() override
    {
        ++signOutsEverywhere;
        co_await waitForRelease();
    }

    /// Lets every running sign-out finish.
    void release()
    {
        m_release.setSingleShot(true);
        m_release.start(0);
    }

private:
    QCoro::Task<> waitForRelease()
    {
        using namespace std::chrono_literals;
        co_await qCoro(&m_release, &QTimer::timeout, 5s);
        ++finished;
    }

    bool m_busy = false;
    std::optional<QString> m_email;
    QTimer m_release;
};
