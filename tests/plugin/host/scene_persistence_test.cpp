// Graph texture maps saved with a scene and loaded back through the host
// driver's scene files (loaded between the file-open notifications, the
// post-load rebuild on the second): a node without package, non-ASCII graph
// labels and package paths, the conversion of a block from a scene without
// the version chunk, and damaged scenes made from real ones by altering the
// node's chunks. This program aborts on any single allocation above 256 MB
// (scene_allocation_cap.cpp), so a count read from a damaged chunk cannot
// reserve memory unseen.
#include "input_package.h"
#include "plugin_shutdown.h"
#include "script_package.h"
#include "staged_plugin.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"
#include "scene_file.h"
#include "tests/plugin/package_fixture.h"

#include <control.h>
#include <host_controls.h>
#include <ifnpub.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using MaxHost::SceneFile;
using Zel::Max::Nodes::GraphNode;

// The same id creates nodes in NewNode and finds them again among the saved objects in NodeIndex.
constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
// These ids are compared for equality with the ones in the saved scene, so they must be the ones
// the node writes. Inside cut and count a wrong id fails the ASSERT_NE after the lookup instead of
// letting a damage case pass with nothing damaged. The table of damaged scenes uses 0x9C8 and
// 0x9CC as plain numbers.
constexpr USHORT kPackageChunk = 0x9C4;
constexpr USHORT kSelectionChunk = 0x9C6;
constexpr USHORT kPackagePathChunk = 0x9C7;
constexpr USHORT kGuidChunk = 0x9C9;
constexpr USHORT kPresetsChunk = 0x9CA;
// The chunk holds a 4-byte count, then for each wired input 4 bytes of input uid and 4 bytes of
// reference id. One wired map therefore gives 4 + 8 = 12 bytes.
constexpr USHORT kImageInputsChunk = 0x9CB;
constexpr USHORT kVersionChunk = 0x9CD;
constexpr USHORT kPhysicalSizeChunk = 0x9CE;

// Called by each SetUp and handed to the shutdown environment at the end of the file. The
// reference it returns also gives the folders in which the round trip looks for the render cache.
ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\n"); }

// Steps down one base class at a time with unchecked casts, so the caller must pass a node of
// kGraphNodeClass; any other object gives undefined behaviour. The sanitizer's vptr check, which
// compares an object's run-time type at such casts, is off for this function.
__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(ReferenceTarget* node)
{
    return static_cast<GraphNode*>(static_cast<BitmapTex*>(static_cast<Texmap*>(static_cast<MtlBase*>(node))));
}

// Lowest byte first, the order of the numbers in the scene file: 0x7FFFFFFF becomes FF FF FF 7F.
// The tests use it to overwrite counts and to search for stored values.
std::vector<std::uint8_t> U32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The node's current graph as the node chooses it: the graph whose label,
// widened byte by byte, is the selection's key (the first for an empty key).
__attribute__((no_sanitize("vptr"))) const Korvane::GraphInstance* CurrentGraph(GraphNode& node)
{
    const auto& graphs = node.GetGraphInstances();
    const MSTR& key = node.GetParamManager().GetSelection().currentGraphKey;
    if (graphs.empty()) {
        return nullptr;
    }
    if (key.isNull()) {
        return graphs.front().get();
    }
    for (const auto& graph : graphs) {
        // The label's UTF-8 bytes become one character each before the comparison: the bytes C3 89
        // of an "É" turn into two characters, U+00C3 and U+0089. A key that holds the single
        // character U+00C9 would not match here.
        if (WStr::FromCStr(CStr(std::string_view(graph->desc()->label.data(), graph->desc()->label.size()))) == key) {
            return graph.get();
        }
    }
    // A key that names no graph gives null, not the first graph, so a test sees a stale key as a
    // failure.
    return nullptr;
}

// The values of a graph's inputs: the raw bytes of numbers, the text of
// strings.
std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> ValuesOf(const Korvane::GraphInstance& graph)
{
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> values;
    for (const Korvane::InputInstanceBase* input : graph.inputs()) {
        std::vector<std::uint8_t> bytes;
        if (const auto* number = dynamic_cast<const Korvane::InputInstanceNumericalBase*>(input)) {
            // The raw bytes are compared, not rounded numbers, so a value such as 1/3 has to come
            // back to the last bit.
            const auto* raw = static_cast<const std::uint8_t*>(number->rawValue());
            bytes.assign(raw, raw + number->rawSize());
        } else if (const auto* text = dynamic_cast<const Korvane::InputInstanceString*>(input)) {
            bytes.assign(text->text().begin(), text->text().end());
        }
        // An input that is neither a number nor a string still gets an entry, with no bytes.
        // Comparing two lists thus also compares the number, order and uids of the inputs.
        values.emplace_back(input->desc()->uid, bytes);
    }
    return values;
}

