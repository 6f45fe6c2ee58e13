#include "account/views/accountgatepresenter.h"

#include "platform/appearance.h"

#include <QMetaObject>

AccountGatePresenter::AccountGatePresenter(QObject *parent) : AccountGatePresenter(Appearance::shared(), parent) {}

AccountGatePresenter::AccountGatePresenter(Appearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    if (appearance)
        connect(appearance, &Appearance::reduceMotionChanged, this, &AccountGatePresenter::transitionDurationChanged);
}

AccountGatePresenter::Screen AccountGatePresenter::screenFor(AccountStore::PhaseKind phase)
{
    switch (phase) {
    case AccountStore::PhaseKind::StorageUnavailable:
        return Screen::Storage;
    case AccountStore::PhaseKind::Loading:
        return Screen::Loading;
    case AccountStore::PhaseKind::SignedOut:
    case AccountStore::PhaseKind::CodeSent:
        return Screen::SignIn;
    case AccountStore::PhaseKind::SignedIn:
        return Screen::Content;
    }
    return Screen::Loading;
}

void AccountGatePresenter::setStore(AccountStore *store)
{
    if (m_store == store)
        return;
    disconnect(m_phaseConnection);
    m_store = store;
    if (store) {
        m_phaseConnection = connect(store, &AccountStore::phaseChanged, this, [this] {
            Q_EMIT phaseChanged();
            if (const Screen now = screen(); now != m_lastScreen) {
                m_lastScreen = now;
                Q_EMIT screenChanged();
            }
        });
    }
    m_lastScreen = screen();
    Q_EMIT storeChanged();
    Q_EMIT phaseChanged();
    Q_EMIT screenChanged();
}

AccountGatePresenter::Screen AccountGatePresenter::screen() const
{
    return m_store ? screenFor(m_store->phaseKind()) : Screen::Loading;
}

QString AccountGatePresenter::product() const
{
    return m_store ? m_store->productIdentifier() : QStringLiteral("hub");
}

QString AccountGatePresenter::storageSubtitle() const
{
    return m_store ? m_store->phaseMessageText() : QString();
}

int AccountGatePresenter::transitionDuration() const
{
    return !m_presented || (m_appearance && m_appearance->reduceMotion()) ? 0 : springResponseMs;
}

void AccountGatePresenter::framePresented()
{
    if (m_presented)
        return;
    m_presented = true;
    Q_EMIT transitionDurationChanged();
}

void AccountGatePresenter::shown()
{
    if (!m_store)
        return;
    // Started as its own step, after the gate's appearance has been handled.
    QMetaObject::invokeMethod(
        m_store.data(), [store = m_store] { if (store) store->start(false); }, Qt::QueuedConnection);
}

void AccountGatePresenter::continueToKeychain()
{
    if (m_store)
        m_store->start(true);
}
