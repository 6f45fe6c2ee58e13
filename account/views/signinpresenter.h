#pragma once

#include "account/store/accountstore.h"
#include "account/views/noticetone.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

/**
 * @brief The rules of the sign-in view: the e-mail card and the code card, their texts,
 * when their buttons are enabled, and what Return and the buttons do.
 *
 * It also holds the view's own state, the two fields' texts and the focus wish, which live as
 * long as the view: they survive the change between the two cards and go with the view.
 */
class SignInPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    /// Written through `enterCode`, which filters it.
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool showsCodeCard READ showsCodeCard NOTIFY cardChanged)
    Q_PROPERTY(QString product READ product NOTIFY storeChanged)

    Q_PROPERTY(QString emailTitle READ emailTitle NOTIFY storeChanged)
    Q_PROPERTY(QString emailSubtitle READ emailSubtitle NOTIFY storeChanged)
    Q_PROPERTY(QString codeTitle READ codeTitle CONSTANT)
    Q_PROPERTY(QString codeSubtitle READ codeSubtitle NOTIFY stateChanged)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY stateChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY stateChanged)
    Q_PROPERTY(int noticeTone READ noticeTone CONSTANT)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY stateChanged)

    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder CONSTANT)
    Q_PROPERTY(QString codePlaceholder READ codePlaceholder CONSTANT)
    Q_PROPERTY(QString sendTitle READ sendTitle CONSTANT)
    Q_PROPERTY(QString continueTitle READ continueTitle CONSTANT)
    Q_PROPERTY(QString differentEmailTitle READ differentEmailTitle CONSTANT)

public:
    explicit SignInPresenter(QObject *parent = nullptr);

    [[nodiscard]] AccountStore *store() const { return m_store; }
    void setStore(AccountStore *store);

    [[nodiscard]] const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);

    /// In the code-sent phase the code card shows; in every other phase the e-mail card.
    [[nodiscard]] bool showsCodeCard() const;
    [[nodiscard]] QString product() const;

    [[nodiscard]] QString emailTitle() const;
    [[nodiscard]] QString emailSubtitle() const;
    [[nodiscard]] static QString codeTitle() { return QStringLiteral("Check your email"); }
    [[nodiscard]] QString codeSubtitle() const;
    /// A signed-out phase with a message (even an empty one) shows it as a warning.
    [[nodiscard]] bool noticeVisible() const;
    [[nodiscard]] QString noticeText() const;
    [[nodiscard]] static int noticeTone() { return NoticeTone::Warning; }
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;
    /// Off while the store is busy or the field is empty (untrimmed: spaces count).
    [[nodiscard]] bool sendEnabled() const;
    /// Off while the store is busy or the code does not have exactly six characters.
    [[nodiscard]] bool continueEnabled() const;

    [[nodiscard]] static QString emailPlaceholder() { return QStringLiteral("Email address"); }
    [[nodiscard]] static QString codePlaceholder() { return QStringLiteral("6-digit code"); }
    [[nodiscard]] static QString sendTitle() { return QStringLiteral("Send sign-in code"); }
    [[nodiscard]] static QString continueTitle() { return QStringLiteral("Continue"); }
    [[nodiscard]] static QString differentEmailTitle() { return QStringLiteral("Use a different email"); }

    /// The code field's text changed: keeps its filtered form and always hands it back.
    Q_INVOKABLE void enterCode(const QString &text);
    /// Return in the e-mail field or "Send sign-in code": asks for a code for the field's text
    /// as typed, whatever the button's state.
    Q_INVOKABLE void send();
    /// Return in the code field or "Continue": verifies the code as it stands.
    Q_INVOKABLE void verify();
    /// "Use a different email": back to the e-mail card at once, even while busy.
    Q_INVOKABLE void useDifferentEmail();

Q_SIGNALS:
    void storeChanged();
    void emailChanged();
    void codeChanged();
    void focusedChanged();
    void cardChanged();
    /// Anything the texts or the enabled states depend on changed.
    void stateChanged();
    /// The visible card's field should take the keyboard focus.
    void focusRequested();

private:
    void phaseChanged();
    void cardShown();

    QPointer<AccountStore> m_store;
    QList<QMetaObject::Connection> m_connections;
    QString m_email;
    QString m_code;
    bool m_focused = false;
    bool m_showedCodeCard = false;
};
