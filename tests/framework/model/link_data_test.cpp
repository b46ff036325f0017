// Link data pushed into a real link session: assembly bytes as one memory
// source, and two graphs stacked with their connections wired under the
// uids the linker finally gave them.
#include "framework/model/link_data.h"
#include "framework/model/link_data_stacking.h"
#include "framework/model/package_desc.h"
#include "linker/linker.h"
#include "tests/framework/model/map_uid_bindings.h"
#include "tests/kit/assembly_writer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Details {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One linker session whose uid collisions go to the relink context in its
// user data, as the renderer routes them.
class Session {
public:
    Session()
    {
        EXPECT_EQ(linkerSetupCreate(&setup_, 0x10003, 0), LinkResult::kOk);
        linkerSetupSetCallback(setup_, LINKER_CB_UID_COLLISION, &onCollision);
        EXPECT_EQ(linkSessionCreate(&session_, setup_), LinkResult::kOk);
        linkSessionSetUserData(session_, &context);
        context.session = session_;
    }
    ~Session()
    {
        linkSessionDestroy(session_);
        linkerSetupDestroy(setup_);
    }

    LinkSession* session() const { return session_; }

    Testing::MapUidBindings bindings;
    RelinkContext context{nullptr, &bindings, 7};

private:
    static bool onCollision(LinkSession* session, std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
    {
        void* userData = nullptr;
        linkSessionGetUserData(session, &userData);
        static_cast<RelinkContext*>(userData)->renameUid(kind, oldUid, newUid);
        renames().push_back({kind, oldUid, newUid});
        return true;
    }

public:
    struct Rename {
        std::uint32_t kind, oldUid, newUid;
    };
    static std::vector<Rename>& renames()
    {
        static std::vector<Rename> list;
        return list;
    }

private:
    LinkerSetup* setup_ = nullptr;
    LinkSession* session_ = nullptr;
};

// A package holding one assembly and a description of its graph.
std::unique_ptr<PackageDesc> package(const Bytes& assembly)
{
    static constexpr const char* kText = "<qntdescription asmuid=\"1\"><graphs><graph>"
                                         "<outputs><output uid=\"1\"/></outputs></graph></graphs></qntdescription>";
    return std::make_unique<PackageDesc>(assembly.data(), assembly.size(), kText, PixelFormatPolicy{});
}

TEST(LinkData, AssemblyBytesAreHeldAndPushed)
{
    const Bytes assembly = TestKit::simpleGraph({10}, {30});
    LinkDataAssembly copied(assembly.data(), assembly.size());
    ASSERT_NE(copied.assemblyBytes(), nullptr);
    EXPECT_EQ(*copied.assemblyBytes(), Text(assembly.begin(), assembly.end()));

    Session session;
    EXPECT_TRUE(copied.pushTo(session.context));
    // Pushed: the graph's input can now be fixed in the session.
    EXPECT_EQ(linkSessionFixInput(session.session(), 30, nullptr), LinkResult::kOk);

    // No bytes: an empty memory block, which the assembly reader rejects.
    LinkDataAssembly empty(nullptr, 0);
    EXPECT_TRUE(empty.assemblyBytes()->empty());
    EXPECT_TRUE(LinkDataAssembly(nullptr, 16).assemblyBytes()->empty());
    EXPECT_FALSE(empty.pushTo(session.context));
}

TEST(LinkData, StackingWithoutFirstLinkDataPushesNothing)
{
    PackageGraphDesc orphan; // no package, so no link data
    auto second = package(TestKit::simpleGraph({40}, {20}, 2));
    LinkDataStacking stacking(orphan, second->graphDescs()[0], {{10, 20}});
    EXPECT_EQ(stacking.assemblyBytes(), nullptr);
    EXPECT_EQ(stacking.second(), second->linkData());

    Session session;
    EXPECT_FALSE(stacking.pushTo(session.context));
    EXPECT_TRUE(session.context.scopes.empty());
    // Nothing reached the session.
    EXPECT_EQ(linkSessionFixInput(session.session(), 20, nullptr), LinkResult::kRequestRefused);
}

TEST(LinkData, StackingWiresConnectionsAfterBothGraphs)
{
    auto first = package(TestKit::simpleGraph({10, 11}, {31}, 1));
    auto second = package(TestKit::simpleGraph({40}, {20, 21}, 2));
    LinkDataStacking stacking(first->graphDescs()[0], second->graphDescs()[0], {{10, 20}, {11, 21}});

    Session session;
    ASSERT_TRUE(stacking.pushTo(session.context));
    EXPECT_TRUE(session.context.scopes.empty());
    // Both inputs are wired: wiring them again is refused as already bound.
    EXPECT_EQ(linkSessionWire(session.session(), 20, 10), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session.session(), 21, 11), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session.session(), 31, 40), LinkResult::kWireCycle);
}

TEST(LinkData, StackingFollowsRenamedOutputsOfTheFirstGraph)
{
    // Another graph already holds output uid 10, so the first stacked graph's
    // output 10 is renamed when it is added.
    auto earlier = package(TestKit::simpleGraph({10}, {30}, 3));
    auto first = package(TestKit::simpleGraph({10, 11}, {31}, 1));
    auto second = package(TestKit::simpleGraph({40}, {20, 21}, 2));
    LinkDataStacking stacking(first->graphDescs()[0], second->graphDescs()[0], {{10, 20}, {11, 21}});

    Session session;
    Session::renames().clear();
    ASSERT_TRUE(earlier->linkData()->pushTo(session.context));
    ASSERT_TRUE(stacking.pushTo(session.context));
    // The first output takes a fresh uid; the linker may move others aside
    // for it, and the scope follows every one of them by its original uid.
    ASSERT_FALSE(Session::renames().empty());
    const Session::Rename rename = Session::renames()[0];
    EXPECT_EQ(rename.kind, 0u);
    EXPECT_EQ(rename.oldUid, 10u);

    EXPECT_EQ(linkSessionWire(session.session(), 20, rename.newUid), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session.session(), 21, 11), LinkResult::kInputBound);
    // Input 20 reads the first stacked graph, not the earlier one: the earlier
    // graph may still read the second graph without closing a cycle.
    EXPECT_EQ(linkSessionWire(session.session(), 30, 40), LinkResult::kOk);
}

TEST(LinkData, StackingFollowsRenamedInputsOfTheSecondGraph)
{
    // Another graph already holds input uid 20, so the second stacked graph's
    // input 20 is renamed when it is added; the wire must reach the renamed
    // input, and the earlier graph's input 20 must stay free.
    auto earlier = package(TestKit::simpleGraph({50}, {20}, 3));
    auto first = package(TestKit::simpleGraph({10, 11}, {31}, 1));
    auto second = package(TestKit::simpleGraph({40}, {20, 21}, 2));
    LinkDataStacking stacking(first->graphDescs()[0], second->graphDescs()[0], {{10, 20}, {11, 21}});

    Session session;
    Session::renames().clear();
    ASSERT_TRUE(earlier->linkData()->pushTo(session.context));
    ASSERT_TRUE(stacking.pushTo(session.context));
    std::uint32_t renamed = 0;
    for (const Session::Rename& rename : Session::renames()) {
        if (rename.kind == 1 && rename.oldUid == 20) {
            renamed = rename.newUid;
        }
    }
    ASSERT_NE(renamed, 0u);

    EXPECT_EQ(linkSessionWire(session.session(), renamed, 10), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session.session(), 21, 11), LinkResult::kInputBound);
    EXPECT_EQ(linkSessionWire(session.session(), 20, 40), LinkResult::kOk);
}

} // namespace
} // namespace Korvane::Details
