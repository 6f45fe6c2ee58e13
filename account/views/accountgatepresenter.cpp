#include "account/views/accountgatepresenter.h"

#include "platform/appearance.h"

#include <QMetaObject>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The spring's motion, for a unit mass: its natural angular frequency, the decay rate of its
// swing and the angular frequency it swings with (it is underdamped: the fraction is below 1).
constexpr double naturalFrequency = 2 * std::numbers::pi / AccountGatePresenter::springResponse;
constexpr double decayRate = AccountGatePresenter::springDampingFraction * naturalFrequency;
const double dampedFrequency =
    naturalFrequency * std::sqrt(1 - AccountGatePresenter::springDampingFraction * AccountGatePresenter::springDampingFraction);

} // namespace

AccountGatePresenter::AccountGatePresenter(QObject *parent) : AccountGatePresenter(Appearance::shared(), parent) {}

AccountGatePresenter::AccountGatePresenter(Appearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
    , m_transition(new QVariantAnimation(this))
{
    if (appearance) {
        connect(appearance, &Appearance::reduceMotionChanged, this, [this] {
            // A change under way stops where motion is no longer wanted.
            if (m_appearance && m_appearance->reduceMotion())
                endTransition();
            Q_EMIT transitionDurationChanged();
        });
    }
    // The clock runs linearly through the spring's settling time; the spring shapes the opacities.
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setDuration(springSettlingTime());
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_transitioning)
            setProgress(springProgress(value.toDouble() * springSettlingTime() / 1000.0));
    });
    connect(m_transition, &QVariantAnimation::finished, this, &AccountGatePresenter::endTransition);
}

double AccountGatePresenter::springProgress(double seconds)
{
    if (seconds <= 0)
        return 0;
    const double swing = dampedFrequency * seconds;
    return 1 - std::exp(-decayRate * seconds) * (std::cos(swing) + decayRate / dampedFrequency * std::sin(swing));
}

int AccountGatePresenter::springSettlingTime()
{
    // The swing's envelope is exp(-decayRate t) / sqrt(1 - fraction²); the settling time is
    // where it falls under a thousandth.
    const double envelopeScale = naturalFrequency / dampedFrequency;
    return int(std::ceil(1000 * std::log(envelopeScale / 0.001) / decayRate));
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
    endTransition();
    m_store = store;
    if (store)
        m_phaseConnection = connect(store, &AccountStore::phaseChanged, this, &AccountGatePresenter::storePhaseChanged);
    m_lastScreen = screen();
    Q_EMIT storeChanged();
    Q_EMIT phaseChanged();
    Q_EMIT screenChanged();
}

void AccountGatePresenter::storePhaseChanged()
{
    // The picture is taken before anything else hears of the change, while the window still
    // shows the previous phase.
    if (transitionDuration() > 0)
        beginTransition();
    Q_EMIT phaseChanged();
    if (const Screen now = screen(); now != m_lastScreen) {
        m_lastScreen = now;
        Q_EMIT screenChanged();
    }
}

void AccountGatePresenter::beginTransition()
{
    // A change within a change starts afresh from what shows at this moment, the picture
    // half faded included; a window that cannot be drawn now shows no change either.
    if (m_leavingPicture && !m_leavingPicture->take()) {
        endTransition();
        return;
    }
    m_transition->stop();
    const bool began = !m_transitioning;
    m_transitioning = true;
    setProgress(0);
    if (began)
        Q_EMIT transitionChanged();
    m_transition->start();
    if (!m_incomingReady)
        m_transition->pause();
}

double AccountGatePresenter::leavingOpacity() const
{
    // The spring overshoots its end a little; an opacity cannot.
    return m_transitioning ? 1.0 - std::clamp(m_progress, 0.0, 1.0) : 0.0;
}

void AccountGatePresenter::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT leavingOpacityChanged();
}

void AccountGatePresenter::endTransition()
{
    m_transition->stop();
    if (m_leavingPicture)
        m_leavingPicture->clear();
    if (!m_transitioning)
        return;
    m_transitioning = false;
    m_progress = 1;
    Q_EMIT transitionChanged();
    Q_EMIT leavingOpacityChanged();
}

void AccountGatePresenter::setIncomingReady(bool ready)
{
    if (m_incomingReady == ready)
        return;
    m_incomingReady = ready;
    Q_EMIT incomingReadyChanged();
    // The clock runs only while there is something coming to see.
    if (ready && m_transition->state() == QAbstractAnimation::Paused)
        m_transition->resume();
    else if (!ready && m_transition->state() == QAbstractAnimation::Running)
        m_transition->pause();
}

void AccountGatePresenter::setLeavingPicture(WindowPicture *picture)
{
    if (m_leavingPicture == picture)
        return;
    m_leavingPicture = picture;
    Q_EMIT leavingPictureChanged();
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
    return m_presented && !(m_appearance && m_appearance->reduceMotion()) ? springSettlingTime() : 0;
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