// Gives each test its own temporary folder and scene file. nodes_ lists the nodes that TearDown
// still has to delete: NewNode and Load add to it, and a test that deletes a node itself, or sees
// one freed along with its last reference, must take it out with Forget. Otherwise TearDown would
// ask a freed object for its handle.
class ScenePersistence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plugin has to be running before a test creates its first node.
        Started();
        root_ = std::make_unique<TempRoot>("scene_persistence");
        scene_ = HostForm(root_->Path() / "scene.max");
    }
    void TearDown() override
    {
        // The nodes go first and the queue is drained after them, so tasks still pending run while
        // the temporary folder exists; root_ is destroyed only with the fixture.
        DeleteAll(nodes_);
        HostControl::RunPendingMainThreadTasks();
    }

    // A map wired into another node goes with that node's block, so each
    // node is found again by handle before it is deleted.
    static void DeleteAll(const std::vector<ReferenceTarget*>& nodes)
    {
        std::vector<AnimHandle> handles;
        for (ReferenceTarget* node : nodes) {
            // All handles are taken before the first delete. Once that delete has freed a wired
            // map as well, its pointer could no longer be used to ask for the handle.
            handles.push_back(Animatable::GetHandleByAnim(node));
        }
        for (AnimHandle handle : handles) {
            // A null result means that the node went together with one deleted earlier in this
            // loop, so there is nothing left to do for it.
            if (Animatable* node = Animatable::GetAnimByHandle(handle)) {
                static_cast<ReferenceTarget*>(node)->DeleteMe();
            }
        }
    }

    ReferenceTarget* NewNode()
    {
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        nodes_.push_back(node);
        return node;
    }

    // A node that loaded the package at path through its parameter.
    ReferenceTarget* NodeWithPackage(const std::filesystem::path& path)
    {
        ReferenceTarget* node = NewNode();
        const std::u16string text = HostForm(path);
        // Reference 1 of the node is its parameter block and parameter 2 the package path; setting
        // it makes the node load the package. The converted path stays in a local so that the
        // pointer is valid during the call.
        static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
        return node;
    }

    std::filesystem::path WritePackage(const std::string& name, const std::vector<ScriptPackage::Graph>& graphs)
    {
        const std::filesystem::path path = root_->Path() / name;
        PackageTest::WriteBytes(path, ScriptPackage::Bytes(graphs));
        return path;
    }

    // Saves the nodes, deletes them as File Open does, and loads the scene.
    std::vector<ReferenceTarget*> SaveDeleteAndLoad(std::vector<ReferenceTarget*> roots)
    {
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns one. After a failed save the load still runs, and the caller's
        // check of the number of roots stops the test.
        EXPECT_TRUE(SceneFile::Save(scene_, roots));
        for (ReferenceTarget* node : roots) {
            // Forgotten before they are deleted, so that TearDown never meets the old pointers.
            // The loaded nodes are entered into nodes_ by Load.
            Forget(node);
        }
        DeleteAll(roots);
        return Load();
    }

    std::vector<ReferenceTarget*> Load()
    {
        std::string error;
        std::vector<ReferenceTarget*> loaded = SceneFile::Load(scene_, &error);
        // The error must stay empty for damaged scenes too: the tests alter what is inside a
        // node's chunks and write the file anew with WriteObjects, so the file as a whole still
        // has to load.
        EXPECT_TRUE(error.empty()) << error;
        nodes_.insert(nodes_.end(), loaded.begin(), loaded.end());
        return loaded;
    }

    // Only compares pointers and never looks into the node, which is why tests may also call it
    // after the node was deleted.
    void Forget(ReferenceTarget* node) { std::erase(nodes_, node); }

    // The chunks of the first graph texture map in the saved scene.
    std::vector<SceneFile::ObjectChunks> Objects() { return SceneFile::ReadObjects(scene_); }
    static std::size_t NodeIndex(const std::vector<SceneFile::ObjectChunks>& objects)
    {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].classId == kGraphNodeClass) {
                return i;
            }
        }
        // With no graph texture map in the scene the result is one past the last index, so callers
        // check it with ASSERT_LT before indexing.
        return objects.size();
    }
    // The pointer leads into the object's own chunk list, so writing through it changes what
    // WriteObjects saves. Inserting or erasing chunks makes it invalid.
    static SceneFile::Chunk* Find(SceneFile::ObjectChunks& object, USHORT id)
    {
        for (SceneFile::Chunk& chunk : object.chunks) {
            if (chunk.id == id) {
                return &chunk;
            }
        }
        return nullptr;
    }

    // A pointer because the folder is made in SetUp, not when the fixture is constructed.
    std::unique_ptr<TempRoot> root_;
    std::u16string scene_;
    std::vector<ReferenceTarget*> nodes_;
};

TEST_F(ScenePersistence, ANodeWithoutPackageSavesNoChunkAndLoadsEmpty)
{
    ReferenceTarget* node = NewNode();
    ASSERT_TRUE(SceneFile::Save(scene_, {node}));
    std::vector<SceneFile::ObjectChunks> objects = Objects();
    const std::size_t index = NodeIndex(objects);
    ASSERT_LT(index, objects.size());
    // The node itself must be in the file, which the index check before this proves; only its list
    // of chunks is empty.
    EXPECT_TRUE(objects[index].chunks.empty());
    Forget(node);
    node->DeleteMe();
    std::vector<ReferenceTarget*> loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    GraphNode* empty = AsGraphNode(loaded[0]);
    EXPECT_FALSE(empty->HasPackage());
    EXPECT_EQ(CurrentGraph(*empty), nullptr);
    EXPECT_TRUE(empty->GetOutputNodes().empty());
    EXPECT_EQ(empty->GetDynamicBlock(), nullptr);
}

// The label and the path are both non-ASCII but fare differently: the label must still select the
// second graph after the load, while the saved path is damaged and the package has to come from
// the scene's own bytes.
TEST_F(ScenePersistence, ANonAsciiGraphLabelStaysCurrentAndANonAsciiPathStillRenders)
{
    // "Chêne" and "Érable" in UTF-8; the second graph is current.
    const std::string chene = "Ch\xC3\xAAne";
    const std::string erable = "\xC3\x89rable";
    std::filesystem::create_directories(root_->Path() / "d\xC3\xA9p\xC3\xB4t");
    const std::filesystem::path path = root_->Path() / "d\xC3\xA9p\xC3\xB4t" / "p.qntar";
    PackageTest::WriteBytes(path, ScriptPackage::Bytes({{chene, "pkg://a", ""}, {erable, "pkg://b", ""}}));
    ReferenceTarget* node = NewNode();
    // The node's scripting interface. Its function 4 takes a package path and a graph label, loads
    // the package and makes that graph current; the tests further down choose "Stone" the same
    // way.
    FPInterface* mixin = static_cast<FPInterface*>(node->GetInterface(Interface_ID(0x06206eb1, 0x24444de2)));
    FPParams params;
    FPValue package;
    const std::u16string text = HostForm(path);
    package.Load(TYPE_TSTR_BR, text.c_str());
    FPValue graph;
    // The label is given as a script would give it, with one character U+00C9, while the graph's
    // own label holds the two bytes C3 89. The call has to bring the two together for the checks
    // on the current graph to hold.
    graph.Load(TYPE_TSTR_BR, u"\u00c9rable");
    params.params.append(package).append(graph);
    FPValue result;
    ASSERT_EQ(mixin->Invoke(4, result, &params), FPS_OK);
    ASSERT_EQ(result.i, TRUE);
    const Korvane::GraphInstance* before = CurrentGraph(*AsGraphNode(node));
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(std::string(before->desc()->label.c_str()), erable);
    // Held in a variable of the test because the node is deleted before the comparison.
    const MSTR pathBefore = AsGraphNode(node)->GetPackagePath().GetString();

    std::vector<ReferenceTarget*> loaded = SaveDeleteAndLoad({node});
    ASSERT_EQ(loaded.size(), 1u);
    GraphNode* restored = AsGraphNode(loaded[0]);
    const Korvane::GraphInstance* current = CurrentGraph(*restored);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(std::string(current->desc()->label.c_str()), erable);
    // The path keeps only the low byte of each character: it no longer
    // names the file, yet the package came from the scene and renders.
    EXPECT_NE(restored->GetPackagePath().GetString(), pathBefore);
    // The package gives the node two output maps, so finding both again shows that the graph was
    // rebuilt without the file.
    EXPECT_EQ(restored->GetOutputNodes().size(), 2u);
}

