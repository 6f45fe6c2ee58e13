/*
 * Builds install states through named factories. Each factory sets the kind and only the payload
 * field that kind uses, leaving the rest at their defaults, so the defaulted equality compares
 * like with like.
 */
#include "hub/model/installstate.h"

InstallState InstallState::downloading(double fraction)
{
    InstallState state(Kind::Downloading);
    state.m_fraction = fraction;
    return state;
}

InstallState InstallState::installed(const QString &version)
{
    InstallState state(Kind::Installed);
    state.m_version = version;
    return state;
}

InstallState InstallState::updateAvailable(const QString &installed, const QString &latest)
{
    InstallState state(Kind::UpdateAvailable);
    state.m_version = installed;
    state.m_latest = latest;
    return state;
}

InstallState InstallState::failed(const QString &message)
{
    InstallState state(Kind::Failed);
    state.m_message = message;
    return state;
}

InstallState InstallState::notInstalled()
{
    return InstallState(Kind::NotInstalled);
}

InstallState InstallState::comingSoon()
{
    return InstallState(Kind::ComingSoon);
}

InstallState InstallState::installing()
{
    return InstallState(Kind::Installing);
}

bool InstallState::isTransient() const
{
    // Downloading, Failed and Installing give true; Installed, UpdateAvailable, Unknown,
    // NotInstalled and ComingSoon give false.
    return m_kind == Kind::Downloading || m_kind == Kind::Failed || m_kind == Kind::Installing;
}
