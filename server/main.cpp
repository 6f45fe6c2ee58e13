/*
 * Parses the command line, then prepares the server, binds it and serves until listen returns. The
 * exit status is 2 for bad arguments, 1 when preparing, binding or listening fails, and 0 after
 * help or when listen succeeds.
 */
#include "accountserver.h"
#include "serveroptions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-account-server"));

    auto parsed = ServerOptions::parse(QCoreApplication::arguments());
    if (const QString *error = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "corvane-account-server: %s\n", qPrintable(*error));
        return 2;
    }
    const ServerOptions &options = std::get<ServerOptions>(parsed);
    // A help request prints the text and exits before any server is built.
    if (!options.helpText.isEmpty()) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }

    AccountServer server(options);
    if (const auto error = server.prepare()) {
        std::fprintf(stderr, "corvane-account-server: %s\n", qPrintable(*error));
        return 1;
    }
    const auto port = server.bind();
    if (!port) {
        std::fprintf(stderr, "corvane-account-server: cannot listen on 127.0.0.1 port %d\n", options.port);
        return 1;
    }
    // Tests and scripts read the port from the first line.
    server.print(QString::number(*port));
    return server.listen() ? 0 : 1;
}