TEST_F(ScenePersistence, ASceneWithoutTheVersionChunkConvertsItsBlockOnceKeepingAnimation)
{
    ReferenceTarget* node = NodeWithPackage(WritePackage("p.qntar", {{"Wood", "pkg://wood", ""}}));
    IParamBlock2* block = AsGraphNode(node)->GetDynamicBlock();
    ASSERT_NE(block, nullptr);
    Control* control = NewDefaultFloatController();
    // The controller animates the first float input. A conversion that copied only the current
    // value would lose it, and the value would then be the same at every time.
    block->SetControllerByID(0, 0, control); // "level"
    float first = 0.25f;
    float last = 0.75f;
    control->SetValue(0, &first);
    control->SetValue(100, &last);
    ASSERT_TRUE(SceneFile::Save(scene_, {node}));
    std::vector<SceneFile::ObjectChunks> objects = Objects();
    const std::size_t index = NodeIndex(objects);
    ASSERT_LT(index, objects.size());
    // Removing only this chunk makes the scene look like one written without a version, while the
    // block and its animation stay exactly as they were saved.
    std::erase_if(objects[index].chunks, [](const SceneFile::Chunk& chunk) { return chunk.id == kVersionChunk; });
    ASSERT_TRUE(SceneFile::WriteObjects(scene_, objects));
    Forget(node);
    node->DeleteMe();

    std::vector<ReferenceTarget*> loaded = Load();
    ASSERT_EQ(loaded.size(), 1u);
    GraphNode* restored = AsGraphNode(loaded[0]);
    // 1 is the current version; the node must report it after converting a block that came without
    // one.
    EXPECT_EQ(restored->GetParamBlockVersion(), 1u);
    IParamBlock2* converted = restored->GetDynamicBlock();
    ASSERT_NE(converted, nullptr);
    // The converted block must use the description the restored node built for its own graph, not
    // the one that was read from the scene.
    EXPECT_EQ(converted->GetDesc(), restored->GetDynamicParamBlockDesc());
    // One parameter for each of the 13 inputs of the script package's graph.
    EXPECT_EQ(converted->NumParams(), 13);
    Control* arrived = converted->GetControllerByID(0);
    ASSERT_NE(arrived, nullptr);
    EXPECT_NE(arrived, control);
    // Halfway between the two keys: 0.25 + (0.75 - 0.25) * 50 / 100 = 0.5. The number is exact in
    // binary, so a plain comparison is enough, and it can only come out if both keys survived.
    EXPECT_EQ(converted->GetFloat(0, 50), 0.5f);
    EXPECT_EQ(converted->GetFloat(0, 100), 0.75f);

    // Saved again it has the version chunk and is not converted again.
    std::vector<ReferenceTarget*> again = SaveDeleteAndLoad({loaded[0]});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(AsGraphNode(again[0])->GetParamBlockVersion(), 1u);
    EXPECT_EQ(AsGraphNode(again[0])->GetDynamicBlock()->GetFloat(0, 50), 0.5f);
}


// What a node shows and holds, to compare before a save and after a load.
struct NodeState {
    std::string xml;
    std::string graph;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> values;
    // Each entry is the store key and the preset's label joined by a slash. What a preset contains
    // is not compared.
    std::vector<std::string> presets;
    std::u16string graphKey;
    std::u16string shownOutput;
    std::u16string currentPreset;
    GUID guid {};
    bool lockResolution = false;
    bool usePhysicalSize = false;
    // One block of pixels for each output map, in the order of GetOutputNodes.
    std::vector<std::vector<std::uint8_t>> bitmaps;
    // The index of the output map whose bitmap the node itself returns, or -1 if there is none.
    int shownMap = -1;
};

NodeState StateOf(GraphNode& node)
{
    NodeState state;
    // The description is used without a check, so the node must have a package.
    state.xml = node.GetPackageDesc()->xmlText().c_str();
    const Korvane::GraphInstance* graph = CurrentGraph(node);
    if (graph != nullptr) {
        state.graph = graph->desc()->label.c_str();
        state.values = ValuesOf(*graph);
    }
    const auto& selection = node.GetParamManager().GetSelection();
    for (const auto& [key, presets] : selection.presets) {
        for (const auto& [label, preset] : presets) {
            state.presets.push_back(CStr::FromWStr(key).str() + "/" + CStr::FromWStr(label).str());
        }
    }
    state.graphKey = selection.currentGraphKey.str();
    state.shownOutput = selection.shownOutput.str();
    state.currentPreset = selection.currentPreset.str();
    state.guid = node.GetUniqueID();
    state.lockResolution = node.GetLockResolution();
    state.usePhysicalSize = node.GetUsePhysicalSize();
    for (Zel::Max::Nodes::OutputNode* map : node.GetOutputNodes()) {
        Bitmap* bitmap = map->GetBitmap(0);
        int type = 0;
        const auto* pixels = static_cast<const std::uint8_t*>(bitmap->Storage()->GetStoragePtr(&type));
        // For example, 4 bytes a pixel at 16 by 16 pixels are 1024 bytes. The factors are widened
        // before they are multiplied so that a large bitmap cannot overflow an int.
        const std::size_t size =
            std::size_t(BitmapStorage::BytesPerPixel(type)) * std::size_t(bitmap->Width()) * std::size_t(bitmap->Height());
        state.bitmaps.emplace_back(pixels, pixels + size);
    }
    const auto& maps = node.GetOutputNodes();
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // The node returns the bitmap of the output it shows, so comparing bitmap pointers tells
        // which one that is. The index is kept because pointers cannot be compared across a load.
        if (maps[i]->GetBitmap(0) == node.GetBitmap(0)) {
            state.shownMap = static_cast<int>(i);
        }
    }
    return state;
}

void ExpectSameState(const NodeState& before, const NodeState& after)
{
    EXPECT_EQ(after.xml, before.xml);
    EXPECT_EQ(after.graph, before.graph);
    EXPECT_EQ(after.values, before.values);
    EXPECT_EQ(after.presets, before.presets);
    EXPECT_EQ(after.graphKey, before.graphKey);
    EXPECT_EQ(after.shownOutput, before.shownOutput);
    EXPECT_EQ(after.currentPreset, before.currentPreset);
    EXPECT_TRUE(after.guid == before.guid);
    EXPECT_EQ(after.lockResolution, before.lockResolution);
    EXPECT_EQ(after.usePhysicalSize, before.usePhysicalSize);
    EXPECT_EQ(after.shownMap, before.shownMap);
    // The sizes have to match before the loop indexes both lists. A failed ASSERT leaves only this
    // function; the calling test goes on.
    ASSERT_EQ(after.bitmaps.size(), before.bitmaps.size());
    for (std::size_t i = 0; i < before.bitmaps.size(); ++i) {
        // EXPECT_TRUE on the comparison keeps a failure from printing whole bitmaps; the index in
        // the message tells which one differs.
        EXPECT_TRUE(after.bitmaps[i] == before.bitmaps[i]) << "bitmap " << i;
    }
}

