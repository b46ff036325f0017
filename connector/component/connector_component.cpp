/*
 * Ties the live link's life to host notifications and turns peers' messages into script runs.
 * `InitConnectorComponent` must come before the start notification, which otherwise finds no
 * component to start. Messages arrive as Qt signals at the slots of `Impl`, which drop them after
 * a stop or when the sender's context is not in `PeerContextMap`; what passes goes to
 * `LoadReceivedFile`. The component, the library handle and the peer map are file-level state
 * shared by these functions without a lock, so they belong to one thread.
 */
#include "connector/component/connector_component.h"

#include "connector/component/connector_component_impl.h"
#include "connector/component/received_file.h"
#include "connector/framework/connector_library.h"
#include "connector/framework/send_to_schema.h"
#include "connector/qt/connector_export.h"
#include "connector/qt/connector_module.h"
#include "connector/qt/connector_system.h"
#include "plugin/core/install_info.h"
#include "plugin/core/plugin_library.h"
#include "plugin/core/qt_text.h"
#include "plugin/core/scene_notifications.h"

#include <maxscript.h>

#include <QCoreApplication>
#include <QMap>

namespace Zel::Max::Connector {
namespace {

namespace Link = Quintaria::Connector;

constexpr int kStartCode = NOTIFY_POST_PROGRESS_LINK_START; // 254
constexpr int kStopCode = NOTIFY_PRE_PROGRESS_LINK_STOP;    // 243
constexpr int kQuitCode = NOTIFY_SYSTEM_SHUTDOWN_LINK;      // 266

std::unique_ptr<Component> theComponent;
// Kept only to free the library after a successful stop.
HMODULE theConnectorLibrary = nullptr;
// Connected peers: the text naming each and its connection context.
QMap<QString, int> PeerContextMap;

// Only a peer that connected may hand files over.
bool IsConnectedPeer(uint context)
{
    // The map is keyed by text, so contexts are found by a scan. They are stored as int and cast
    // back, so 4294967295, kept as -1, still matches.
    for (int peerContext : PeerContextMap) {
        if (static_cast<uint>(peerContext) == context) {
            return true;
        }
    }
    return false;
}

// Stops and deletes the component; frees the library when the stop allows.
void StopAndDeleteComponent(bool unregisterStart)
{
    // Emptying the global first makes a repeated call return at once. The local object is
    // destroyed on leaving the function, after the library may have been freed, so the destructors
    // must not call into it.
    std::unique_ptr<Component> component = std::move(theComponent);
    if (component == nullptr) {
        return;
    }
    // True from the notification handler, since a stop can arrive while the start code is still
    // registered; `ShutdownConnectorComponent` has already removed it.
    if (unregisterStart) {
        UnRegisterNotification(OnConnectorNotification, nullptr, kStartCode);
    }
    if (component->stop() && theConnectorLibrary != nullptr) {
        // Nothing may call into the library once it is gone.
        Link::Framework::bindLibrary(nullptr);
        FreeLibraryIfLoaded(theConnectorLibrary);
        theConnectorLibrary = nullptr;
    }
}

} // namespace

Component::Impl::Impl(HMODULE library)
    : module_(std::make_unique<Link::Qt::ConnectorModule>()),
      export_(std::make_unique<Link::Qt::ConnectorExport>()),
      system_(std::make_unique<Link::Qt::ConnectorSystem>())
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &Impl::onApplicationQuit);
    }
    // Attaching, registering and connecting all come before `init`, so a signal raised from then
    // on finds its slot.
    export_->attach();
    system_->attach();
    module_->registerApplication(export_.get());
    module_->registerApplication(system_.get());
    connect(export_.get(), &Link::Qt::ConnectorExport::recvLoadQntar, this, &Impl::onRecvLoadQntar);
    connect(export_.get(), &Link::Qt::ConnectorExport::recvLoadAsset, this, &Impl::onRecvLoadAsset);
    connect(system_.get(), &Link::Qt::ConnectorSystem::recvConnectionEstablished, this,
            &Impl::onRecvConnectionEstablished);
    connect(system_.get(), &Link::Qt::ConnectorSystem::recvConnectionClosed, this, &Impl::onRecvConnectionClosed);
    module_->init("Autodesk 3ds Max", library);
}

Component::Impl::~Impl()
{
    // Reverse order of construction: the two applications go before the module that was given
    // their pointers. Nothing here stops the link; that is left to `stop`.
    system_.reset();
    export_.reset();
    module_.reset();
}

bool Component::Impl::start()
{
    // Cleared so that a component stopped earlier accepts messages again.
    stopped_ = false;
    if (!module_->openDefaultTcp(&context_)) {
        return false;
    }
    return module_->broadcastTcp();
}

bool Component::Impl::stop()
{
    // Set before the shutdown, so messages delivered while it runs are already dropped. The result
    // is kept in a local because both detaches must follow even when the shutdown reports false.
    stopped_ = true;
    bool stopped = module_->shutdown();
    system_->detach();
    export_->detach();
    return stopped;
}

