/*
 * Runs the SDK's reference graph through its life: handles, dependents, messages, deletion, weak
 * references and cloning. Node is the test subject: links are made with ReplaceReference, which
 * stores them through SetReference, and messages arrive at NotifyRefChanged, which logs them.
 * Tests that check deletion point destroyedLog at a local vector, compare the order of ids in it,
 * and reset the pointer before the vector goes out of scope. Nodes live on the heap and go by
 * DeleteThis, DeleteMe or the loss of their last dependent.
 */
#include <ref.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Not owned. While it is null, nodes are destroyed without a record.
std::vector<int>* destroyedLog = nullptr;

// A target that can refer to others and records the messages it gets.
class Node : public ReferenceTarget {
public:
    explicit Node(int id) : id(id) {}
    ~Node() override
    {
        if (destroyedLog != nullptr) destroyedLog->push_back(id);
    }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < 2 ? refs[i] : nullptr; }
    // Only fills the slot. Dependents are tracked by ReplaceReference, so the tests link nodes
    // through that and never call this directly.
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i >= 0 && i < 2) refs[i] = target;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool) override
    {
        // Logged before the answer is chosen, so a node that stops a message still has it in its
        // own log.
        messages.push_back({target, message});
        return stop ? REF_STOP : REF_SUCCEED;
    }
    // Copies are told apart by id: node 1 becomes 101. The children go through the same remap,
    // which hands back the existing copy when a target was already cloned, so two slots on one
    // target stay on one target.
    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* copy = new Node(id + 100);
        BaseClone(this, copy, remap);
        for (int i = 0; i < 2; ++i) {
            if (refs[i] != nullptr) copy->ReplaceReference(i, remap.CloneRef(refs[i]));
        }
        return copy;
    }
    // The target is the node's direct reference that passed the message on, not the node where it
    // began: for a message sent by node 2, top sees owner here.
    struct Message {
        RefTargetHandle target;
        RefMessage message;
    };
    int id;
    bool stop = false;
    RefTargetHandle refs[2] = {nullptr, nullptr};
    std::vector<Message> messages;
};

TEST(MaxReferences, HandlesFindLiveObjectsOnlyAlsoFromAnotherThread)
{
    auto* node = new Node(1);
    AnimHandle handle = Animatable::GetHandleByAnim(node);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(Animatable::GetHandleByAnim(node), handle);
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), node);
    // The async policy forces a second thread, and get() waits for it, so the object cannot be
    // deleted during this lookup.
    EXPECT_EQ(std::async(std::launch::async, [&] { return Animatable::GetAnimByHandle(handle); }).get(), node);
    node->DeleteThis();
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), nullptr);
    EXPECT_EQ(std::async(std::launch::async, [&] { return Animatable::GetAnimByHandle(handle); }).get(), nullptr);
    // A new object never takes an old handle.
    auto* other = new Node(2);
    EXPECT_NE(Animatable::GetHandleByAnim(other), handle);
    EXPECT_EQ(Animatable::GetHandleByAnim(nullptr), 0u);
    EXPECT_EQ(Animatable::GetAnimByHandle(0), nullptr);

    // Lookups racing a deletion see the object or null, never anything else.
    AnimHandle otherHandle = Animatable::GetHandleByAnim(other);
    std::atomic<bool> sawOther {false};
    std::thread reader([&] {
        for (int i = 0; i < 1000; ++i) {
            Animatable* found = Animatable::GetAnimByHandle(otherHandle);
            // Only the address is compared. The object may be deleted at any moment after the
            // lookup, so found must not be dereferenced here.
            EXPECT_TRUE(found == nullptr || found == other);
            sawOther = sawOther || found != nullptr;
        }
    });
    other->DeleteThis();
    // After the join the deletion is complete and no reader runs, so only null is acceptable from
    // here on.
    reader.join();
    EXPECT_EQ(Animatable::GetAnimByHandle(otherHandle), nullptr);
}