// Keyed by file name without the folder, so the contents of two different folders can compare
// equal. The map also sorts the names, since a directory is listed in no fixed order.
std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Short form for calling the node's scripting functions. It keeps a pointer to the node's
// interface without owning it, so the node must outlive the object.
class Script {
public:
    explicit Script(ReferenceTarget* node)
        : mixin_(static_cast<FPInterface*>(node->GetInterface(Interface_ID(0x06206eb1, 0x24444de2))))
    {
    }
    template <class Load>
    void Call(FunctionID id, Load load, const char16_t* identifier = nullptr)
    {
        FPParams params;
        FPValue value;
        load(value);
        // The value goes first and the identifier of the input second; functions that set no
        // single input are called without the identifier.
        params.params.append(value);
        if (identifier != nullptr) {
            FPValue name;
            name.Load(TYPE_TSTR_BR, identifier);
            params.params.append(name);
        }
        FPValue result;
        // FPS_OK only says that the call was carried out. The function's own result is not looked
        // at, so tests judge success by the state of the node.
        ASSERT_EQ(mixin_->Invoke(id, result, &params), FPS_OK);
    }
    void Text(FunctionID id, const char16_t* text)
    {
        Call(id, [text](FPValue& v) { v.Load(TYPE_TSTR_BR, text); });
    }

private:
    FPInterface* mixin_;
};


// Runs main-thread tasks until the renders have settled: a run in flight
// always ends by posting its results and the news of its end, so the
// renders are done once the queue stays empty for a while after a pump.
bool Idle()
{
    for (int round = 0; round < 100; ++round) {
        // Each round gives the queue up to 20 seconds to empty and then waits 2 seconds for
        // something new. A task that arrives in that time starts another round, and silence means
        // the renders are done.
        if (!HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                              std::chrono::seconds(20))) {
            return false;
        }
        if (!HostControl::WaitForMainThreadTask(std::chrono::seconds(2))) {
            return true;
        }
    }
    // Tasks kept arriving for 100 rounds; the caller's ASSERT_TRUE turns this into a failure
    // instead of an endless wait.
    return false;
}