// The result is ignored and the library stays loaded; a later `StopAndDeleteComponent` calls
// `stop` again, so a second call has to be tolerated.
void Component::Impl::onApplicationQuit() { stop(); }

void Component::Impl::onRecvLoadQntar(uint context, QString message)
{
    if (!stopped_ && IsConnectedPeer(context)) {
        LoadReceivedFile(message);
    }
}

void Component::Impl::onRecvLoadAsset(uint context, QString message)
{
    if (stopped_ || !IsConnectedPeer(context)) {
        return;
    }
    // Here the message is a serialised record, not a bare path as in `onRecvLoadQntar`. Text goes
    // in and the path comes out in the local 8-bit encoding, so the two conversions must stay
    // matched.
    Link::Framework::Details::send_to_schema record;
    record.parse(message.toLocal8Bit().toStdString());
    LoadReceivedFile(QString::fromLocal8Bit(record.path.data(), static_cast<qsizetype>(record.path.size())));
}

void Component::Impl::onRecvConnectionEstablished(uint context, QString message)
{
    // A peer that connects again under the same text replaces its old context, which then stops
    // being accepted.
    PeerContextMap.insert(message, static_cast<int>(context));
}

void Component::Impl::onRecvConnectionClosed(uint, QString message) { PeerContextMap.remove(message); }

Component::Component(HMODULE library) : impl_(std::make_unique<Impl>(library)) {}

// Defined here because destroying `impl_` needs the complete `Impl` type, which the header only
// declares.
Component::~Component() = default;

bool Component::start() { return impl_->start(); }

bool Component::stop() { return impl_->stop(); }

void InitConnectorComponent(HMODULE library)
{
    theConnectorLibrary = library;
    // The new component is fully built before the assignment deletes the previous one.
    theComponent = std::make_unique<Component>(library);
}

void RegisterConnectorNotifications()
{
    RegisterNotification(OnConnectorNotification, nullptr, kStartCode);
    RegisterNotification(OnConnectorNotification, nullptr, kQuitCode);
    RegisterNotification(OnConnectorNotification, nullptr, kStopCode);
}

void OnConnectorNotification(void*, NotifyInfo* info)
{
    if (info == nullptr) {
        return;
    }
    if (info->intcode == kStartCode) {
        // Removed before starting, so one registration starts the link at most once.
        UnRegisterNotification(OnConnectorNotification, nullptr, kStartCode);
        if (theComponent != nullptr) {
            theComponent->start();
        }
    } else if (info->intcode == kStopCode || info->intcode == kQuitCode) {
        // Whichever of the two codes comes first removes both, so the other does not trigger a
        // second stop.
        UnRegisterNotification(OnConnectorNotification, nullptr, kQuitCode);
        UnRegisterNotification(OnConnectorNotification, nullptr, kStopCode);
        StopAndDeleteComponent(true);
    }
}

void ShutdownConnectorComponent()
{
    // All three go first, so no notification can reach the handler during the stop. After an
    // earlier stop the component is already null and the last call does nothing.
    UnRegisterNotification(OnConnectorNotification, nullptr, kStartCode);
    UnRegisterNotification(OnConnectorNotification, nullptr, kQuitCode);
    UnRegisterNotification(OnConnectorNotification, nullptr, kStopCode);
    StopAndDeleteComponent(false);
}

void LoadReceivedFile(const QString& path)
{
    ReceivedFileKind kind = KindOfReceivedFile(path);
    if (kind == ReceivedFileKind::None || !IsLoadableReceivedFile(path)) {
        return;
    }
    // Stays the received path when there is no project folder or the copy fails. An empty
    // destination, in contrast, abandons the load.
    QString fileToLoad = path;
    MaxSDK::Util::Path project = GetProjectFolder();
    if (!project.IsEmpty()) {
        MaxSDK::Util::Path images = project;
        images.Append(MaxSDK::Util::Path(u"\\sceneassets\\images"));
        images.Normalize();
        MakeDirectory(images.GetString());
        QString destination = ImagesFolderDestination(ToQString(images.GetString()), path);
        if (destination.isEmpty()) {
            return;
        }
        // A received file already in the images folder is loaded from there.
        if (IsSameFile(destination, path) || ReplaceWithCopy(path, destination)) {
            fileToLoad = destination;
        }
    }
    // The two parts are joined as they are, so a separator has to come from one of them.
    MSTR scriptPath = InstallRoot() + FromQString(ConnectorScriptFile(kind));
    MSTR script = FromQString(ConnectorScriptText(kind, ToQString(scriptPath), fileToLoad));
    ExecuteMAXScriptScript(script.data(), MAXScript::ScriptSource::Dynamic, FALSE, nullptr, TRUE);
}

} // namespace Zel::Max::Connector
