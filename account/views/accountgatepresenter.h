#pragma once

#include "account/store/accountstore.h"
#include "account/views/windowpicture.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Appearance;
class QVariantAnimation;

/**
 * @brief The rules of the account gate: which full-window screen each phase of the account
 * store yields, the texts of the storage and loading cards, what their controls do, and how a
 * change of phase moves.
 *
 * The gate's QML lays these out; the content itself is built only on the content screen. A
 * change of phase, in case or payload, is a crossfade timed by a spring: the gate takes a
 * picture of what it shows, puts the new screen in place beneath it, and fades the picture out
 * along the spring, so the old screen gives way to the new one without the window's own
 * background ever showing between them.
 */
class AccountGatePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString product READ product NOTIFY storeChanged)
    Q_PROPERTY(QString storageTitle READ storageTitle CONSTANT)
    /// The storage-unavailable phase's message.
    Q_PROPERTY(QString storageSubtitle READ storageSubtitle NOTIFY phaseChanged)
    Q_PROPERTY(QString storageButtonTitle READ storageButtonTitle CONSTANT)
    Q_PROPERTY(QString loadingTitle READ loadingTitle CONSTANT)
    Q_PROPERTY(QString loadingSubtitle READ loadingSubtitle CONSTANT)
    /// How long a phase change moves, in milliseconds: the spring's settling time; 0 when
    /// motion is reduced, and until the gate has been drawn: a change before that is not seen as one.
    Q_PROPERTY(int transitionDuration READ transitionDuration NOTIFY transitionDurationChanged)
    Q_PROPERTY(bool presented READ presented NOTIFY transitionDurationChanged)
    /// Whether the picture of the previous screen is still giving way to the current one.
    Q_PROPERTY(bool transitioning READ transitioning NOTIFY transitionChanged)
    /// The opacity of the picture of the previous screen, drawn over the current one: 1 when the
    /// change begins, falling to 0 along the spring (so the new screen fades in as much), 0 between changes.
    Q_PROPERTY(double leavingOpacity READ leavingOpacity NOTIFY leavingOpacityChanged)
    /// Written by the view: whether the current screen has anything to show yet (content that
    /// is still loading has not). The change waits, the picture whole, until it has.
    Q_PROPERTY(bool incomingReady READ incomingReady WRITE setIncomingReady NOTIFY incomingReadyChanged)
    /// Where the view draws the picture of the previous screen. Without one (no view) the
    /// changes are timed all the same.
    Q_PROPERTY(WindowPicture *leavingPicture READ leavingPicture WRITE setLeavingPicture NOTIFY leavingPictureChanged)

public:
    enum class Screen { Storage, Loading, SignIn, Content };
    Q_ENUM(Screen)

    /// The spring that times every change of phase: its response in seconds (the period it
    /// would swing with no damping) and its damping fraction (1 would never overshoot).
    static constexpr double springResponse = 0.5;
    static constexpr double springDampingFraction = 0.85;
    /// How far the spring, at rest at 0 and let go towards 1, has come after `seconds`.
    [[nodiscard]] static double springProgress(double seconds);
    /// When the spring stays within a thousandth of its end, in milliseconds.
    [[nodiscard]] static int springSettlingTime();

    /// Follows `appearance` for reduced motion; the process's appearance when none.
    explicit AccountGatePresenter(QObject *parent = nullptr);
    AccountGatePresenter(Appearance *appearance, QObject *parent);

    [[nodiscard]] static Screen screenFor(AccountStore::PhaseKind phase);

    [[nodiscard]] AccountStore *store() const { return m_store; }
    void setStore(AccountStore *store);
    [[nodiscard]] Screen screen() const;
    [[nodiscard]] QString product() const;
    [[nodiscard]] static QString storageTitle() { return QStringLiteral("Allow access to your account"); }
    [[nodiscard]] QString storageSubtitle() const;
    [[nodiscard]] static QString storageButtonTitle() { return QStringLiteral("Continue to Keyring"); }
    [[nodiscard]] static QString loadingTitle() { return QStringLiteral("Opening your Corvane account"); }
    [[nodiscard]] static QString loadingSubtitle() { return QStringLiteral("Checking secure storage on this computer."); }
    [[nodiscard]] int transitionDuration() const;
    [[nodiscard]] bool presented() const { return m_presented; }
    [[nodiscard]] bool transitioning() const { return m_transitioning; }
    [[nodiscard]] double leavingOpacity() const;
    [[nodiscard]] bool incomingReady() const { return m_incomingReady; }
    void setIncomingReady(bool ready);
    [[nodiscard]] WindowPicture *leavingPicture() const { return m_leavingPicture; }
    void setLeavingPicture(WindowPicture *picture);
    /// The running change's clock, which whoever needs to hold a change at one point (a test)
    /// may pause and set.
    [[nodiscard]] QVariantAnimation *transition() const { return m_transition; }

    /// The gate was put on screen: the store starts (without interaction) once the event
    /// loop comes round; this returns at once.
    Q_INVOKABLE void shown();
    /// "Continue to Keyring": starts the store with interaction allowed, right away.
    Q_INVOKABLE void continueToKeychain();
    /// A frame showing the gate is on screen.
    Q_INVOKABLE void framePresented();

Q_SIGNALS:
    void storeChanged();
    void screenChanged();
    /// Every change of the store's phase, in case or payload.
    void phaseChanged();
    void transitionDurationChanged();
    void transitionChanged();
    void leavingOpacityChanged();
    void incomingReadyChanged();
    void leavingPictureChanged();

private:
    void storePhaseChanged();
    void beginTransition();
    void setProgress(double progress);
    void endTransition();

    QPointer<AccountStore> m_store;
    QPointer<Appearance> m_appearance;
    QMetaObject::Connection m_phaseConnection;
    Screen m_lastScreen = Screen::Loading;
    bool m_presented = false;
    QVariantAnimation *m_transition = nullptr;
    bool m_transitioning = false;
    double m_progress = 1;
    bool m_incomingReady = true;
    QPointer<WindowPicture> m_leavingPicture;
};