// Two nodes share one package file but differ in graph, values, preset and flags, so state that
// leaked from one to the other would show. The third node is wired into the first and must come
// back as that same node, not as a copy.
TEST_F(ScenePersistence, ARoundTripKeepsPackagesValuesPresetsChoicesWiredMapsAndImages)
{
    const std::filesystem::path woodStone =
        WritePackage("wood.qntar", {{"Wood", "pkg://wood", ""}, {"Stone", "pkg://stone", ""}});
    const std::filesystem::path marble = WritePackage("marble.qntar", {{"Marble", "pkg://marble", ""}});
    ReferenceTarget* a = NodeWithPackage(woodStone);
    ReferenceTarget* b = NodeWithPackage(woodStone);
    ReferenceTarget* c = NodeWithPackage(marble);

    Script sa(a);
    // Functions 10 to 18 each set an input of one value type, named by its identifier. Together
    // with the wired map they move the inputs away from their defaults, so a load that only
    // restored defaults would be noticed.
    sa.Call(12, [](FPValue& v) { v.Load(TYPE_FLOAT, 85.0f / 255.0f); }, u"level");
    sa.Call(11, [](FPValue& v) { v.Load(TYPE_INT, 7); }, u"count");
    sa.Call(13, [](FPValue& v) { v.Load(TYPE_BOOL, 1); }, u"flag");
    sa.Call(14, [](FPValue& v) { v.Load(TYPE_INT, 3); }, u"choice");
    sa.Call(10, [](FPValue& v) { v.Load(TYPE_RGBA_BV, Color(0.2f, 0.4f, 0.6f)); }, u"tint");
    sa.Call(15, [](FPValue& v) { v.Load(TYPE_POINT2_BR, Point2(0.125f, 1.0f / 3.0f)); }, u"offset");
    sa.Call(16, [](FPValue& v) { v.Load(TYPE_POINT3_BR, Point3(3, 2, 1)); }, u"cells");
    sa.Call(17, [](FPValue& v) { v.Load(TYPE_POINT4_BR, Point4(0.7f, 0.6f, 0.5f, 0.4f)); }, u"tint4");
    sa.Call(18, [](FPValue& v) { v.Load(TYPE_TSTR_BR, u"birch"); }, u"name");
    // Function 29 stores the current values as a user preset with this label.
    sa.Text(29, u"Mine");
    // The marble node wired into the wood node's image slot, as the material
    // editor does.
    Texmap* woodMap = static_cast<Texmap*>(static_cast<MtlBase*>(a));
    Texmap* marbleMap = static_cast<Texmap*>(static_cast<MtlBase*>(c));
    ASSERT_EQ(woodMap->NumSubTexmaps(), 1);
    woodMap->SetSubTexmap(0, marbleMap);

    Script sb(b);
    // The output the node shows, as the package browser remembers it; the
    // graph chosen next rebuilds with it.
    AsGraphNode(b)->GetParamManager().GetSelection().shownOutput = MSTR(u"Pattern");
    FPParams names;
    FPValue path;
    const std::u16string woodStoneText = HostForm(woodStone);
    path.Load(TYPE_TSTR_BR, woodStoneText.c_str());
    FPValue stone;
    stone.Load(TYPE_TSTR_BR, u"Stone");
    names.params.append(path).append(stone);
    FPValue loaded;
    ASSERT_EQ(static_cast<FPInterface*>(b->GetInterface(Interface_ID(0x06206eb1, 0x24444de2)))->Invoke(4, loaded, &names),
              FPS_OK);
    sb.Call(12, [](FPValue& v) { v.Load(TYPE_FLOAT, 0.1f); }, u"level");
    sb.Text(29, u"Theirs");
    // Function 38 switches on the use of the physical size.
    sb.Call(38, [](FPValue& v) { v.Load(TYPE_BOOL, 1); });
    GraphNode* stoneNode = AsGraphNode(b);
    stoneNode->SetLockResolution(1);
    // The bitmaps are compared byte for byte, so the renders must have settled before the state is
    // taken, and again after the load.
    ASSERT_TRUE(Idle());

    std::vector<NodeState> before;
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> bakedBefore;
    int n = 0;
    for (ReferenceTarget* node : {a, b, c}) {
        before.push_back(StateOf(*AsGraphNode(node)));
        const std::filesystem::path folder = root_->Path() / ("before" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        // Function 36 writes the node's images into the folder as files of the given type. The
        // files are read back at once so that they can be compared by content after the load.
        Script(node).Call(36, [&](FPValue& v) { v.Load(TYPE_TSTR_BR, HostForm(folder).c_str()); }, u".PNG");
        bakedBefore.push_back(FolderFiles(folder));
    }
    EXPECT_EQ(before[0].values.size(), 13u);
    // Makes sure that the choice made before the graph was loaded is still there. Without this
    // check, losing it before the save would go unnoticed, as both sides would then be equally
    // empty.
    EXPECT_EQ(before[1].shownOutput, u"Pattern");

    // The order matters: the roots come back as they were saved, so roots[i] is compared with
    // before[i], and roots[2] is the map wired into roots[0].
    std::vector<ReferenceTarget*> roots = SaveDeleteAndLoad({a, b, c});
    ASSERT_EQ(roots.size(), 3u);
    ASSERT_TRUE(Idle());
    n = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameState(before[i], StateOf(*AsGraphNode(roots[i])));
        const std::filesystem::path folder = root_->Path() / ("after" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        Script(roots[i]).Call(36, [&](FPValue& v) { v.Load(TYPE_TSTR_BR, HostForm(folder).c_str()); }, u".PNG");
        EXPECT_TRUE(FolderFiles(folder) == bakedBefore[i]);
        // The first render after the load wrote the cache under the loaded GUID.
        OLECHAR text[64] = {};
        StringFromGUID2(AsGraphNode(roots[i])->GetUniqueID(), text, 64);
        const std::u16string guid(reinterpret_cast<const char16_t*>(text));
        // StringFromGUID2 writes the GUID in braces, 38 characters in all. Taking 36 from position
        // 1 leaves the 32 hex digits and 4 hyphens that name the cache folder.
        const std::string folderName = CStr::FromWStr(MSTR(guid.substr(1, 36))).str();
        EXPECT_TRUE(std::filesystem::exists(Started().folders.Root() / "images" / "QuintariaCache" / folderName /
                                            "100.quintariacache"));
    }
    // The wired map is back in its slot.
    const auto& wired = AsGraphNode(roots[0])->GetImageInputTexmaps();
    ASSERT_EQ(wired.size(), 1u);
    // The slot has to hold the very object that was loaded as the third root, so the reference was
    // resolved and the map was not loaded twice.
    EXPECT_EQ(static_cast<ReferenceTarget*>(static_cast<MtlBase*>(wired.begin()->second)), roots[2]);
    Texmap* reloaded = static_cast<Texmap*>(static_cast<MtlBase*>(roots[0]));
    EXPECT_EQ(static_cast<ReferenceTarget*>(static_cast<MtlBase*>(reloaded->GetSubTexmap(0))), roots[2]);
}

// A map wired to the image input "pattern" stays wired through a reload of
// the package, whose graph has the same input, and goes with a package
// whose graph has none; a save after either writes only what is wired (the
// list once kept naming the freed inputs of the unloaded package).
TEST_F(ScenePersistence, AWiredMapFollowsItsImageInputThroughAReloadOrAnotherPackageAndSaves)
{
    const std::filesystem::path path = WritePackage("p.qntar", {{"Wood", "pkg://wood", ""}});
    GraphSpec plain;
    // The second package's only input is the number "level", so it has no image input a map could
    // stay wired to.
    plain.inputs = InputXml("level", 5, 0, "0.5");
    const std::filesystem::path other = root_->Path() / "plain.qntar";
    PackageTest::WriteBytes(other, InputPackage({plain}));
    struct Case {
        const char* name;
        std::function<void(ReferenceTarget*)> change;
        bool wired;
    };
    const std::vector<Case> cases = {
        {"reload",
         [](ReferenceTarget* node) {
             FPParams none;
             FPValue result;
             // Function 5 takes no arguments and loads the node's package again.
             ASSERT_EQ(static_cast<FPInterface*>(node->GetInterface(Interface_ID(0x06206eb1, 0x24444de2)))
                           ->Invoke(5, result, &none),
                       FPS_OK);
         },
         true},
        {"a package without the input",
         [&](ReferenceTarget* node) {
             const std::u16string text = HostForm(other);
             static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both nodes are made anew for each case, since the change may free the wired one and the
        // load replaces whatever is left.
        ReferenceTarget* node = NodeWithPackage(path);
        ReferenceTarget* wired = NodeWithPackage(path);
        Texmap* map = static_cast<Texmap*>(static_cast<MtlBase*>(node));
        Texmap* wiredMap = static_cast<Texmap*>(static_cast<MtlBase*>(wired));
        ASSERT_EQ(map->NumSubTexmaps(), 1);
        map->SetSubTexmap(0, wiredMap);
        HostControl::RunPendingMainThreadTasks();
        // The handle can still be looked up after the map is gone, while the pointer could no
        // longer be followed.
        const AnimHandle wiredHandle = Animatable::GetHandleByAnim(wired);
        c.change(node);
        HostControl::RunPendingMainThreadTasks();
        EXPECT_EQ(map->GetSubTexmap(0) == wiredMap, c.wired);
        EXPECT_EQ(AsGraphNode(node)->GetImageInputTexmaps().size(), c.wired ? 1u : 0u);
        // A map nothing refers to any more is gone with its last reference.
        ASSERT_EQ(Animatable::GetAnimByHandle(wiredHandle) != nullptr, c.wired);
        if (!c.wired) {
            // The change has already freed this map, so TearDown must not see it any more.
            Forget(wired);
        }

        // Only nodes that still exist may be saved. When the wired map is among them it comes
        // second and is found again as roots[1].
        std::vector<ReferenceTarget*> saved = {node};
        if (c.wired) {
            saved.push_back(wired);
        }
        std::vector<ReferenceTarget*> roots = SaveDeleteAndLoad(saved);
        ASSERT_EQ(roots.size(), saved.size());
        HostControl::RunPendingMainThreadTasks();
        Texmap* loaded = static_cast<Texmap*>(static_cast<MtlBase*>(roots[0]));
        EXPECT_EQ(AsGraphNode(roots[0])->GetImageInputTexmaps().size(), c.wired ? 1u : 0u);
        if (c.wired) {
            EXPECT_EQ(loaded->GetSubTexmap(0), static_cast<Texmap*>(static_cast<MtlBase*>(roots[1])));
        } else {
            EXPECT_EQ(loaded->NumSubTexmaps(), 0);
        }
        DeleteAll(roots);
        for (ReferenceTarget* root : roots) {
            Forget(root);
        }
    }
}

// The count of wired image inputs (chunk 2507) is checked against the bytes
// left: one the pairs that follow cannot fill skips the whole chunk, even
// when its first pair is whole.
TEST_F(ScenePersistence, AnImageInputCountBeyondItsPairsSkipsTheChunk)
{
    const std::filesystem::path path = WritePackage("p.qntar", {{"Wood", "pkg://wood", ""}});
    // A count of 1 is what was saved, so it proves that rewriting the scene alone does no harm. A
    // count of 2 would need 4 + 2 * 8 = 20 bytes where the chunk has 12. With 0x7FFFFFFF the
    // pairs' size no longer fits in 32 bits, so a check that multiplied in that width could be
    // misled.
    const std::vector<std::pair<std::uint32_t, bool>> cases = {{1, true}, {2, false}, {0x7FFFFFFF, false}};
    for (const auto& [count, wired] : cases) {
        SCOPED_TRACE(count);
        ReferenceTarget* node = NodeWithPackage(path);
        ReferenceTarget* wiredNode = NodeWithPackage(path);
        static_cast<Texmap*>(static_cast<MtlBase*>(node))
            ->SetSubTexmap(0, static_cast<Texmap*>(static_cast<MtlBase*>(wiredNode)));
        HostControl::RunPendingMainThreadTasks();
        ASSERT_TRUE(SceneFile::Save(scene_, {node, wiredNode}));
        for (ReferenceTarget* saved : {node, wiredNode}) {
            Forget(saved);
        }
        DeleteAll({node, wiredNode});

        std::vector<SceneFile::ObjectChunks> objects = Objects();
        const std::size_t index = NodeIndex(objects);
        ASSERT_LT(index, objects.size());
        SceneFile::Chunk* chunk = Find(objects[index], kImageInputsChunk);
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(chunk->bytes.size(), 12u); // the count and one pair
        const std::vector<std::uint8_t> word = U32(count);
        // Only the count changes; the pair after it and the length of the chunk stay as saved.
        std::memcpy(chunk->bytes.data(), word.data(), 4);
        ASSERT_TRUE(SceneFile::WriteObjects(scene_, objects));
        std::vector<ReferenceTarget*> loaded = Load();
        ASSERT_EQ(loaded.size(), 2u);
        HostControl::RunPendingMainThreadTasks();
        // The node's own list (the run-time block keeps its reference apart).
        EXPECT_EQ(AsGraphNode(loaded[0])->GetImageInputTexmaps().size(), wired ? 1u : 0u);
        DeleteAll(loaded);
        Forget(loaded[0]);
        Forget(loaded[1]);
    }
}

// The unique-id counter goes with the scene (chunk 0x9CE of the class's
// data); after a scene holding the largest id, or a negative one, the next
// ids start again at 1.
TEST_F(ScenePersistence, UniqueIdsAfterALoadedSceneStayPositive)
{
    // Asks the plugin for the next unique id. Each call uses one up, so the order of the calls in
    // this test matters.
    auto next = [] {
        FPValue result;
        EXPECT_EQ(GetCOREInterface(Interface_ID(0x771529e3, 0x00d66495))->Invoke(4, result, nullptr), FPS_OK);
        return result.i;
    };
    struct Case {
        std::uint32_t stored;
        int first;
        int second;
    };
    // The stored value is the last id given out: after 41 come 42 and 43, after 0x7FFFFFFE come
    // 0x7FFFFFFF and then 1. 0x7FFFFFFF has no positive successor and 0xFFFFFFFF is -1 as a signed
    // number, so both start again at 1. Two ids are checked because the restart can fall between
    // them.
    for (const Case& c : {Case {41, 42, 43}, Case {0x7FFFFFFE, 0x7FFFFFFF, 1}, Case {0x7FFFFFFF, 1, 2},
                          Case {0xFFFFFFFF, 1, 2}}) {
        SCOPED_TRACE(c.stored);
        // The save writes the last id given out.
        const int last = next();
        ReferenceTarget* node = NewNode();
        ASSERT_TRUE(SceneFile::Save(scene_, {node}));
        Forget(node);
        node->DeleteMe();
        const std::filesystem::path file = root_->Path() / "scene.max";
        std::vector<std::uint8_t> bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The chunk: id, 4 bytes of length, the counter.
        const std::vector<std::uint8_t> counter = U32(static_cast<std::uint32_t>(last));
        std::vector<std::size_t> found;
        // A whole match takes 2 bytes of id, 4 of length and 4 of counter, 10 in all, so the
        // search stops where fewer are left. The id 0x9CE is stored as CE 09 and the counter
        // starts 6 bytes after it. The length is not compared.
        for (std::size_t i = 0; i + 10 <= bytes.size(); ++i) {
            if (bytes[i] == 0xCE && bytes[i + 1] == 0x09 && std::equal(counter.begin(), counter.end(), &bytes[i + 6])) {
                found.push_back(i + 6);
            }
        }
        // The node's physical size chunk has the same id, and the two bytes could also turn up by
        // chance. Only a single match makes it certain that the counter is what gets overwritten.
        ASSERT_EQ(found.size(), 1u);
        const std::vector<std::uint8_t> stored = U32(c.stored);
        // Four bytes replace four bytes, so the lengths recorded in the file stay right.
        std::copy(stored.begin(), stored.end(), bytes.begin() + static_cast<std::ptrdiff_t>(found[0]));
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::vector<ReferenceTarget*> loaded = Load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(next(), c.first);
        EXPECT_EQ(next(), c.second);
        DeleteAll(loaded);
        Forget(loaded[0]);
    }
}

// The float input "level" of the node's current graph.
float LevelOf(GraphNode& node)
{
    // -1 stands for no current graph or no input of that name, and differs from both values the
    // tests expect, 0.25 and 0.5.
    float value = -1.0f;
    if (const Korvane::GraphInstance* graph = CurrentGraph(node)) {
        for (const Korvane::InputInstanceBase* input : graph->inputs()) {
            if (std::string(input->desc()->identifier.c_str()) == "level") {
                // The cast is unchecked: "level" has to be a float input, as it is in the packages
                // written here, since four bytes are then copied from its raw value.
                const auto& number = static_cast<const Korvane::InputInstanceNumericalBase&>(*input);
                std::memcpy(&value, number.rawValue(), sizeof value);
            }
        }
    }
    return value;
}

std::size_t PresetCount(GraphNode& node)
{
    // Adds up the presets under all store keys, not only those of the current graph.
    std::size_t count = 0;
    for (const auto& [key, presets] : node.GetParamManager().GetSelection().presets) {
        count += presets.size();
    }
    return count;
}

// Damaged scenes: each made from a real one by altering the saved node's
// chunks (the node: graph "Stone" current, "level" 0.25, one user preset,
// lock resolution and use physical size on). Loading never crashes nor
// reserves beyond the chunk (the program's allocation cap), and the node
// holds exactly what was read whole: a chunk stops at its first short read
// or count beyond its bytes, the chunks after it are read as usual.
TEST_F(ScenePersistence, DamagedChunksLoadWhatWasReadWholeAndNothingMore)
{
    const std::filesystem::path path = WritePackage("p.qntar", {{"Wood", "pkg://wood", ""}, {"Stone", "pkg://stone", ""}});
    // What the loaded node still holds of the saved one.
    struct Held {
        // The defaults describe a node that lost nothing; each case switches off only what its
        // damage costs.
        bool package = true;
        bool guid = true;
        bool stone = true;    // the graph key (else the first graph, "Wood")
        bool lock = true;     // lock resolution
        bool physical = true; // use physical size
        bool level = true;    // the state preset (else the default 0.5)
        std::size_t presets = 1;
    };
    Held all;
    Held noPackage;
    // Graph, level and presets are not looked at without a package, so their defaults do not
    // matter here. The GUID and both flags stay expected, because they are in other chunks that
    // are still read.
    noPackage.package = false;
    // Starts from an undamaged node and lets the case change only the fields it names.
    auto but = [](std::function<void(Held&)> change) {
        Held held;
        change(held);
        return held;
    };
    using Alter = std::function<void(SceneFile::ObjectChunks&, const std::vector<SceneFile::ObjectChunks>&)>;
    struct Case {
        const char* name;
        Alter alter;
        Held expect;
    };
    auto chunkOf = [](SceneFile::ObjectChunks& node, USHORT id) -> std::vector<std::uint8_t>* {
        for (SceneFile::Chunk& chunk : node.chunks) {
            if (chunk.id == id) {
                return &chunk.bytes;
            }
        }
        return nullptr;
    };
    // The offset of a field: `at` bytes after the state preset's string
    // when `afterStatePreset`, else from the start of the chunk.
    auto offset = [](const std::vector<std::uint8_t>& bytes, USHORT id, std::size_t at) {
        // Only the presets chunk begins with the state preset. For any other id the offset counts
        // from the start of the chunk.
        if (id != kPresetsChunk) {
            return at;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data(), 4);
        // The string is stored as a 4-byte length and its bytes. With a length of 100, an offset
        // of 6 after the state preset is 4 + 100 + 6 = 110.
        return 4 + std::size_t(length) + at;
    };
    auto cut = [&](USHORT id, std::size_t keep, bool afterStatePreset = false) -> Alter {
        // Everything is captured by value because the returned function is stored in the table and
        // runs long after this call has ended.
        return [=](SceneFile::ObjectChunks& node, const std::vector<SceneFile::ObjectChunks>&) {
            std::vector<std::uint8_t>* bytes = chunkOf(node, id);
            ASSERT_NE(bytes, nullptr);
            const std::size_t size = afterStatePreset ? offset(*bytes, id, keep) : keep;
            // The chunk must really become shorter; a chunk that was already this small would make
            // the case test nothing.
            ASSERT_LT(size, bytes->size());
            bytes->resize(size);
        };
    };
    auto count = [&](USHORT id, std::size_t at, std::uint32_t value, bool afterStatePreset = false) -> Alter {
        return [=](SceneFile::ObjectChunks& node, const std::vector<SceneFile::ObjectChunks>&) {
            std::vector<std::uint8_t>* bytes = chunkOf(node, id);
            ASSERT_NE(bytes, nullptr);
            const std::size_t place = afterStatePreset ? offset(*bytes, id, at) : at;
            // Four bytes are written at this place, so they have to lie inside the chunk.
            ASSERT_LE(place + 4, bytes->size());
            const std::vector<std::uint8_t> word = U32(value);
            std::memcpy(bytes->data() + place, word.data(), 4);
        };
    };
    auto add = [](USHORT id, std::vector<std::uint8_t> bytes) -> Alter {
        return [=](SceneFile::ObjectChunks& node, const std::vector<SceneFile::ObjectChunks>&) {
            // Put in front of the node's real chunks, so the case also shows that reading goes on
            // after a chunk that is ignored or unknown.
            node.chunks.insert(node.chunks.begin(), SceneFile::Chunk {id, false, bytes});
        };
    };
    auto imageInputNaming = [](SClass_ID superClass) -> Alter {
        return [=](SceneFile::ObjectChunks& node, const std::vector<SceneFile::ObjectChunks>& objects) {
            std::uint32_t target = 0;
            // A reference id in the scene is the object's position in this list, so the search for
            // the first object of the class gives the number to store.
            while (target < objects.size() && objects[target].superClass != superClass) {
                ++target;
            }
            ASSERT_LT(target, objects.size());
            for (SceneFile::Chunk& chunk : node.chunks) {
                if (chunk.id == kImageInputsChunk) {
                    // Builds a chunk of full length with a count of 1 and one pair. The reading
                    // itself therefore succeeds, and only the kind of object it names can keep the
                    // input from being wired.
                    chunk.bytes = U32(1);
                    for (std::uint32_t value : {7u, target}) { // "pattern", the object's reference id
                        const std::vector<std::uint8_t> word = U32(value);
                        chunk.bytes.insert(chunk.bytes.end(), word.begin(), word.end());
                    }
                }
            }
        };
    };
    // The offsets follow the chunk layouts. In the selection chunk byte 0 is the flag and the
    // key's count starts at byte 1: keeping 3 bytes saves lock resolution but loses the graph,
    // keeping none loses both. After the state preset come the graph count (4 bytes), the length
    // of a store key (4) and its 11 bytes, so the preset count is at 4 + 4 + 11 = 19. A cut at 6
    // falls inside the key's length.
    const std::vector<Case> cases = {
        {"package cut in its first count", cut(kPackageChunk, 2), noPackage},
        {"package cut in its bytes", cut(kPackageChunk, 40), noPackage},
        {"package count 0x7FFFFFFF", count(kPackageChunk, 0, 0x7FFFFFFFu), noPackage},
        {"package count 0xFFFFFFFF", count(kPackageChunk, 0, 0xFFFFFFFFu), noPackage},
        {"state preset cut", cut(kPresetsChunk, 30), but([](Held& h) { h.level = false, h.presets = 0; })},
        {"state preset count 0xFFFFFFFF", count(kPresetsChunk, 0, 0xFFFFFFFFu),
         but([](Held& h) { h.level = false, h.presets = 0; })},
        {"presets cut in a store key", cut(kPresetsChunk, 6, true), but([](Held& h) { h.presets = 0; })},
        // A count the bytes left cannot hold ends the chunk before its
        // entries; the state preset read whole before it stays.
        {"graph count 0x7FFFFFFF", count(kPresetsChunk, 0, 0x7FFFFFFFu, true), but([](Held& h) { h.presets = 0; })},
        {"preset count 0x7FFFFFFF", count(kPresetsChunk, 4 + 4 + 11, 0x7FFFFFFFu, true),
         but([](Held& h) { h.presets = 0; })},
        {"preset count 0xFFFFFFFF (negative: none)", count(kPresetsChunk, 4 + 4 + 11, 0xFFFFFFFFu, true),
         but([](Held& h) { h.presets = 0; })},
        {"selection cut after the flag", cut(kSelectionChunk, 3), but([](Held& h) { h.stone = false; })},
        {"selection count 0xFFFFFFFF", count(kSelectionChunk, 1, 0xFFFFFFFFu), but([](Held& h) { h.stone = false; })},
        {"selection cut to nothing", cut(kSelectionChunk, 0),
         but([](Held& h) { h.stone = false, h.lock = false; })},
        {"package path cut", cut(kPackagePathChunk, 5), all},
        {"package path count 0x7FFFFFFF", count(kPackagePathChunk, 0, 0x7FFFFFFFu), all},
        {"output count cut", cut(0x9C8, 3), all},
        {"guid cut", cut(kGuidChunk, 15), but([](Held& h) { h.guid = false; })},
        {"image inputs cut", cut(kImageInputsChunk, 2), all},
        {"negative image input count", count(kImageInputsChunk, 0, 0x80000000u), all},
        {"image input count 0x7FFFFFFF", count(kImageInputsChunk, 0, 0x7FFFFFFFu), all},
        {"image input naming a parameter block", imageInputNaming(PARAMETER_BLOCK2_CLASS_ID), all},
        {"image input naming a UV generator", imageInputNaming(UVGEN_CLASS_ID), all},
        {"version cut (converted)", cut(kVersionChunk, 7), all},
        {"version 7 (converted)", count(kVersionChunk, 0, 7), all},
        {"flag cut", cut(kPhysicalSizeChunk, 0), but([](Held& h) { h.physical = false; })},
        {"ignored chunk cut", add(0x9CC, {1, 2}), all},
        {"unknown chunk", add(0x1234, {1, 2, 3, 4, 5}), all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case saves a fresh, undamaged node, so no damage carries over from the case
        // before.
        ReferenceTarget* node = NodeWithPackage(path);
        Script script(node);
        FPParams names;
        FPValue file;
        const std::u16string text = HostForm(path);
        file.Load(TYPE_TSTR_BR, text.c_str());
        FPValue stone;
        stone.Load(TYPE_TSTR_BR, u"Stone");
        names.params.append(file).append(stone);
        FPValue result;
        ASSERT_EQ(static_cast<FPInterface*>(node->GetInterface(Interface_ID(0x06206eb1, 0x24444de2)))
                      ->Invoke(4, result, &names),
                  FPS_OK);
        // Set after "Stone" was chosen, so that the value belongs to that graph. 0.25 differs from
        // the default 0.5, which shows whether the state preset was read.
        script.Call(12, [](FPValue& v) { v.Load(TYPE_FLOAT, 0.25f); }, u"level");
        script.Text(29, u"Mine");
        script.Call(38, [](FPValue& v) { v.Load(TYPE_BOOL, 1); });
        AsGraphNode(node)->SetLockResolution(1);
        // Copied now, as the node is deleted before the comparison.
        const GUID guid = AsGraphNode(node)->GetUniqueID();
        ASSERT_TRUE(SceneFile::Save(scene_, {node}));
        Forget(node);
        node->DeleteMe();

        std::vector<SceneFile::ObjectChunks> objects = Objects();
        const std::size_t index = NodeIndex(objects);
        ASSERT_LT(index, objects.size());
        // A failed ASSERT inside the alteration leaves only that function. The test then goes on
        // with the scene as it is, but the failure is recorded under the name of the case.
        c.alter(objects[index], objects);
        ASSERT_TRUE(SceneFile::WriteObjects(scene_, objects));
        std::vector<ReferenceTarget*> loaded = Load();
        ASSERT_EQ(loaded.size(), 1u);
        GraphNode* restored = AsGraphNode(loaded[0]);
        const Held& expect = c.expect;
        EXPECT_EQ(restored->HasPackage(), expect.package);
        // When its chunk was cut short the node must not carry the saved GUID, not even a part of
        // it filled up with other bytes.
        EXPECT_EQ(restored->GetUniqueID() == guid, expect.guid);
        EXPECT_EQ(restored->GetUsePhysicalSize(), expect.physical);
        EXPECT_EQ(restored->GetLockResolution(), expect.lock);
        // Holds for every case: no map was wired before the save, and a damaged or misdirected
        // entry must not wire one.
        EXPECT_TRUE(restored->GetImageInputTexmaps().empty());
        if (expect.package) {
            const Korvane::GraphInstance* current = CurrentGraph(*restored);
            ASSERT_NE(current, nullptr);
            // With the key lost the first graph takes over, which is "Wood" in this package.
            EXPECT_EQ(std::string(current->desc()->label.c_str()), expect.stone ? "Stone" : "Wood");
            EXPECT_EQ(LevelOf(*restored), expect.level ? 0.25f : 0.5f);
            EXPECT_EQ(PresetCount(*restored), expect.presets);
            EXPECT_EQ(restored->GetOutputNodes().size(), 2u);
            // The run-time block describes the current graph's inputs, in
            // the current version (older or unknown versions converted).
            EXPECT_EQ(restored->GetParamBlockVersion(), 1u);
            ASSERT_NE(restored->GetDynamicBlock(), nullptr);
            EXPECT_EQ(restored->GetDynamicBlock()->GetDesc(), restored->GetDynamicParamBlockDesc());
            EXPECT_EQ(restored->GetDynamicBlock()->NumParams(), 13);
        } else {
            EXPECT_EQ(CurrentGraph(*restored), nullptr);
            EXPECT_TRUE(restored->GetOutputNodes().empty());
        }
        DeleteAll(loaded);
        Forget(loaded[0]);
    }
}

// The initializer of this constant registers the environment before main runs, and gtest then
// tears it down after the last test. gtest takes ownership of the object, so it must not be
// deleted here.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

} // namespace
