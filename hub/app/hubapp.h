#pragma once

#include <QObject>
#include <QString>

class QQmlApplicationEngine;

/**
 * @brief The hub's application structure: checks its settings, owns the stores, shows the window.
 */
class HubApp : public QObject
{
    Q_OBJECT
public:
    explicit HubApp(QObject *parent = nullptr);
    ~HubApp() override;

    /// Reads the bundle settings the hub cannot run without; returns the reason they are
    /// unusable, or an empty string.
    [[nodiscard]] static QString checkSettings();

    /// Loads the main window into `engine`; false when it could not be created.
    bool showMainWindow(QQmlApplicationEngine &engine);
};
