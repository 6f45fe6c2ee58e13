/*
 * Holds back Qt's messages while the application is built and, on a fatal one, prints a single
 * line saying why no display opened and exits with status 1. The constructor works out the reason
 * from -platform, -display and the environment, so it is ready before any fatal message. The
 * destructor restores the previous handler and replays the kept messages in order.
 */
#include "hub/app/displayguard.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <cstdio>
#include <cstdlib>

namespace {

// What Qt said while the application was being built, to be passed on when it succeeds.
struct HeldMessage {
    QtMsgType type;
    // The context's strings are copied because the messages are replayed after the handler has
    // returned.
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

struct Held {
    QMutex lock;
    QtMessageHandler previous = nullptr;
    QByteArray line;
    QList<HeldMessage> messages;
};

Held *held = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // Only the platform plugin ends the application's construction this way; Qt would abort next.
        std::fputs(held->line.constData(), stderr);
        std::fflush(stderr);
        // _Exit ends the process at once, without the atexit handlers or stream flushing that exit
        // would run.
        std::_Exit(1);
    }
    QMutexLocker locker(&held->lock);
    held->messages.append({type, QByteArray(context.file), context.line, QByteArray(context.function),
                           QByteArray(context.category), text});
}

// The value of a Qt option given on the command line (`-name value` or `--name value`).
QString optionValue(const QStringList &arguments, QLatin1StringView name)
{
    // index + 1 requires a value after the name, so a trailing -platform with nothing after it is
    // ignored.
    for (qsizetype index = 0; index + 1 < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        if (argument == QLatin1Char('-') + name || argument == QLatin1String("--") + name)
            return arguments.at(index + 1);
    }
    return {};
}

// Whether a platform request (such as "wayland;xcb" or "xcb:option") names a display server's plugin.
bool namesADisplayServer(const QString &platforms)
{
    // For "wayland;xcb" the entries are wayland and xcb; for "xcb:option" only the part before the
    // colon, xcb, is compared, and startsWith also accepts names such as wayland-egl.
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland")))
            return true;
    }
    return false;
}

} // namespace

DisplayGuard::DisplayGuard(const QProcessEnvironment &environment, const QStringList &arguments)
{
    held = new Held;
    held->line = QStringLiteral("corvane-hub: cannot open a display (%1)\n").arg(reason(environment, arguments)).toLocal8Bit();
    held->previous = qInstallMessageHandler(holdMessage);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(held->previous);
    // The list is copied out under the lock before held is deleted, and replayed after the
    // previous handler is back, so replaying goes through that handler and not holdMessage.
    const QList<HeldMessage> messages = [] {
        QMutexLocker locker(&held->lock);
        return held->messages;
    }();
    delete held;
    held = nullptr;
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(), message.line,
                                         message.function.isNull() ? nullptr : message.function.constData(),
                                         message.category.isNull() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

QString DisplayGuard::reason(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QString platform = optionValue(arguments, QLatin1StringView("platform"));
    if (platform.isEmpty())
        platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // A platform other than xcb or Wayland, such as offscreen, is named in the reason, since the
    // display variables say nothing about it.
    if (!platform.isEmpty() && !namesADisplayServer(platform))
        return QStringLiteral("Qt's platform \"%1\" could not be started").arg(platform);

    QStringList displays;
    // Qt tries Wayland first where both are named.
    if (const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY")); !wayland.isEmpty())
        displays.append(QStringLiteral("WAYLAND_DISPLAY=") + wayland);
    QString x11 = optionValue(arguments, QLatin1StringView("display"));
    if (x11.isEmpty())
        x11 = environment.value(QStringLiteral("DISPLAY"));
    if (!x11.isEmpty())
        displays.append(QStringLiteral("DISPLAY=") + x11);
    // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 the reason reads "neither
    // WAYLAND_DISPLAY=wayland-0 nor DISPLAY=:0 can be reached".
    switch (displays.size()) {
    case 0:
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    case 1:
        return QStringLiteral("%1 cannot be reached").arg(displays.constFirst());
    default:
        return QStringLiteral("neither %1 nor %2 can be reached").arg(displays.at(0), displays.at(1));
    }
}
