#include "stand_in_connector.h"

#include "connector/qt/connector_export.h"
#include "connector/qt/connector_module.h"
#include "connector/qt/connector_system.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

namespace {

using namespace Quintaria::Connector;
namespace CQ = Quintaria::Connector::Qt;
using ConnectorTest::ConnectorFixture;
using ConnectorTest::pumpQtUntil;

// Records every signal of one ConnectorExport and one ConnectorSystem as
// "<signal> <context> <message>", and whether each arrived on the main
// thread.
class SignalLog : public QObject {
public:
    void follow(CQ::ConnectorExport& exportApp, CQ::ConnectorSystem& systemApp)
    {
        follow(exportApp, &CQ::ConnectorExport::recvLoadQntar, "loadQntar");
        follow(exportApp, &CQ::ConnectorExport::recvLoadAsset, "loadAsset");
        follow(exportApp, &CQ::ConnectorExport::recvUpdateQntar, "updateQntar");
        follow(systemApp, &CQ::ConnectorSystem::recvConnectionEstablished, "established");
        follow(systemApp, &CQ::ConnectorSystem::recvConnectionClosed, "closed");
        follow(systemApp, &CQ::ConnectorSystem::updateConnectionContext, "context");
    }

    std::vector<QString> lines;
    bool allOnMainThread = true;

private:
    template <typename Sender>
    void follow(Sender& sender, void (Sender::*signal)(uint, QString), const char* name)
    {
        QObject::connect(&sender, signal, this, [this, name](uint context, QString message) {
            lines.push_back(QString("%1 %2 %3").arg(name).arg(context).arg(message));
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
};

class ConnectorQtLayer : public ConnectorFixture {
protected:
    // Attaches both objects, registers them, starts the framework and makes
    // the endpoint visible, in the order the component keeps.
    void start()
    {
        exportApp.attach();
        systemApp.attach();
        ASSERT_TRUE(module.registerApplication(&exportApp));
        ASSERT_TRUE(module.registerApplication(&systemApp));
        ASSERT_TRUE(module.init("name", library().module()));
        std::uint32_t endpoint = 0;
        ASSERT_TRUE(module.openDefaultTcp(&endpoint));
        ASSERT_TRUE(module.broadcastTcp());
        log.follow(exportApp, systemApp);
    }

    void TearDown() override
    {
        module.shutdown();
        systemApp.detach();
        exportApp.detach();
        ConnectorFixture::TearDown();
    }

    CQ::ConnectorModule module;
    CQ::ConnectorExport exportApp;
    CQ::ConnectorSystem systemApp;
    SignalLog log;
};

TEST_F(ConnectorQtLayer, MessagesFromTheLibrarysThreadArriveQueuedOnTheMainThreadInOrder)
{
    start();
    std::vector<QString> expected;
    std::uint32_t peer = library().controls().connectPeer("peer");
    expected.push_back(QString("established %1 peer").arg(peer));
    const std::pair<Framework::MessageType, const char*> kinds[] = {
        {Framework::LoadQntarMessageType, "loadQntar"},
        {Framework::LoadAssetMessageType, "loadAsset"},
        {Framework::UpdateQntarMessageType, "updateQntar"},
        {Framework::ConnectionContextMessageType, "context"},
    };
    for (int i = 0; i < 40; ++i) {
        const auto& [type, name] = kinds[i % 4];
        library().deliver(peer, type, "m" + std::to_string(i));
        expected.push_back(QString("%1 %2 m%3").arg(name).arg(peer).arg(i));
    }
    ASSERT_TRUE(library().controls().disconnectPeer("peer"));
    expected.push_back(QString("closed %1 peer").arg(peer));
    ASSERT_TRUE(library().waitUntilIdle());
    // Nothing reached the receivers before the main thread handled events.
    EXPECT_TRUE(log.lines.empty());
    ASSERT_TRUE(pumpQtUntil([&] { return log.lines.size() >= expected.size(); }));
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(log.allOnMainThread);
}

TEST_F(ConnectorQtLayer, InvalidUtf8StillSignalsWithReplacementCharacters)
{
    start();
    library().deliver(3, Framework::LoadQntarMessageType, "a\xff\xfe" "b\xc3");
    ASSERT_TRUE(library().waitUntilIdle());
    ASSERT_TRUE(pumpQtUntil([&] { return !log.lines.empty(); }));
    EXPECT_EQ(log.lines[0], QString::fromUtf8("loadQntar 3 a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
}

TEST_F(ConnectorQtLayer, ASecondObjectOfAKindOwnsNothingAndCannotRegister)
{
    exportApp.attach();
    CQ::ConnectorExport second;
    second.attach();
    EXPECT_NE(exportApp.application(), nullptr);
    EXPECT_EQ(second.application(), nullptr);
    EXPECT_FALSE(module.registerApplication(&second));
    second.detach(); // not the instance: changes nothing
    EXPECT_NE(exportApp.application(), nullptr);
    EXPECT_TRUE(module.registerApplication(&exportApp));
}

TEST_F(ConnectorQtLayer, MessagesAfterDetachAreDroppedAndDetachTwiceIsHarmless)
{
    start();
    library().controls().failShutdown(true);
    EXPECT_FALSE(module.shutdown()); // the library keeps delivering
    exportApp.detach();
    exportApp.detach();
    EXPECT_EQ(exportApp.application(), nullptr);
    CQ::ConnectorExport::onLoadQntarMessage(1, &Framework::LoadQntarMessageType, "direct");
    library().deliver(1, Framework::LoadQntarMessageType, "late");
    ASSERT_TRUE(library().waitUntilIdle());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines.empty());
    // A new object of the kind can take the instance again.
    CQ::ConnectorExport next;
    next.attach();
    EXPECT_NE(next.application(), nullptr);
}

// A handler still emitting when the main thread detaches holds detach up
// until its emission ends: a receiver connected directly runs inside the
// emission on the library's thread and waits there a while for detach to
// return, which it must not see. (A library that fails to stop keeps its
// thread, so the emission is still under way when detach comes.)
TEST_F(ConnectorQtLayer, DetachWaitsForAnEmissionInProgress)
{
    start();
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool detachReturned = false;
    bool sawDetachReturned = true;
    QObject::connect(
        &exportApp, &CQ::ConnectorExport::recvLoadQntar, &exportApp,
        [&](uint, QString) {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            sawDetachReturned = changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return detachReturned; });
        },
        ::Qt::DirectConnection);
    library().deliver(1, Framework::LoadQntarMessageType, "held");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return inside; }));
    }
    // As the component stops when the library fails to: the framework
    // first, then the objects.
    library().controls().failShutdown(true);
    EXPECT_FALSE(module.shutdown());
    exportApp.detach();
    {
        std::lock_guard lock(mutex);
        detachReturned = true;
        changed.notify_all();
    }
    ASSERT_TRUE(library().waitUntilIdle());
    std::lock_guard lock(mutex);
    EXPECT_FALSE(sawDetachReturned);
}

