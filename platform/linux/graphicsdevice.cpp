#include "platform/linux/graphicsdevice.h"

#include <QDir>
#include <QFileInfo>

bool GraphicsDevice::present(const QString &deviceFolder)
{
    // Every kernel GPU driver, NVIDIA's included when its DRM module is loaded, makes a card node
    // in dri/; the control node covers NVIDIA's driver without that module.
    const QStringList nodes = QDir(deviceFolder + QStringLiteral("/dri"))
                                  .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    return !nodes.isEmpty() || QFileInfo::exists(deviceFolder + QStringLiteral("/nvidiactl"));
}

bool GraphicsDevice::prefersSoftwareRendering(const QProcessEnvironment &environment, const QString &deviceFolder)
{
    // A renderer the user chose is Qt's to honour.
    for (const QString &name : {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QMLSCENE_DEVICE"),
                                QStringLiteral("QSG_RHI_BACKEND")}) {
        if (!environment.value(name).isEmpty())
            return false;
    }
    return !present(deviceFolder);
}
