#pragma once

// An account for the settings screen's tests: its values are set by the test, and each way of
// signing out is counted when it runs and held until the test releases it.

#include "hub/views/accountactions.h"

#include <QTimer>

#include <coroutine>
#include <utility>
#include <vector>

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

    /// Lets every running sign-out finish, from the event loop as a server's answer would.
    void release()
    {
        QTimer::singleShot(0, this, [this] {
            for (std::coroutine_handle<> held : std::exchange(m_held, {}))
                held.resume();
        });
    }

private:
    // Holds the awaiting sign-out until `release`; one that is never released is never resumed,
    // not even once this account is gone.
    struct Release {
        FakeAccount *account;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting) const { account->m_held.push_back(awaiting); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> waitForRelease()
    {
        co_await Release{this};
        ++finished;
    }

    bool m_busy = false;
    std::optional<QString> m_email;
    std::vector<std::coroutine_handle<>> m_held;
};
