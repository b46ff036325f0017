// A Qt object that owns one framework application while it is attached and
// turns the messages its handlers receive (on the connector library's
// thread) into Qt signals, which reach receivers in the main thread queued,
// in arrival order. At most one object of each kind is attached at a time;
// the static handlers find it through the kind's instance pointer.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

namespace Quintaria::Connector::Framework {
class Application;
struct MessageType;
} // namespace Quintaria::Connector::Framework

namespace Quintaria::Connector::Qt {

class ConnectorApplication : public QObject {
    Q_OBJECT
public:
    ConnectorApplication();
    ~ConnectorApplication() override;

    // Becomes the kind's instance when there is none, then owns a new
    // framework application with the kind's static handlers filled in.
    virtual void attach() = 0;
    // When this object is the instance: deletes the owned application and
    // gives the instance up. On return no handler emits on this object any
    // more, and later messages are dropped.
    virtual void detach() = 0;

    // The owned framework application; null while not attached.
    Framework::Application* application() const { return application_.get(); }

protected:
    std::unique_ptr<Framework::Application> application_;
};

} // namespace Quintaria::Connector::Qt
