// The graph texture map's rendering as the host drives it: parameter 2 of
// "params" set as the Load button's file dialog does, the stand-in CPU
// engine (bytecode platform) computing, the host's main-thread tasks pumped
// with bounded waits. Each bitmap is compared with the render bridge alone
// on the same package and values, copied as the output texture map copies.
#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/render_result.h"
#include "framework/render/render_budget.h"
#include "framework/render/render_result_image.h"
#include "framework/render/renderer.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"
#include "plugin/nodes/render_result_copy.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/qntar_writer.h"
#include "tests/kit/render_fixture.h"
#include "tests/plugin/package_fixture.h"

#include <IMultiOutputConsumer.h>
#include <hold.h>
#include <host_controls.h>
#include <maxapi.h>
#include <maxscript.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zel::Max::Nodes::GraphNode;
using Zel::Max::Nodes::OutputNode;
using BitmapTex = GraphNode;

namespace fs = std::filesystem;

// Test packages are built in memory, written to a temporary folder and loaded by setting the path
// parameter, after which the node's output maps are read back as pixel values. The same file then
// goes through a renderer without the plugin, and both sets of pixels must agree. Plugin and bare
// renderer share one engine module, so its call log counts the starts of both. Results of queued
// renders reach the node only when a test pumps the main-thread tasks. The fixture sets engine,
// folders and main thread before a node is made and takes them down in a fixed order.
constexpr ParamID kPackagePathParam = 2;
// An upper bound for a hanging render, not a delay: the waits end as soon as their condition
// holds.
constexpr std::chrono::seconds kWait(30);