TEST(MaxReferences, ReplaceReferenceAndNotificationsReachDependents)
{
    std::vector<int> destroyed;
    destroyedLog = &destroyed;
    auto* owner = new Node(1);
    auto* target = new Node(2);
    auto* replacement = new Node(3);
    owner->ReplaceReference(0, target);
    EXPECT_EQ(owner->refs[0], target);
    ASSERT_EQ(target->Dependents().size(), 1u);
    EXPECT_EQ(target->Dependents()[0], owner);

    // Messages climb the graph; a custom one passes like the others.
    auto* top = new Node(4);
    top->ReplaceReference(0, owner);
    target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    target->NotifyDependents(FOREVER, PART_ALL, REFMSG_USER + 7);
    ASSERT_EQ(owner->messages.size(), 2u);
    EXPECT_EQ(owner->messages[0].target, target);
    EXPECT_EQ(owner->messages[0].message, REFMSG_CHANGE);
    EXPECT_EQ(owner->messages[1].message, REFMSG_USER + 7);
    ASSERT_EQ(top->messages.size(), 2u);
    EXPECT_EQ(top->messages[0].target, owner);
    // REF_STOP keeps the message from going further up.
    owner->stop = true;
    target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    EXPECT_EQ(top->messages.size(), 2u);

    // The walk visits the target, then its dependents and theirs, each
    // once, passing by what a skip names and ending at a halt.
    struct Walk : DependentEnumProc {
        std::vector<ReferenceMaker*> seen;
        ReferenceMaker* skip = nullptr;
        ReferenceMaker* halt = nullptr;
        int proc(ReferenceMaker* maker) override
        {
            seen.push_back(maker);
            return maker == halt ? DEP_ENUM_HALT : maker == skip ? DEP_ENUM_SKIP : DEP_ENUM_CONTINUE;
        }
    };
    auto* side = new Node(6);
    side->ReplaceReference(0, target);
    top->ReplaceReference(1, side);
    Walk all;
    // False means the walk ran to its end; a halt gives true.
    EXPECT_FALSE(target->DoEnumDependents(&all));
    // Depth first: owner's dependent top comes before side. Top also depends on side, but it has
    // been seen already and is not listed twice.
    EXPECT_EQ(all.seen, (std::vector<ReferenceMaker*> {target, owner, top, side}));
    Walk skipped;
    skipped.skip = owner;
    EXPECT_FALSE(target->DoEnumDependents(&skipped));
    // Skipping owner cuts off the path through it, not top itself, which is still reached by way
    // of side.
    EXPECT_EQ(skipped.seen, (std::vector<ReferenceMaker*> {target, owner, side, top}));
    Walk halted;
    halted.halt = top;
    EXPECT_TRUE(target->DoEnumDependents(&halted));
    EXPECT_EQ(halted.seen, (std::vector<ReferenceMaker*> {target, owner, top}));
    side->ReplaceReference(0, nullptr);
    top->ReplaceReference(1, nullptr);
    // Target survives losing side because owner still refers to it. Side loses its only dependent
    // when top lets go, so 6 alone is logged.
    EXPECT_EQ(destroyed, std::vector<int> {6});
    destroyed.clear();
    // Unlike the walk above, the iterator gives direct dependents only.
    DependentIterator it(owner);
    EXPECT_EQ(it.Next(), top);
    EXPECT_EQ(it.Next(), nullptr);

    // Replacing lets the old target go once nothing refers to it.
    owner->ReplaceReference(0, replacement);
    EXPECT_EQ(destroyed, std::vector<int> {2});
    EXPECT_EQ(owner->refs[0], replacement);

    // A deleted target is announced and cleared from its dependents' slots.
    owner->ReplaceReference(1, new Node(5));
    owner->messages.clear();
    owner->stop = false;
    Node* five = static_cast<Node*>(owner->refs[1]);
    five->DeleteMe();
    ASSERT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(owner->messages[0].message, REFMSG_TARGET_DELETED);
    EXPECT_EQ(owner->refs[1], nullptr);

    // Deleting the top deletes what only it kept alive, down the chain.
    top->DeleteMe();
    // 2 and 5 were logged by the steps above. Then each node releases its references before its
    // own destructor logs it, so the deepest goes first: replacement 3, owner 1, top 4.
    EXPECT_EQ(destroyed, (std::vector<int> {2, 5, 3, 1, 4}));
    destroyedLog = nullptr;
}

TEST(MaxReferences, WeakReferenceReadsNullAfterItsTargetGoes)
{
    auto* target = new Node(1);
    MaxSDK::SingleWeakRefMaker weak;
    weak.SetRef(target);
    EXPECT_EQ(weak.GetRef(), target);
    EXPECT_FALSE(target->HasDependents()); // weak makers do not count
    target->DeleteThis();
    EXPECT_EQ(weak.GetRef(), nullptr);

    // Letting go of a weak reference does not delete the target.
    std::vector<int> destroyed;
    destroyedLog = &destroyed;
    auto* kept = new Node(2);
    {
        MaxSDK::SingleWeakRefMaker scoped;
        scoped.SetRef(kept);
        scoped.SetRef(nullptr);
    }
    // Contrast with ReplaceReference, where dropping the last reference deletes the target.
    EXPECT_TRUE(destroyed.empty());
    kept->DeleteThis();
    destroyedLog = nullptr;
}

TEST(MaxReferences, CloneThroughARemapDirectoryKeepsSharedTargetsShared)
{
    auto* root = new Node(1);
    auto* shared = new Node(2);
    root->ReplaceReference(0, shared);
    root->ReplaceReference(1, shared);
    struct Patch : PostPatchProc {
        // Points at the test's own counter, so the count can still be read after the Patch is
        // gone.
        int* calls;
        explicit Patch(int* calls) : calls(calls) {}
        int Proc(RemapDir&) override { return ++*calls; }
    };
    int patches = 0;
    RemapDir* remap = NewRemapDir();
    // The flag hands the Patch to the directory, so the test does not delete it.
    remap->AddPostPatchProc(new Patch(&patches), true);
    auto* copy = static_cast<Node*>(remap->CloneRef(root));
    // Cloning alone does not run the patches; they run when the directory is deleted.
    EXPECT_EQ(patches, 0);
    remap->DeleteThis();
    EXPECT_EQ(patches, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 101);
    ASSERT_NE(copy->refs[0], nullptr);
    EXPECT_EQ(copy->refs[0], copy->refs[1]);
    EXPECT_NE(copy->refs[0], shared);
    EXPECT_EQ(static_cast<Node*>(copy->refs[0])->id, 102);
    // The two graphs share no node, so each root is deleted separately and takes its own child
    // along.
    root->DeleteMe();
    copy->DeleteMe();
}

} // namespace
