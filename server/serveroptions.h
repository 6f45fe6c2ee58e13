#pragma once

#include "testswitches.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

/// The server's command line.
struct ServerOptions {
    int port = 0;
    QString makeTlsDir;
    QString certificateFile;
    QString keyFile;
    QString codesFile;
    QString stateFile; ///< empty: accounts, sessions and scripts live in memory only
    qint64 codeLifetimeSeconds = 600;
    QString releasesDir;
    qint64 catalogLifetimeSeconds = 86400;
    QByteArray controlToken;
    int delayMilliseconds = 0;
    QList<std::pair<QByteArray, TestSwitches::Override>> overrides;
    QList<QByteArray> dropMidBody;
    QList<QByteArray> omitContentLength;
    bool logRequests = false;
    QString helpText; ///< set when the user asked for help instead

    /// Parses the arguments (the program name first); the error is a message for the user.
    [[nodiscard]] static std::variant<ServerOptions, QString> parse(const QStringList &arguments);
};
