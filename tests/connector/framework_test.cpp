#include "stand_in_connector.h"

#include "connector/framework/export.h"
#include "connector/framework/system.h"

#include <mutex>

namespace {

using namespace Quintaria::Connector::Framework;
using ConnectorTest::ConnectorFixture;

// What the handlers below saw, in order, on whichever thread called them.
std::mutex seenMutex;
std::vector<std::string> seen;

void record(const std::string& line)
{
    std::lock_guard lock(seenMutex);
    seen.push_back(line);
}

// Returns a copy made under the lock, so a test can compare it while a late handler may still
// append.
std::vector<std::string> seenLines()
{
    std::lock_guard lock(seenMutex);
    return seen;
}

// Writes the type's text form as well, which shows that the trampoline hands on the type it was
// given; the second handler leaves it out.
void firstHandler(std::uint32_t context, const MessageType* type, const char* text)
{
    record("first " + std::to_string(context) + " " + type->text() + " " + text);
}
void secondHandler(std::uint32_t context, const MessageType*, const char* text)
{
    record("second " + std::to_string(context) + " " + text);
}

// Notes how many messages the library had been asked to write when the
// connection-established handler ran.
void establishedHandler(std::uint32_t context, const MessageType*, const char* text)
{
    // The text is the peer's name. A count of 1 means the schema reply had already been handed to
    // the library when this handler ran.
    record("established " + std::to_string(context) + " " + text + " after " +
           std::to_string(ConnectorTest::StandInConnectorLibrary::get().controls().sentCount()) + " sent");
}

// An application of its own kind, with one entry.
class OneEntryApplication : public Application {
public:
    explicit OneEntryApplication(MessageType type, MessageHandlerList handlers) : type_(type), handlers_(handlers) {}
    // The entry goes in before the base class does its own start-up, so entries_ is already filled
    // when that runs.
    void onInitialize() override
    {
        entries_.push_back({type_, handlers_});
        Application::onInitialize();
    }
    std::vector<MessageType> features() const override { return {type_}; }

private:
    MessageType type_;
    MessageHandlerList handlers_;
};

class ConnectorFramework : public ConnectorFixture {
protected:
    // The list is a namespace-scope variable and outlives a test; without the clearing, lines of
    // an earlier test would show up in the next comparison.
    void SetUp() override
    {
        ConnectorFixture::SetUp();
        std::lock_guard lock(seenMutex);
        seen.clear();
    }
};

TEST_F(ConnectorFramework, StateMachineWithTheLibrarysAnswers)
{
    Export exportApp;
    System systemApp;
    EXPECT_FALSE(shutdown()); // before init
    EXPECT_FALSE(registerApplication(nullptr));
    EXPECT_TRUE(registerApplication(&exportApp));
    // The same object is refused a second time, while another application is still accepted after
    // it.
    EXPECT_FALSE(registerApplication(&exportApp));
    EXPECT_TRUE(registerApplication(&systemApp));
    EXPECT_EQ(state(), ConnectorState::Idle);

    ASSERT_TRUE(init("Display", "id-name"));
    EXPECT_EQ(state(), ConnectorState::Running);
    EXPECT_FALSE(init("Again")); // the library keeps running
    OneEntryApplication late(LoadQntarMessageType, {});
    EXPECT_FALSE(registerApplication(&late));
    // Init has filled the application's entries; the shutdown below empties them again and takes
    // their handlers out of the registry.
    EXPECT_EQ(exportApp.entries().size(), 3u);

    ASSERT_TRUE(shutdown());
    EXPECT_EQ(state(), ConnectorState::Idle);
    EXPECT_TRUE(exportApp.entries().empty());
    EXPECT_TRUE(findMessageHandlers(ConnectionEstablishedMessageType).empty());
    EXPECT_FALSE(shutdown());
    // The calls refused above leave no trace here: neither the early and repeated shutdowns nor
    // the second init reached the library. Of the two names given to init, the library gets the
    // id.
    EXPECT_EQ(library().log(), (std::vector<std::string> {"init id-name", "add_trampoline", "shutdown"}));
    // A successful shutdown forgot the applications: they register again.
    EXPECT_TRUE(registerApplication(&exportApp));
}

TEST_F(ConnectorFramework, FailedLibraryInitOrShutdownKeepsTheStateForGood)
{
    Export exportApp;
    ASSERT_TRUE(registerApplication(&exportApp));
    library().controls().failInit(true);
    EXPECT_FALSE(init("name"));
    EXPECT_EQ(state(), ConnectorState::Initializing);
    library().controls().failInit(false);
    // The library would start now, but the framework refuses on its own account, being still in
    // Initializing: the log below holds just the one failed attempt.
    EXPECT_FALSE(init("name"));
    EXPECT_FALSE(shutdown());
    EXPECT_FALSE(registerApplication(&exportApp));
    EXPECT_EQ(library().log(), (std::vector<std::string> {"init name failed"}));

    // Neither init nor shutdown leads out of Initializing, so the second half of the test needs
    // the state put back by hand, and the library's controls with it.
    Details::resetFrameworkState();
    library().controls().reset();
    ASSERT_TRUE(init("name"));
    library().controls().failShutdown(true);
    EXPECT_FALSE(shutdown());
    EXPECT_EQ(state(), ConnectorState::ShuttingDown);
    // As with init, a library that has recovered changes nothing: in ShuttingDown both calls are
    // refused.
    library().controls().failShutdown(false);
    EXPECT_FALSE(shutdown());
    EXPECT_FALSE(init("name"));
}

TEST_F(ConnectorFramework, OpenAndBroadcastAnswerAsTheLibrary)
{
    std::uint32_t context = 0;
    EXPECT_FALSE(openDefaultTcp(&context)); // the library is not started
    ASSERT_TRUE(init("name"));
    library().controls().failOpen(true);
    EXPECT_FALSE(openDefaultTcp(&context));
    library().controls().failOpen(false);
    EXPECT_TRUE(openDefaultTcp(&context));
    EXPECT_NE(context, 0u);
    library().controls().failBroadcast(true);
    EXPECT_FALSE(broadcastTcp());
    EXPECT_EQ(library().controls().connectPeer("peer"), 0u); // not visible yet
    library().controls().failBroadcast(false);
    // A failed broadcast leaves the endpoint open, so the broadcast can be repeated without
    // opening again.
    EXPECT_TRUE(broadcastTcp());
    EXPECT_NE(library().controls().connectPeer("peer"), 0u);
}

TEST_F(ConnectorFramework, WithoutALibraryEveryCallFailsAndInitStaysInitializing)
{
    bindLibrary(nullptr);
    std::uint32_t context = 0;
    EXPECT_FALSE(init("name"));
    EXPECT_EQ(state(), ConnectorState::Initializing);
    EXPECT_FALSE(openDefaultTcp(&context));
    EXPECT_FALSE(broadcastTcp());
    EXPECT_FALSE(shutdown());
    // The names are kept although init failed, and the one-argument init uses its name for both.
    // With no application registered the features are null, not an empty list, and without a
    // library the version is empty.
    EXPECT_EQ(makeConnectionSchema(),
              R"({"available_features":null,"connector_version":"","display_name":"name","id_name":"name"})");
}

TEST_F(ConnectorFramework, SchemaReplyNamesTheFiveFeaturesInRegistrationOrder)
{
    Export exportApp;
    System systemApp;
    ASSERT_TRUE(registerApplication(&exportApp));
    ASSERT_TRUE(registerApplication(&systemApp));
    ASSERT_TRUE(init("Autodesk 3ds Max"));
    std::uint32_t endpoint = 0;
    ASSERT_TRUE(openDefaultTcp(&endpoint));
    ASSERT_TRUE(broadcastTcp());
    std::uint32_t peer = library().controls().connectPeer("Peer App");
    ASSERT_TRUE(library().waitUntilIdle());

    std::vector<ConnectorTest::Sent> sent = library().sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].context, peer);
    EXPECT_EQ(sent[0].type, ConnectionContextMessageType);
    // The first three features come from the export application and the last two from the system
    // one. The type of the reply itself is not among them.
    EXPECT_EQ(sent[0].text, "{\"available_features\":[\"72538d04-276f4254-a45bd365-4f705477\","
                            "\"1643e0bf-73444314-9cbf6107-e30e5ed7\",\"91e3dfbc-80b84b1a-92d563ec-9ac641a\","
                            "\"2572bc5-2d84450a-9e01d22c-66b1abb1\",\"4705ddf-16d44489-af6c6e3a-93f1959d\"],"
                            "\"connector_version\":\"2.3.1-standin\",\"display_name\":\"Autodesk 3ds Max\","
                            "\"id_name\":\"Autodesk 3ds Max\"}");
}

