#pragma once

#include "account/store/accountstore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Appearance;

/**
 * @brief The rules of the account gate: which full-window screen each phase of the account
 * store yields, the texts of the storage and loading cards, and what their controls do.
 *
 * The gate's QML lays these out; the content itself is built only on the content screen.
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
    /// How long a phase change is animated, in milliseconds; 0 when motion is reduced, and
    /// until the gate has been drawn: a change before that is not seen as one.
    Q_PROPERTY(int transitionDuration READ transitionDuration NOTIFY transitionDurationChanged)
    Q_PROPERTY(bool presented READ presented NOTIFY transitionDurationChanged)

public:
    enum class Screen { Storage, Loading, SignIn, Content };
    Q_ENUM(Screen)

    static constexpr int springResponseMs = 500;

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

private:
    QPointer<AccountStore> m_store;
    QPointer<Appearance> m_appearance;
    QMetaObject::Connection m_phaseConnection;
    Screen m_lastScreen = Screen::Loading;
    bool m_presented = false;
};