// Messages keep arriving on the library's thread while the main thread
// stops the link, fails to stop it and deletes the Qt objects: no handler
// may touch an object being deleted (run under ThreadSanitizer too).
TEST_F(ConnectorQtLayer, DeletingObjectsWhileMessagesArriveIsSafe)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        library().controls().reset();
        Framework::Details::resetFrameworkState();
        auto exportObject = std::make_unique<CQ::ConnectorExport>();
        auto systemObject = std::make_unique<CQ::ConnectorSystem>();
        SignalLog receiver;
        receiver.follow(*exportObject, *systemObject);
        exportObject->attach();
        systemObject->attach();
        ASSERT_TRUE(module.registerApplication(exportObject.get()));
        ASSERT_TRUE(module.registerApplication(systemObject.get()));
        ASSERT_TRUE(module.init("name", library().module()));
        std::uint32_t endpoint = 0;
        ASSERT_TRUE(module.openDefaultTcp(&endpoint) && module.broadcastTcp());

        std::atomic<bool> stop {false};
        std::thread peer([&] {
            for (int i = 0; !stop.load(); ++i) {
                library().deliver(5, i % 2 ? Framework::LoadQntarMessageType : Framework::ConnectionClosedMessageType,
                                  "x");
                if (i % 64 == 63) {
                    std::this_thread::yield();
                }
            }
        });
        QCoreApplication::processEvents();
        library().controls().failShutdown(round % 2 == 1);
        module.shutdown();
        systemObject->detach();
        exportObject->detach();
        systemObject.reset();
        exportObject.reset();
        QCoreApplication::processEvents();
        stop = true;
        peer.join();
        ASSERT_TRUE(library().waitUntilIdle());
    }
}

} // namespace