// A POSIX path in the host's form (backslashes).
std::u16string HostForm(const fs::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        // The step through unsigned char keeps bytes from 0x80 up from being sign-extended, which
        // would turn 0xE9 into 0xFFE9. Each byte becomes one code unit, so the result matches the
        // path as long as it is ASCII.
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

// A fresh folder, removed with the object.
class TempRoot {
public:
    explicit TempRoot(const std::string& name)
        : path_(fs::temp_directory_path() / ("qnt_" + name + "_" + std::to_string(::getpid())))
    {
        // A run that ended early under the same process id may have left files here, and an old
        // cache file could make a test pass.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempRoot()
    {
        // The error code form reports a failed removal without throwing, as an exception leaving a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// One image output of a test package: its identifier, label, first channel
// usage name (none: no channel) and whether it reads the "level" input.
struct OutputSpec {
    std::string identifier;
    std::string label;
    std::string usage;
    bool readsLevel = false;
};

// A package of graphs (label, outputs): each output a 32 x 16 image of a
// node of its own (a constant per output, or one reading "level" through a
// node function); a "level" float input (uid 5) and "$outputsize".
std::vector<std::uint8_t> RenderPackage(const std::vector<std::pair<std::string, std::vector<OutputSpec>>>& graphs,
                                        std::uint32_t assemblyUid = 0x5150)
{
    // Description and assembly are built side by side with the same output uids, which is how the
    // two are matched. Labels and identifiers go into the XML unescaped, so they must hold no
    // markup characters.
    TestKit::QntarWriter writer;
    std::string xml = "<qntdescription asmuid=\"" + std::to_string(assemblyUid) + "\"><graphs>";
    // The count runs on across graphs: with one output each, the first graph's output is 100 and
    // the second's 101.
    std::uint32_t uid = 100;
    TestKit::EngineGraphWriter g(assemblyUid);
    g.floatInput(5, 0.5f);
    std::string altered;
    for (const auto& [label, outputs] : graphs) {
        xml += "<graph label=\"" + label + "\" pkgurl=\"pkg://" + label + "\"><outputs>";
        for (std::size_t i = 0; i < outputs.size(); ++i, ++uid) {
            const OutputSpec& spec = outputs[i];
            // Gives each output a colour of its own: uid 100 has shade 1/16 = 0.0625, uid 101 has
            // 0.125. The shade stays within 1 up to uid 115, so a package should have at most 16
            // outputs.
            const float shade = static_cast<float>(uid - 99) / 16.0f;
            // The last two numbers are the size as powers of two: 2^5 = 32 wide, 2^4 = 16 high.
            std::uint32_t node = g.uniformValue(true, {shade, 1.0f - shade, 0.25f, 1.0f}, 5, 4);
            if (spec.readsLevel) {
                node = g.combine(node, g.functionNode(TestKit::EngineGraphWriter::addInputFunction(5, 1.0f)));
                // Collects the outputs that change with "level" as a comma-separated list, for
                // example "100,102", to be written into the description later.
                altered += (altered.empty() ? "" : ",") + std::to_string(uid);
            }
            g.imageOutput(uid, node, 0, 0);
            xml += "<output uid=\"" + std::to_string(uid) + "\" identifier=\"" + spec.identifier +
                   "\" format=\"0\"><outputgui label=\"" + spec.label + "\">";
            // An output without a usage gets no channels element at all, which is the channel-less
            // case of the tests on the shown output.
            if (!spec.usage.empty()) {
                xml += "<channels><channel components=\"RGB\" names=\"" + spec.usage + "\"/></channels>";
            }
            xml += "</outputgui></output>";
        }
        // The order matters: Level and Bridge take "level" as input 0 and "$outputsize" as input
        // 1. The @ holds the place of the altered outputs, whose list is complete only after the
        // last graph.
        xml += "</outputs><inputs><input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\" alteroutputs=\"@\"/>"
               "<input identifier=\"$outputsize\" uid=\"6\" type=\"8\" default=\"9,9\"/></inputs></graph>";
    }
    xml += "</graphs></qntdescription>";
    // Each graph's @ is replaced by the same full list, which covers the outputs of all graphs.
    // The list holds only digits and commas, so the loop ends; a label with an @ would be replaced
    // too.
    for (std::size_t at = xml.find('@'); at != std::string::npos; at = xml.find('@')) {
        xml.replace(at, 1, altered);
    }
    return writer.file("assemblies/content/0000/p.qntasm", g.build())
        .file("assemblies/content/0000/p.xml", std::string_view(xml))
        .build(TestKit::QntarWriter::Compression::Store);
}

std::vector<std::uint8_t> OneGraph(const std::vector<OutputSpec>& outputs) { return RenderPackage({{"Wood", outputs}}); }

// The stand-in CPU engine on the bytecode platform (reset by each test's
// set-up), and the engine starts in its call log.
TestKit::StandInModule* theEngine = nullptr;
// Usable only once SetUp has set the pointer, so nothing may call it while static objects are
// being made.
TestKit::StandInModule& TheEngine() { return *theEngine; }
// Renders made by Bridge are counted too, since it uses the same module. Tests that mix both have
// to take the count before and add the bridge's runs.
std::size_t Starts() { return TheEngine().logOf({"Start "}).size(); }

GraphNode* AsGraphNode(GraphNode* node) { return node; }
std::vector<OutputNode*> Maps(BitmapTex* node)
{
    return AsGraphNode(node)->GetOutputNodes();
}
std::vector<std::u16string> Labels(BitmapTex* node)
{
    std::vector<std::u16string> labels;
    for (OutputNode* map : Maps(node)) {
        labels.push_back(map->GetOutputLabel().str());
    }
    return labels;
}
// The cast is unchecked and rests on RenderPackage writing the float "level" first. The value
// belongs to the graph that is current at the call, so after a graph switch the same call reaches
// another input.
Korvane::InputInstanceNumerical<float>& Level(BitmapTex* node)
{
    return static_cast<Korvane::InputInstanceNumerical<float>&>(
        *AsGraphNode(node)->GetCurrentGraphInstance()->inputs()[0]);
}

void SetPackagePath(BitmapTex* node, const fs::path& path)
{
    const std::u16string text = HostForm(path);
    // Reference 1 of the node is the block that holds the path. Setting the value loads the
    // package and renders before it returns, so the tests can read the maps on the next line.
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(kPackagePathParam, 0, text.c_str());
}

// Every pixel of a bitmap, as 16-bit colour values.
std::vector<std::uint16_t> Pixels(Bitmap* bitmap)
{
    // No bitmap gives an empty list, which the tests use to tell an absent image from a black one.
    // Otherwise the length is width times height times 4.
    std::vector<std::uint16_t> out;
    if (bitmap == nullptr) {
        return out;
    }
    // GetPixels fills one line at a time, so a single row buffer is used again for each line.
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(bitmap->Width()));
    for (int y = 0; y < bitmap->Height(); ++y) {
        bitmap->GetPixels(0, y, bitmap->Width(), row.data());
        for (const BMM_Color_64& p : row) {
            out.insert(out.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return out;
}

// The render bridge alone on a package file: the description from the
// file's bytes, its graph instances with "level" and "$outputsize" as
// given, one synchronous run on a renderer made once, each image copied
// into a bitmap of the map's format.
class Bridge {
public:
    // Takes the module from TheEngine, so a Bridge can be made only inside a test, after SetUp.
    // The renderer is kept between calls to Render.
    Bridge() : renderer_(Korvane::RenderBudget {512ull << 20, 1, 15}, TheEngine().handle()) {}

    // Returns one pixel list per output, in output order; formats supplies the matching output
    // maps. The chosen graph must exist, as the index is not checked.
    std::vector<std::vector<std::uint16_t>> Render(const fs::path& file, float level,
                                                   const std::vector<OutputNode*>& formats, std::size_t graph = 0)
    {
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as a
        // function declaration.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Declared before the instances so that it is destroyed after them: an instance refers to
        // its description.
        Korvane::PackageDesc package(bytes.data(), bytes.size(), Korvane::PixelFormatPolicy {0x60F, 0});
        Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>> instances;
        Korvane::makeGraphInstances(instances, package);
        Korvane::GraphInstance& instance = *instances[graph];
        static_cast<Korvane::InputInstanceNumerical<float>&>(*instance.inputs()[0]).setValue(level);
        auto& size = static_cast<Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>&>(*instance.inputs()[1]);
        const Zel::Max::RendererSettings& settings = *Zel::Max::GetRendererSettings();
        // The plugin takes its size from the renderer settings, so the bridge must do so too or
        // the images would differ in size. 512 gives log2 = 9; the cast cuts off fractions, so the
        // settings are expected to be powers of two.
        size.setValue({static_cast<int>(std::log2(settings.globalX)), static_cast<int>(std::log2(settings.globalY))});
        renderer_.enqueueGraph(instance);
        // The run must follow the queueing. It is synchronous, so the results can be taken right
        // below.
        renderer_.startRun(0, 0);
        std::vector<std::vector<std::uint16_t>> images;
        for (std::size_t i = 0; i < instance.outputs().size(); ++i) {
            // The result is held in a local for as long as the image pointer is used, since that
            // pointer only looks into it.
            Korvane::RenderResultPtr result = instance.outputs()[i]->takeResult();
            const auto* image = dynamic_cast<const Korvane::RenderResultImage*>(result.get());
            if (image == nullptr || i >= formats.size()) {
                // An empty entry keeps the list in step with the outputs; skipping it would shift
                // the later images against the node's maps.
                images.emplace_back();
                continue;
            }
            // Starts from the map's own bitmap settings so that both sides hold the same pixel
            // format, and changes only the size to that of the rendered texture.
            BitmapInfo info = formats[i]->GetBitmapInfo();
            info.SetWidth(image->texture().texture.width);
            info.SetHeight(image->texture().texture.height);
            Bitmap* bitmap = TheManager->Create(&info);
            Zel::Max::Nodes::CopyTextureToBitmap(*bitmap, image->texture().texture, false);
            images.push_back(Pixels(bitmap));
            // The pixels have been copied out by now, so the bitmap can be given back to the host.
            bitmap->DeleteThis();
        }
        return images;
    }

private:
    Korvane::Renderer renderer_;
};

// The values are copies, so a snapshot taken before a render can still be compared after the map's
// bitmap has changed.
std::vector<std::vector<std::uint16_t>> MapPixels(BitmapTex* node)
{
    std::vector<std::vector<std::uint16_t>> images;
    for (OutputNode* map : Maps(node)) {
        images.push_back(Pixels(map->GetBitmap(0)));
    }
    return images;
}

// Cuts each code unit down to a char, which keeps the text intact for ASCII only.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A dependent of the node that records the multi-output messages.
class Listener : public ReferenceMaker {
public:
    // Registering the reference is what makes the host send the node's messages here. The members
    // have their initial values before this body runs, so target_ is not cleared afterwards. A
    // test must call DeleteAllRefsFromMe before the listener leaves its scope, or the node would
    // notify a dead object.
    explicit Listener(ReferenceTarget* target) { ReplaceReference(0, target); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? target_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) {
            target_ = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage message, bool) override
    {
        if (message == MultiOutputChannelNumbersChangedMessage) {
            // For this message the part argument carries the address of the table of changes. The
            // entries are copied because the table belongs to the sender.
            const auto* changes = reinterpret_cast<const Tab<MultiOutputChannelNumberChanged>*>(part);
            std::vector<std::pair<int, int>> entries;
            for (int i = 0; i < changes->Count(); ++i) {
                entries.emplace_back((*changes)[i].previous, (*changes)[i].current);
            }
            renumberings.push_back(entries);
        } else if (message == MultiOutputChannelsChangedMessage) {
            ++channelChanges;
        } else if (message == REFMSG_CHANGE) {
            ++changes;
        }
        return REF_SUCCEED;
    }
    std::vector<std::vector<std::pair<int, int>>> renumberings;
    int channelChanges = 0;
    int changes = 0;

private:
    RefTargetHandle target_ = nullptr;
};

class GraphNodeRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>("graph_node_render");
        HostControl::SetMainThread();
        // The host's folders, and with them the image cache, move under the test's own folder, so
        // that cache files of one test cannot feed another.
        HostControl::SetFolderRoot(MSTR(HostForm(root_->Path())));
        theEngine = &Korvane::Testing::bytecodeEngine();
        // Has to come before the first node, as loading a package starts a render on this engine.
        Zel::Max::SetEngineModule(TheEngine().handle());
        ScriptEngineControl::Reset();
    }
    void TearDown() override
    {
        // The order matters: the render service goes first, then the tasks it left are run while
        // the nodes still exist, then the nodes are deleted and what that queued is run. The
        // engine is taken away last.
        Zel::Max::DestroyRenderService();
        PumpAll();
        // A node whose last dependent went has been deleted by the host.
        for (AnimHandle handle : nodes_) {
            // Handles are kept instead of pointers because this lookup gives null for a node that
            // is already gone, where a stored pointer would dangle and be deleted twice.
            if (Animatable* node = Animatable::GetAnimByHandle(handle)) {
                static_cast<ReferenceTarget*>(static_cast<ReferenceMaker*>(node))->DeleteMe();
            }
        }
        PumpAll();
        Zel::Max::SetEngineModule(nullptr);
        HostControl::SetFolderRoot(MSTR());
    }
    BitmapTex* CreateNode()
    {
        auto* node = static_cast<GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        Keep(node);
        return node;
    }
    // Nodes that did not come from CreateNode, such as clones, must be passed here by the test so
    // that TearDown deletes them.
    void Keep(BitmapTex* node) { nodes_.push_back(Animatable::GetHandleByAnim(node)); }
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        fs::path path = root_->Path() / name;
        PackageTest::WriteBytes(path, bytes);
        return path;
    }
    // Builds the path where the node's cache files are expected. The GUID text loses its first and
    // last character, the braces, and the host's backslashes become slashes for the file system.
    // The result changes with the node's GUID, so a clone has another folder than its source.
    static fs::path CacheFolder(BitmapTex* node)
    {
        std::u16string guid = AsGraphNode(node)->GetUniqueIDText().str();
        std::string images = Narrow(GetCOREInterface()->GetDir(APP_IMAGE_DIR));
        std::replace(images.begin(), images.end(), '\\', '/');
        return fs::path(images) / "QuintariaCache" / Narrow(guid.substr(1, guid.size() - 2));
    }
    static void PumpAll()
    {
        // A task may queue further ones, so the rounds go on until one has run nothing. This does
        // not wait for a render still at work on another thread.
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
    }
    // Runs tasks until the condition holds and tells whether it did within kWait. The condition is
    // checked again and again, so it should change nothing.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return HostControl::PumpMainThreadTasks(done, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
    }

    std::unique_ptr<TempRoot> root_;
    std::vector<AnimHandle> nodes_;
};

TEST_F(GraphNodeRender, ChoosingAFileRendersOnceAndMakesOneMapPerOutputEqualToTheBridgeAlone)
{
    // The base colour stands in the middle on purpose: a node that simply showed the first or last
    // output would fail below.
    const std::vector<OutputSpec> outputs = {
        {"normal", "Normal", "normal"}, {"base", "Base Color", "baseColor", true}, {"height", "Height", "height"}};
    const fs::path file = Write("wood.qntar", OneGraph(outputs));
    BitmapTex* node = CreateNode();
    SetPackagePath(node, file);
    GraphNode* graphNode = AsGraphNode(node);

    // One engine start for the whole load; undo left as it was.
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(theHold.IsSuspended(), FALSE);
    ASSERT_EQ(Labels(node), (std::vector<std::u16string> {u"Normal", u"Base Color", u"Height"}));
    std::vector<std::uint32_t> uids;
    for (OutputNode* map : Maps(node)) {
        EXPECT_EQ(map->GetName(), map->GetOutputLabel());
        uids.push_back(map->GetOutputUID());
    }
    // The node shows the base colour, and offers one channel per map.
    EXPECT_EQ(graphNode->GetBitmap(0), Maps(node)[1]->GetBitmap(0));
    EXPECT_EQ(graphNode->GetShownOutputName().str(), u"Base Color");
    // Usage 1 finds the baseColor output. Usage 0 is carried by no output here, and the label for
    // it is then empty text.
    EXPECT_TRUE(graphNode->HasOutputWithUsage(1));
    EXPECT_FALSE(graphNode->HasOutputWithUsage(0));
    EXPECT_EQ(graphNode->GetOutputLabelByUsage(1).str(), u"Base Color");
    EXPECT_EQ(graphNode->GetOutputLabelByUsage(0).str(), u"");
    auto* channels = static_cast<IMultipleOutputChannelsWithChannelValues*>(
        node->GetInterface(IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID));
    ASSERT_NE(channels, nullptr);
    // Both interface ids lead to one object, so a consumer that knows only the plain interface
    // sees the same channels.
    EXPECT_EQ(node->GetInterface(IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID), channels);
    EXPECT_EQ(channels->NumOutputChannels(), 3);
    EXPECT_EQ(channels->GetOutputChannelName(2).str(), u"Height");
    // Valid channels are 0 to 2. One past the end and -1 both give an empty name.
    EXPECT_EQ(channels->GetOutputChannelName(3).str(), u"");
    EXPECT_EQ(channels->GetOutputChannelName(-1).str(), u"");
    Texmap* channelMap = nullptr;
    EXPECT_TRUE(channels->GetOutputChannelValueTexmap(1, 0, channelMap));
    EXPECT_EQ(channelMap, static_cast<Texmap*>(Maps(node)[1]));
    // The bitmap file name is the package's.
    EXPECT_EQ(std::u16string(graphNode->GetBitmapInfo().Name()), u"wood.qntar");

    Bridge bridge;
    // 0.5 is the default of "level" in the package, which the freshly loaded node still has.
    const auto expected = bridge.Render(file, 0.5f, Maps(node));
    const auto shown = MapPixels(node);
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(shown[i].empty());
        EXPECT_EQ(shown[i], expected[i]);
    }
    // Guards the comparison itself: if all outputs were drawn alike, a map that showed the wrong
    // output would go unnoticed.
    EXPECT_NE(shown[0], shown[1]);
    // One cache file per output, named by its uid.
    for (std::uint32_t uid : uids) {
        EXPECT_TRUE(fs::is_regular_file(CacheFolder(node) / (std::to_string(uid) + ".quintariacache"))) << uid;
    }
}

TEST_F(GraphNodeRender, TheShownOutputFollowsTheRememberedLabelThenBaseColourThenDiffuseThenTheFirst)
{
    struct Case {
        const char* name;
        std::vector<OutputSpec> outputs;
        std::u16string remembered;
        int shown; // map index; -1 none
    };
    const std::vector<Case> cases = {
        {"base colour", {{"n", "Normal", "normal"}, {"d", "Diffuse", "diffuse"}, {"b", "Base Color", "baseColor"}}, u"", 2},
        {"diffuse", {{"h", "Height", "height"}, {"d", "Diffuse", "diffuse"}}, u"", 1},
        {"first", {{"h", "Height", "height"}, {"n", "Normal", "normal"}}, u"", 0},
        {"remembered", {{"b", "Base Color", "baseColor"}, {"n", "Normal", "normal"}}, u"Normal", 1},
        {"remembered, lacking", {{"b", "Base Color", "baseColor"}, {"n", "Normal", "normal"}}, u"Rough", -1},
        // The remembered label wins over a channel-less output before it;
        // without an output of that label, the first channel-less one shows.
        {"remembered after a channel-less first",
         {{"x", "Mask", ""}, {"b", "Base Color", "baseColor"}, {"t", "Third", "height"}}, u"Third", 2},
        {"remembered, lacking, channel-less first",
         {{"x", "Mask", ""}, {"b", "Base Color", "baseColor"}, {"t", "Third", "height"}}, u"Rough", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapTex* node = CreateNode();
        // Set before the load because the output to show is chosen while the package loads.
        AsGraphNode(node)->GetParamManager().GetSelection().shownOutput = MSTR(c.remembered);
        SetPackagePath(node, Write(std::string(c.name) + ".qntar", OneGraph(c.outputs)));
        ASSERT_EQ(Maps(node).size(), c.outputs.size());
        for (std::size_t i = 0; i < Maps(node).size(); ++i) {
            // Tests both directions: the expected map's bitmap is the one shown, and no other
            // map's is. With -1 the comparison has to be false for each map.
            EXPECT_EQ(node->GetBitmap(0) == Maps(node)[i]->GetBitmap(0), static_cast<int>(i) == c.shown) << i;
        }
        // Even when the remembered label is lacking and no map is shown, the node still hands out
        // a bitmap of its own.
        EXPECT_NE(node->GetBitmap(0), nullptr);
    }
}

TEST_F(GraphNodeRender, ANewPackageRenumbersTheChannelsAndAMaterialSlotGetsASelectorWithTwoOutputsOrMore)
{
    BitmapTex* node = CreateNode();
    auto* material = static_cast<Mtl*>(static_cast<MtlBase*>(static_cast<ReferenceTarget*>(static_cast<ReferenceMaker*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(MATERIAL_CLASS_ID, Class_ID(DMTL_CLASS_ID, 0)))))));
    ASSERT_NE(material, nullptr);
    // The node sits in the slot before it has a package, since the selector is put in during the
    // load, when the number of outputs becomes known.
    material->SetSubTexmap(1, node);
    Listener listener(node);

    // One output: the slot keeps the node.
    SetPackagePath(node, Write("one.qntar", OneGraph({{"A", "A", "diffuse"}})));
    EXPECT_EQ(material->GetSubTexmap(1), static_cast<Texmap*>(node));

    // Three outputs: an output selector reading output 0 of the node takes
    // the slot.
    SetPackagePath(node, Write("abc.qntar", OneGraph({{"A", "A", ""}, {"B", "B", ""}, {"C", "C", ""}})));
    Texmap* selector = material->GetSubTexmap(1);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->ClassID(), OUTPUT_SELECTOR_CLASS_ID);
    auto* consumer = dynamic_cast<IMultiOutputConsumer*>(selector->GetInterface(IMULTIOUTPUTCONSUMER_INTERFACE_ID));
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(consumer->GetOutputToBeUsed(0), 0);
    // The node is not lost from the material: it moves one level down, behind the selector.
    EXPECT_EQ(selector->GetSubTexmap(0), static_cast<Texmap*>(node));
    // A slot behind a selector gets no second one.
    SetPackagePath(node, Write("ab.qntar", OneGraph({{"A", "A", ""}, {"B", "B", ""}})));
    EXPECT_EQ(material->GetSubTexmap(1), selector);

    // Reordered and one gone: {old, new} per kept output, {old, -1} per
    // vanished one.
    SetPackagePath(node, Write("abc2.qntar", OneGraph({{"A", "A", ""}, {"B", "B", ""}, {"C", "C", ""}})));
    // The load just above has sent messages as well; they are dropped so that the last entry
    // surely belongs to the next load.
    listener.renumberings.clear();
    SetPackagePath(node, Write("ca.qntar", OneGraph({{"C", "C", ""}, {"A", "A", ""}})));
    // Must stop the test here, as back() on an empty list is undefined.
    ASSERT_FALSE(listener.renumberings.empty());
    // Before, A, B, C had 0, 1, 2. Now C goes from 2 to 0 and A from 0 to 1, listed in the new
    // order, and B, which had 1, follows at the end with -1.
    EXPECT_EQ(listener.renumberings.back(), (std::vector<std::pair<int, int>> {{2, 0}, {0, 1}, {1, -1}}));

    // A disabled output's entry is written {previous, -1}.
    GraphNode* graphNode = AsGraphNode(node);
    graphNode->GetCurrentGraphInstance()->outputs()[0]->setEnabled(false);
    listener.renumberings.clear();
    graphNode->UpdateOutputChannelMap();
    ASSERT_EQ(listener.renumberings.size(), 1u);
    // C at 0 is disabled and gets -1, while A keeps 1: channels do not move up to fill the gap, so
    // consumers of A stay connected.
    EXPECT_EQ(listener.renumberings[0], (std::vector<std::pair<int, int>> {{0, -1}, {1, 1}}));
    graphNode->UpdateOutputChannelMap();
    // A second update with nothing changed still sends a message. C's previous number is now -1 as
    // well, because the first update stored it.
    EXPECT_EQ(listener.renumberings[1], (std::vector<std::pair<int, int>> {{-1, -1}, {1, 1}}));
    // The listener lets go first, while the node surely exists; deleting the material can take the
    // selector and the node with it.
    listener.DeleteAllRefsFromMe();
    material->DeleteMe();
}

