#pragma once

#include <QProcessEnvironment>
#include <QString>

/**
 * @brief Whether the window has a graphics processor to draw with.
 *
 * Without one, OpenGL on Linux is Mesa's software emulation: it loads LLVM and compiles every
 * shader on the processor, which makes a window's first frame slow and costs tens of MiB. Qt
 * Quick's own software renderer draws this hub's flat scene (no shader effects, no layers)
 * faster and in far less memory there.
 */
class GraphicsDevice
{
public:
    /**
     * @brief True where Qt Quick should draw with its software renderer: the environment names
     * no renderer of its own choosing and `deviceFolder` holds no GPU device node (a DRM card or
     * render node, or the proprietary NVIDIA driver's control node).
     */
    [[nodiscard]] static bool prefersSoftwareRendering(const QProcessEnvironment &environment,
                                                      const QString &deviceFolder = QStringLiteral("/dev"));

    /// Whether `deviceFolder` holds a GPU device node.
    [[nodiscard]] static bool present(const QString &deviceFolder = QStringLiteral("/dev"));
};
