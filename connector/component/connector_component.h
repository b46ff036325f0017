// The live link as the plug-in sees it. Start-up creates the component with
// the connector library's module: it wires the Qt connector layer to its
// slots, registers the two applications and initialises the framework at
// once, but opens and announces the endpoint only on host notification 254.
// It stops on 243 or 266 (and is deleted then), when the host application
// quits (it stays), and at shut-down. A package or preset a connected peer
// hands over is copied into the project's images folder and loaded by a
// script shipped beside the plug-in. Everything runs on the main thread.
#pragma once

#include <notify.h>
#include <windows.h>

#include <QObject>
#include <QString>

#include <memory>

namespace Zel::Max::Connector {

class Component : public QObject {
    Q_OBJECT
public:
    class Impl;

    explicit Component(HMODULE library);
    ~Component() override;

    // Opens the default TCP endpoint and announces it.
    bool start();
    // Shuts the framework down and detaches the Qt objects; true when the
    // library may be freed.
    bool stop();

private:
    std::unique_ptr<Impl> impl_;
};

// Keeps the library handle (null or not) and makes the one component,
// deleting any made before.
void InitConnectorComponent(HMODULE library);
// 254 starts the link, 266 and 243 stop it.
void RegisterConnectorNotifications();
void OnConnectorNotification(void* param, NotifyInfo* info);
// Unregisters the three notifications; stops, frees the library when the
// stop allows it, and deletes the component when there is one.
void ShutdownConnectorComponent();
// The hand-over of one received file.
void LoadReceivedFile(const QString& path);

} // namespace Zel::Max::Connector
