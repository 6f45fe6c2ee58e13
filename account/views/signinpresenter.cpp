/*
 * Drives the sign-in view from an AccountStore. Store signals come back as stateChanged; when the
 * code-sent phase begins or ends they also raise cardChanged and then cardShown, which resets the
 * visible card's field and asks for focus. The e-mail and code texts live here. send and verify
 * copy the store pointer and the current text into a detached task, so typing after the click does
 * not change the request.
 */
#include "account/views/signinpresenter.h"

#include "account/views/codefilter.h"
#include "account/views/launchsigninaction.h"

SignInPresenter::SignInPresenter(QObject *parent) : QObject(parent)
{
    // sendEnabled and continueEnabled read the two fields, so each edit must refresh the
    // state-bound properties.
    connect(this, &SignInPresenter::emailChanged, this, &SignInPresenter::stateChanged);
    connect(this, &SignInPresenter::codeChanged, this, &SignInPresenter::stateChanged);
}

void SignInPresenter::setStore(AccountStore *store)
{
    if (m_store == store)
        return;
    // Dropping the old store's connections stops its signals from reaching this presenter once it
    // is replaced.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_store = store;
    if (store) {
        m_connections = {
            connect(store, &AccountStore::phaseChanged, this, &SignInPresenter::phaseChanged),
            connect(store, &AccountStore::busyChanged, this, &SignInPresenter::stateChanged),
            connect(store, &AccountStore::errorMessageChanged, this, &SignInPresenter::stateChanged),
        };
    }
    Q_EMIT storeChanged();
    // The card flag comes from the new store before cardShown runs, so the new store's card is the
    // one that gets reset and focused.
    m_showedCodeCard = showsCodeCard();
    Q_EMIT cardChanged();
    Q_EMIT stateChanged();
    cardShown();
}

void SignInPresenter::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void SignInPresenter::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    Q_EMIT focusedChanged();
}

bool SignInPresenter::showsCodeCard() const
{
    return m_store && m_store->phaseKind() == AccountStore::PhaseKind::CodeSent;
}

QString SignInPresenter::product() const
{
    return m_store ? m_store->productIdentifier() : QStringLiteral("hub");
}

QString SignInPresenter::emailTitle() const
{
    const CorvaneProduct product = m_store ? m_store->product() : CorvaneProduct::Hub;
    return QStringLiteral("Sign in to ") + product.displayName();
}

QString SignInPresenter::emailSubtitle() const
{
    const CorvaneProduct product = m_store ? m_store->product() : CorvaneProduct::Hub;
    if (product.isHub())
        return QStringLiteral("Use your Corvane account to install and manage your apps.");
    return QStringLiteral("Use your Corvane account to continue in %1.").arg(product.displayName());
}

QString SignInPresenter::codeSubtitle() const
{
    const QString address = m_store ? m_store->phaseEmail() : QString();
    return QStringLiteral("We sent a 6-digit code to ") + address + QStringLiteral(". It expires in 10 minutes.");
}

bool SignInPresenter::noticeVisible() const
{
    return m_store && m_store->phaseKind() == AccountStore::PhaseKind::SignedOut && m_store->phaseHasMessage();
}

QString SignInPresenter::noticeText() const
{
    return noticeVisible() ? m_store->phaseMessageText() : QString();
}

bool SignInPresenter::hasError() const
{
    return m_store && m_store->errorMessage().has_value();
}

QString SignInPresenter::errorMessage() const
{
    return m_store ? m_store->errorMessageText() : QString();
}

bool SignInPresenter::sendEnabled() const
{
    return m_store && !m_store->busy() && !m_email.isEmpty();
}

bool SignInPresenter::continueEnabled() const
{
    // It counts grapheme clusters, so a code that the filter cut to six numbers in any script
    // turns Continue on.
    return m_store && !m_store->busy() && CodeFilter::characterCount(m_code) == CodeFilter::codeLength;
}

void SignInPresenter::enterCode(const QString &text)
{
    // For example, pasting "12-34 56 7" keeps "123456": the dash and spaces are not numbers, and
    // the "7" comes after six were found.
    m_code = CodeFilter::apply(text);
    // Handed back even when unchanged, so the field drops what the filter dropped.
    Q_EMIT codeChanged();
}

void SignInPresenter::send()
{
    // The action holds a QPointer copy, so a store that is already gone leaves it returning
    // without a request.
    launchSignInAction([store = m_store, email = m_email]() -> QCoro::Task<> {
        if (!store)
            co_return;
        auto step = store->sendCode(email);
        co_await step;
    });
}

void SignInPresenter::verify()
{
    launchSignInAction([store = m_store, code = m_code]() -> QCoro::Task<> {
        if (!store)
            co_return;
        auto step = store->verify(code);
        co_await step;
    });
}

void SignInPresenter::useDifferentEmail()
{
    if (m_store)
        m_store->resetSignIn();
}

void SignInPresenter::phaseChanged()
{
    Q_EMIT stateChanged();
    const bool codeCard = showsCodeCard();
    // Only a move between the two cards resets the fields; other phase changes just refresh the
    // bound state.
    if (codeCard == m_showedCodeCard)
        return;
    m_showedCodeCard = codeCard;
    Q_EMIT cardChanged();
    cardShown();
}

void SignInPresenter::cardShown()
{
    if (!m_store)
        return;
    // The code card always opens with an empty code, and the e-mail card takes the store's current
    // e-mail text.
    if (m_showedCodeCard) {
        m_code.clear();
        Q_EMIT codeChanged();
    } else {
        setEmail(m_store->emailText());
    }
    setFocused(true);
    Q_EMIT focusRequested();
}