TEST_F(ConnectorFramework, TrampolineCallsHandlersInOrderSkippingNullAndReachesNothingForUnknownTypes)
{
    System systemApp;
    systemApp.connectionEstablishedHandler = &establishedHandler;
    // The null stands in the middle, so the line of the second handler proves that the trampoline
    // goes on after it instead of stopping.
    OneEntryApplication app(LoadQntarMessageType, {&firstHandler, nullptr, &secondHandler});
    ASSERT_TRUE(registerApplication(&app));
    ASSERT_TRUE(registerApplication(&systemApp));
    ASSERT_TRUE(init("name"));
    std::uint32_t endpoint = 0;
    ASSERT_TRUE(openDefaultTcp(&endpoint) && broadcastTcp());

    // No peer has connected yet: the trampoline passes the context number on as it comes.
    library().deliver(7, LoadQntarMessageType, "a.qntar");
    library().deliver(7, LoadAssetMessageType, "{}"); // no entry
    library().deliver(8, MessageType {1, 2, 3, 4}, "unknown");
    std::uint32_t peer = library().controls().connectPeer("p");
    ASSERT_TRUE(library().waitUntilIdle());
    EXPECT_EQ(seenLines(), (std::vector<std::string> {"first 7 72538d04-276f4254-a45bd365-4f705477 a.qntar",
                                                      "second 7 a.qntar",
                                                      "established " + std::to_string(peer) + " p after 1 sent"}));
}

TEST_F(ConnectorFramework, RegistryKeepsTheFirstListOfAType)
{
    EXPECT_TRUE(registerMessageHandlers(LoadQntarMessageType, {&firstHandler}));
    // Two handlers against one: had the refused list replaced the first or been added to it, the
    // lookup below would show it.
    EXPECT_FALSE(registerMessageHandlers(LoadQntarMessageType, {&secondHandler, &secondHandler}));
    EXPECT_EQ(findMessageHandlers(LoadQntarMessageType), MessageHandlerList {&firstHandler});
    EXPECT_TRUE(findMessageHandlers(LoadAssetMessageType).empty());
    EXPECT_TRUE(unregisterMessageHandlers(LoadQntarMessageType));
    EXPECT_FALSE(unregisterMessageHandlers(LoadQntarMessageType));
    // Called directly, with no library involved: a type without handlers is dropped quietly.
    messageTrampoline(1, &LoadQntarMessageType, "x");
    EXPECT_TRUE(seenLines().empty());
}

} // namespace
