// Writes the hub's icon into a hicolor theme folder: corvane-make-icons <hicolor folder>.
#include "kit/hubicon.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: corvane-make-icons HICOLOR-FOLDER\n", stderr);
        return 2;
    }
    // Painting needs no display.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication application(argc, argv);
    if (const QString error = HubIcon::writeTheme(QString::fromLocal8Bit(argv[1])); !error.isEmpty()) {
        std::fprintf(stderr, "corvane-make-icons: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