TEST_F(GraphNodeRender, LaterResultsArriveThroughMainThreadTasksAndAParameterReadRendersOncePerTime)
{
    // Only the first output reads "level". The second is there to show that a change of the input
    // leaves it alone.
    const fs::path file = Write("level.qntar", OneGraph({{"base", "Base Color", "baseColor", true}, {"flat", "Flat", ""}}));
    BitmapTex* node = CreateNode();
    SetPackagePath(node, file);
    GraphNode* graphNode = AsGraphNode(node);
    Listener listener(node);
    const auto before = MapPixels(node);

    // A changed input and an asynchronous request: new pixels once the
    // delivery has run, the bridge's for that value; consumers told.
    Level(node).setValue(0.75f);
    graphNode->QueueGraphNodeRender();
    // Waits for output 0 alone, as it is the one that must change. The tasks that may still be
    // queued behind its delivery are run right after.
    ASSERT_TRUE(PumpUntil([&] { return MapPixels(node)[0] != before[0]; }));
    PumpAll();
    Bridge bridge;
    EXPECT_EQ(MapPixels(node)[0], bridge.Render(file, 0.75f, Maps(node))[0]);
    EXPECT_EQ(MapPixels(node)[1], before[1]);
    EXPECT_GT(listener.changes, 0);

    // A parameter read at a new time renders once, synchronously.
    IParamBlock2* block = graphNode->GetDynamicBlock();
    ASSERT_NE(block, nullptr);
    // Counted after the bridge's first render, so the numbers below start from a known point.
    const std::size_t starts = Starts();
    Level(node).setValue(0.25f);
    float value = 0;
    Interval valid = FOREVER;
    // The time is in ticks, where 160 is one frame at 30 frames per second. The read itself starts
    // the render, without any pumping, and the new pixels are there when it returns.
    block->GetValue(0, 160, value, valid);
    EXPECT_EQ(Starts(), starts + 1);
    EXPECT_EQ(MapPixels(node)[0], bridge.Render(file, 0.25f, Maps(node))[0]);
    Level(node).setValue(0.5f);
    // The input has changed but the time has not, so this read starts nothing: the time decides,
    // not the value.
    block->GetValue(0, 160, value, valid);
    EXPECT_EQ(Starts(), starts + 2); // the bridge's own render
    block->GetValue(0, 320, value, valid);
    // One start for time 160, one for the bridge, one for time 320.
    EXPECT_EQ(Starts(), starts + 3);
    listener.DeleteAllRefsFromMe();
}

