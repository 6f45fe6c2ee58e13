#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

/**
 * @brief What the settings screen needs of the signed-in account: whether the account store is
 * busy, its e-mail address, and the two ways of signing out.
 *
 * The account store is plugged in through a small adapter deriving from this class, so the
 * screen does not depend on the account library's types. Implementations emit the change
 * signals whenever the values they return change.
 */
class AccountActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account is handed to the views by the application.")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// The e-mail address; empty when there is none.
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)

public:
    using QObject::QObject;

    [[nodiscard]] virtual bool busy() const = 0;
    [[nodiscard]] virtual std::optional<QString> email() const = 0;
    /// Ends this device's session.
    virtual QCoro::Task<> signOut() = 0;
    /// Ends the sessions of every device.
    virtual QCoro::Task<> signOutEverywhere() = 0;

    [[nodiscard]] QString emailText() const { return email().value_or(QString()); }

Q_SIGNALS:
    void busyChanged();
    void emailChanged();
};
