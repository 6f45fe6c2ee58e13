#include "platform/linux/backgroundportal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QRandomGenerator>
#include <QVariantMap>

#include <QCoroDBusPendingCall>
#include <QCoroSignal>

#include <chrono>
#include <memory>
#include <optional>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The desktop may ask the user; a question left this long counts as refused.
constexpr std::chrono::minutes answerTimeout{10};

// Keeps the request's Response, which may arrive before the call's own reply is handled.
class ResponseListener : public QObject
{
    Q_OBJECT
public:
    std::optional<BackgroundPortal::Answer> answer;

public Q_SLOTS:
    void response(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (answer || arguments.size() != 2)
            return;
        // Response code 0 is success; the results say what was granted.
        const bool allowed = arguments[0].toUInt() == 0
            && qdbus_cast<QVariantMap>(arguments[1]).value(QStringLiteral("background")).toBool();
        answer = allowed ? BackgroundPortal::Answer::Allowed : BackgroundPortal::Answer::Refused;
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

bool listen(QDBusConnection &bus, const QString &requestPath, ResponseListener *listener)
{
    return bus.connect(service, requestPath, requestInterface, QStringLiteral("Response"), listener,
                       SLOT(response(QDBusMessage)));
}

} // namespace

namespace BackgroundPortal {

QCoro::Task<Answer> request(QString reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Answer::Unavailable;

    // The request object's path follows from our bus name and a token of ours, so we can
    // listen for its Response before asking and miss nothing.
    const QString token = QStringLiteral("corvane%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expectedPath = path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    const auto listener = std::make_unique<ResponseListener>();
    listen(bus, expectedPath, listener.get());

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.portal.Background"),
                                                       QStringLiteral("RequestBackground"));
    call << QString() // no parent window
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("reason"), reason},
                        {QStringLiteral("autostart"), false}};
    const QDBusPendingCall pending = bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return Answer::Unavailable;

    // Portals older than the token convention answer on a path of their own choosing.
    const QString requestPath = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (requestPath != expectedPath) {
        bus.disconnect(service, expectedPath, requestInterface, QStringLiteral("Response"), listener.get(),
                       SLOT(response(QDBusMessage)));
        listen(bus, requestPath, listener.get());
    }
    if (!listener->answer)
        co_await qCoro(listener.get(), &ResponseListener::answered, answerTimeout);
    const Answer answer = listener->answer.value_or(Answer::Refused);
    bus.disconnect(service, requestPath, requestInterface, QStringLiteral("Response"), listener.get(),
                   SLOT(response(QDBusMessage)));
    co_return answer;
}

}

#include "backgroundportal.moc"