TEST_F(GraphNodeRender, AResultForAGraphNoLongerCurrentChangesNothing)
{
    BitmapTex* node = CreateNode();
    SetPackagePath(node, Write("two.qntar", RenderPackage({{"Wood", {{"w", "Wood", "", true}}},
                                                            {"Stone", {{"s", "Stone", "", true}}}})));
    GraphNode* graphNode = AsGraphNode(node);
    const auto before = MapPixels(node);
    Level(node).setValue(0.75f);
    // Empties the queue so that the count of two below can only come from the render queued next.
    PumpAll();
    graphNode->QueueGraphNodeRender();
    // The result and the run's end wait in the task queue while another
    // graph becomes current.
    const auto giveUp = std::chrono::steady_clock::now() + kWait;
    // The tasks are only counted, not run, because both must still be waiting when the graph is
    // switched. The deadline ends the loop if the render hangs.
    while (HostControl::PendingMainThreadTaskCount() < 2 && std::chrono::steady_clock::now() < giveUp) {
        HostControl::WaitForMainThreadTask(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(HostControl::PendingMainThreadTaskCount(), 2);
    // The key is the graph's label. Setting it directly, without a render for the new graph,
    // leaves the waiting result as the only thing that could alter the maps.
    graphNode->GetParamManager().GetSelection().currentGraphKey = MSTR(u"Stone");
    PumpAll();
    EXPECT_EQ(MapPixels(node), before);
}

TEST_F(GraphNodeRender, TwoNodesOfOnePackageWithEqualInputsShowEqualPixels)
{
    // Both graphs end up linked into one binary; the second's uids are
    // renamed there.
    const fs::path file = Write("pair.qntar", OneGraph({{"base", "Base Color", "baseColor", true}, {"flat", "Flat", ""}}));
    BitmapTex* first = CreateNode();
    BitmapTex* second = CreateNode();
    SetPackagePath(first, file);
    SetPackagePath(second, file);
    EXPECT_EQ(MapPixels(first), MapPixels(second));
    // Two empty images would also be equal, so one side is checked to hold pixels.
    EXPECT_FALSE(MapPixels(first)[0].empty());
}

TEST_F(GraphNodeRender, AReloadKeepsTheFirstGraphsValuesAndReplacesUserPresetsAndTheFileTimeIsWatched)
{
    const fs::path file = Write("reload.qntar", RenderPackage({{"Wood", {{"w", "Wood", "", true}}},
                                                               {"Stone", {{"s", "Stone", "", true}}}}));
    BitmapTex* node = CreateNode();
    SetPackagePath(node, file);
    GraphNode* graphNode = AsGraphNode(node);
    Level(node).setValue(0.75f);
    // Leaves the second graph current so that the reload has to return to the first one by itself,
    // and shows that the value of 0.75 set on Wood survives while Wood is not current.
    graphNode->GetParamManager().GetSelection().currentGraphKey = MSTR(u"Stone");
    graphNode->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")][MSTR(u"mine")] = Korvane::PresetRecord();
    EXPECT_FALSE(graphNode->IsPackageFileChanged());

    // The file changes on disk: one more output in the first graph.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    EXPECT_TRUE(graphNode->IsPackageFileChanged());
    PackageTest::WriteBytes(file, RenderPackage({{"Wood", {{"w", "Wood", "", true}, {"x", "Extra", ""}}},
                                                 {"Stone", {{"s", "Stone", "", true}}}}));
    // Writing the file has set its time to the present, so it is moved forward again to differ
    // clearly from the time noted at the first load.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(2));
    EXPECT_TRUE(graphNode->ReloadPackage());
    // The reload does not keep the choice of Stone; the first graph of the package becomes
    // current.
    EXPECT_EQ(graphNode->GetParamManager().GetSelection().currentGraphKey.str(), u"Wood");
    EXPECT_EQ(Level(node).value(), 0.75f);
    EXPECT_EQ(Labels(node), (std::vector<std::u16string> {u"Wood", u"Extra"}));
    EXPECT_EQ(graphNode->GetParamManager().GetSelection().presets[MSTR(u"pkg://Wood")].count(MSTR(u"mine")), 0u);
    EXPECT_FALSE(graphNode->IsLoading());
    // The reload has noted the new file time itself, so no separate refresh is needed.
    EXPECT_FALSE(graphNode->IsPackageFileChanged());
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    EXPECT_TRUE(graphNode->IsPackageFileChanged());
    graphNode->RefreshPackageTimestamp();
    EXPECT_FALSE(graphNode->IsPackageFileChanged());

    // A reload of a file that no longer reads leaves everything.
    const auto pixels = MapPixels(node);
    // Two bytes cannot hold an archive. As the reload still returns true, the labels and pixels
    // are what show that the old package was kept.
    PackageTest::WriteBytes(file, {'7', 'z'});
    EXPECT_TRUE(graphNode->ReloadPackage());
    EXPECT_EQ(Labels(node), (std::vector<std::u16string> {u"Wood", u"Extra"}));
    EXPECT_EQ(MapPixels(node), pixels);
    EXPECT_FALSE(graphNode->IsLoading());
}

TEST_F(GraphNodeRender, LoadPackageLeavesTheNodeAsItWasForFilesThatDoNotLoad)
{
    const std::vector<std::uint8_t> good = OneGraph({{"a", "A", ""}, {"b", "B", ""}});
    BitmapTex* node = CreateNode();
    const fs::path stored = Write("good.qntar", good);
    SetPackagePath(node, stored);
    GraphNode* graphNode = AsGraphNode(node);
    // The GUID names the cache folder, so a failed load that changed it would cut the node off
    // from its images.
    const std::u16string guid = graphNode->GetUniqueIDText().str();
    const auto pixels = MapPixels(node);
    std::vector<fs::path> bad = {root_->Path() / "missing.qntar", root_->Path(), Write("empty.qntar", {}),
                                 Write("cut.qntar", std::vector<std::uint8_t>(good.begin(), good.begin() + 40))};
    for (const fs::path& path : bad) {
        SCOPED_TRACE(path.string());
        const std::u16string text = HostForm(path);
        // Called directly because setting the parameter gives no result to check.
        EXPECT_FALSE(graphNode->LoadPackage(MaxSDK::Util::Path(text.c_str()), false, false, nullptr, nullptr));
        EXPECT_EQ(Labels(node), (std::vector<std::u16string> {u"A", u"B"}));
        EXPECT_EQ(MapPixels(node), pixels);
        EXPECT_EQ(graphNode->GetUniqueIDText().str(), guid);
        EXPECT_EQ(theHold.IsSuspended(), FALSE);
    }
    EXPECT_FALSE(graphNode->LoadPackage(MaxSDK::Util::Path(), false, false, nullptr, nullptr));
    EXPECT_EQ(Labels(node), (std::vector<std::u16string> {u"A", u"B"}));
}

TEST_F(GraphNodeRender, AnAssemblyTheLinkerRefusesGivesAPackageWithoutOutputs)
{
    // The description names outputs the assembly does not have.
    const std::vector<std::uint8_t> bytes =
        TestKit::QntarWriter()
            .file("assemblies/content/0000/p.qntasm", std::vector<std::uint8_t>(64, 0xEE))
            .file("assemblies/content/0000/p.xml",
                  std::string_view("<qntdescription asmuid=\"1\"><graphs><graph label=\"G\"><outputs>"
                                   "<output uid=\"7\" identifier=\"o\" format=\"0\"/></outputs></graph></graphs>"
                                   "</qntdescription>"))
            .build(TestKit::QntarWriter::Compression::Store);
    BitmapTex* node = CreateNode();
    SetPackagePath(node, Write("refused.qntar", bytes));
    // The load itself goes through, yet no output map is made, since 64 equal bytes give the
    // linker nothing to use. Loading must still end, or the node would stay in that state.
    EXPECT_TRUE(Maps(node).empty());
    EXPECT_FALSE(AsGraphNode(node)->IsLoading());
}

TEST_F(GraphNodeRender, ACloneShowsItsSourcesCachedImagesAndThenRendersUnderItsOwnGuid)
{
    const fs::path file = Write("clone.qntar", OneGraph({{"base", "Base Color", "baseColor", true}, {"flat", "Flat", ""}}));
    BitmapTex* source = CreateNode();
    SetPackagePath(source, file);
    Level(source).setValue(0.75f);
    // Renders at 0.75 at once, so the cache files hold images that differ from those of the
    // default 0.5 and the clone cannot match by chance.
    AsGraphNode(source)->RenderOutputsNow();
    const auto pixels = MapPixels(source);
    const std::size_t starts = Starts();

    RemapDir* remap = NewRemapDir(false);
    auto* clone = static_cast<BitmapTex*>(remap->CloneRef(source));
    // Frees only the table of the cloning run; the clone lives on and is handed to Keep for
    // deletion.
    remap->DeleteThis();
    ASSERT_NE(clone, nullptr);
    Keep(clone);
    // Equal pixels without a start mean that the images were read from the source's cache files
    // and not computed.
    EXPECT_EQ(Starts(), starts); // no engine start
    EXPECT_EQ(MapPixels(clone), pixels);
    EXPECT_EQ(Level(clone).value(), 0.75f);
    EXPECT_NE(AsGraphNode(clone)->GetUniqueIDText(), AsGraphNode(source)->GetUniqueIDText());
    // A clone has its own GUID at once but no folder until it renders, so it must not write into,
    // or depend on, a folder of its own before that.
    EXPECT_FALSE(fs::exists(CacheFolder(clone)));
    EXPECT_EQ(clone->GetBitmap(0), Maps(clone)[0]->GetBitmap(0));

    // Its first render writes under its own GUID.
    Level(clone).setValue(0.25f);
    AsGraphNode(clone)->RenderOutputsNow();
    // 100 is the uid of the package's first output.
    EXPECT_TRUE(fs::is_regular_file(CacheFolder(clone) / "100.quintariacache"));

    // With the source's file deleted, the clone keeps graphs and values.
    fs::remove(file);
    remap = NewRemapDir(false);
    auto* orphan = static_cast<BitmapTex*>(remap->CloneRef(source));
    remap->DeleteThis();
    Keep(orphan);
    EXPECT_EQ(Labels(orphan), Labels(source));
    EXPECT_EQ(Level(orphan).value(), 0.75f);
    // The clone's render at 0.25 went to another folder, so the source's cache still gives the
    // images for 0.75.
    EXPECT_EQ(MapPixels(orphan), pixels);

    // A damaged cache file: the clone renders.
    std::ofstream(CacheFolder(source) / "100.quintariacache", std::ios::binary | std::ios::trunc) << "bad";
    const std::size_t before = Starts();
    remap = NewRemapDir(false);
    auto* rendered = static_cast<BitmapTex*>(remap->CloneRef(source));
    remap->DeleteThis();
    Keep(rendered);
    // The package file is already deleted here, so this render works from the graph taken over
    // from the source.
    EXPECT_GT(Starts(), before);
    ASSERT_EQ(MapPixels(rendered).size(), 2u);
    EXPECT_EQ(MapPixels(rendered)[1], pixels[1]);
    EXPECT_FALSE(MapPixels(rendered)[0].empty());
    EXPECT_TRUE(fs::is_regular_file(CacheFolder(rendered) / "100.quintariacache"));
}

} // namespace
