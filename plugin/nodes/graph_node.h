// The graph texture map: the host texture map that brings one package into
// a scene. It holds at most one loaded package, one framework graph
// instance per graph of it, the run-time parameter block of the current
// graph's inputs and one output texture map per image output; it shows the
// bitmap of one output (or a placeholder of its own) like a bitmap texture
// map.
//
// References and sub-animatables: 0 UV generator, 1 "params", 2 run-time
// block of the current graph's inputs, 3 "Presets", 4 texture output. Every
// host call reaches the node on the main thread; only
// GraphNodeFromGraphInstance is used from the render thread.
#pragma once

#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/nodes/graph_node_param_manager.h"
#include "plugin/nodes/i_graph_node.h"
#include "plugin/nodes/wired_texmap.h"

#include "framework/base/aligned_allocator.h"

#include <IMultipleOutputChannels.h>
#include <Path.h>
#include <bitmap.h>
#include <iparamb2.h>
#include <notify.h>
#include <stdmat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace Korvane {
class GraphInstance;
struct PresetRecord;
class InputInstanceBase;
class OutputInstance;
class PackageDesc;
class RenderResultBase;
} // namespace Korvane

namespace Zel::Max::Nodes {

class OutputNode;

class GraphNode : public BitmapTex, public IMultipleOutputChannelsWithChannelValues, public Commands::IGraphNode {
public:
    // Reference (and sub-animatable) numbers.
    static constexpr int kUVGenRef = 0;
    static constexpr int kParamsRef = kParamsRefNo;
    static constexpr int kDynamicRef = 2;
    static constexpr int kPresetsRef = kPresetsRefNo;
    static constexpr int kTexoutRef = 4;
    static constexpr int kNumRefs = 5;

    GraphNode();
    ~GraphNode() override;

    // Identity.
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    void GetClassName(MSTR& name, bool localized = true) const override;

    // References and sub-animatables: any index above 4 names the dynamic
    // block (sub-animatables only from 15 up), negative ones nothing.
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    int NumSubs() override { return kNumRefs; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i, bool localized = true) override;
    int SubNumToRefNum(int i) override { return i; }
    RefResult NotifyRefChanged(const Interval& changeInterval, RefTargetHandle target, PartID& partId,
                               RefMessage message, bool propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    void DeleteThis() override { delete this; }

    // Parameter blocks: 0 the UV generator's block 0, 1 "params", 2 the
    // dynamic block, 3 "Presets", 4 the texture output's block 0, above 4
    // the dynamic block, negative null (the argument read as a 16-bit
    // signed number).
    int NumParamBlocks() override { return 3; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(short id) override;
    BOOL IsParamBlockDesc2Used(ParamBlockDesc2* desc) override;

    // Texture map.
    void Reset() override;
    void Update(TimeValue t, Interval& valid) override;
    Interval Validity(TimeValue) override { return validity_; }
    // The parameter manager's dialog, with the input rollups when a package
    // is loaded.
    ParamDlg* CreateParamDlg(HWND editorWindow, IMtlParams* params) override;
    // Hands the UV generator to the UV generator's dialog the rollup builder
    // made; false for any other dialog.
    BOOL SetDlgThing(ParamDlg* dialog) override;
    // The shown bitmap through the UV generator and the texture output;
    // magenta with maps off, without a bitmap, or when the UV generator or
    // the texture output is gone.
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0, 0, 0); }
    // Answered by the UV generator (its defaults when it is gone).
    void GetUVTransform(Matrix3& transform) override;
    int GetTextureTiling() override;
    int GetUVWSource() override;
    ULONG LocalRequirements(int subMtlNum) override;
    void LocalMappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq) override;
    void SetOutputLevel(TimeValue t, float level) override;

    // Broadcasts the host's bitmap-reload notification with the bitmap's
    // file name.
    void fnReload() override;

    // The package path's asset (parameter 2 of "params" at time 0).
    const MaxSDK::AssetManagement::AssetUser& GetMap() override;
    // With FILE_ENUM_ACCESSOR_INTERFACE the callback gets an accessor of the
    // package path; otherwise the path is recorded as an input asset.
    void EnumAuxFiles(MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD flags) override;

    // Sub-texture-maps: slot i is the i-th texture-map parameter of the
    // run-time block (the image inputs of the current graph).
    int NumSubTexmaps() override;
    // The block's texture map of slot i; an empty slot gets back the texture
    // map last set for its input.
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i, bool localized = true) override;

    // The distinct materials that use `target` directly or through other
    // reference targets, searched down to `limit` levels; `counted` holds
    // the materials met so far.
    static int GetMaterialDependents(ReferenceTarget* target, int limit, int depth, std::set<ReferenceMaker*>& counted);
    BOOL SupportTexDisplay() override { return TRUE; }
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;

    // Bitmap-texture settings.
    void SetFilterType(int type) override { filterType_ = type; }
    void SetAlphaSource(int source) override;
    void SetEndCondition(int condition) override { endCondition_ = condition; }
    void SetAlphaAsMono(BOOL on) override { alphaAsMono_ = on; }
    void SetAlphaAsRGB(BOOL on) override { alphaAsRGB_ = on; }
    void SetPremultAlpha(BOOL on) override { premultAlpha_ = on; }
    void SetStartTime(TimeValue t) override { startTime_ = t; }
    void SetPlaybackRate(float rate) override { playbackRate_ = rate; }
    int GetFilterType() override { return filterType_; }
    int GetAlphaSource() override { return alphaSource_; }
    int GetEndCondition() override { return endCondition_; }
    BOOL GetAlphaAsMono(BOOL) override { return alphaAsMono_; }
    BOOL GetAlphaAsRGB(BOOL) override { return alphaAsRGB_; }
    BOOL GetPremultAlpha(BOOL) override { return premultAlpha_; }
    TimeValue GetStartTime() override { return startTime_; }
    float GetPlaybackRate() override { return playbackRate_; }
    UVGen* GetUVGen() override { return uvGen_; }
    UVGen* GetTheUVGen() override { return uvGen_; }
    TextureOutput* GetTexout() override { return texout_; }
    Bitmap* GetBitmap(TimeValue) override { return bitmap_; }
    // The bitmap file name (the package's name), and its asset; null is
    // ignored. The node's own name is not touched.
    void SetMapName(const MCHAR* name, bool isUIAction = false) override;
    void SetMap(const MaxSDK::AssetManagement::AssetUser& asset) override { bitmapInfo_.SetAsset(asset); }

    // The multi-output interfaces are answered by the node itself (its
    // mixin part forwards here); other ids as a bitmap texture map.
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return BitmapTex::GetInterface(id); }

    // Multi-output channels: channel i is output texture map i, named by
    // its output's label (empty outside 0 to count - 1).
    int NumOutputChannels() override { return static_cast<int>(outputNodes_.size()); }
    MSTR GetOutputChannelName(int index) override;
    MSTR GetOutputChannelLocalizedName(int index) override { return GetOutputChannelName(index); }
    ParamType2 GetOutputChannelType(int) override { return TYPE_TEXMAP; }
    bool GetOutputChannelValue(int index, TimeValue t, FPValue& value) override;
    bool GetOutputChannelValueTexmap(int index, TimeValue t, Texmap*& value) override;

    // The current graph: the one whose key is the selection's graph key;
    // with an empty key the first graph, whose key is then stored. Null
    // without graphs or when the key names none.
    Korvane::GraphInstance* GetCurrentGraphInstance();
    // The same without storing the key.
    const Korvane::GraphInstance* GetCurrentGraphInstance() const;
    // The input of the current graph (read-only choice) with exactly that
    // identifier; null when none.
    Korvane::InputInstanceBase* FindInputByIdentifier(std::string_view identifier) const;
    // The node whose anim handle the instance carries; null when the
    // instance is null or the node is gone. Safe on any thread.
    static GraphNode* GraphNodeFromGraphInstance(const Korvane::GraphInstance* graph);

    // Applies one asynchronously computed output (the render service's
    // main-thread task): only an enabled output of the current graph; its
    // first waiting result is taken and destroyed after use.
    void ApplyComputedOutput(Korvane::OutputInstance* output);

    // Rendering. RenderAndCreateOutputs renders every output of the current
    // graph synchronously, makes one output texture map per enabled output
    // that gave an image, chooses the shown output and, when asked, imports
    // the presets the package embeds. CreateOutputNodesFromCache makes the
    // maps from the output cache files instead, rendering once when a file
    // is missing or unusable. RenderOutputsNow renders the dirty outputs
    // synchronously into the existing maps; RenderAtTime does so once per
    // new time, never while loading. QueueGraphNodeRender asks the render
    // service for an asynchronous render. Each does nothing without a
    // current graph (RenderOutputsNow still tells the dependents).
    void RenderAndCreateOutputs(bool importPresets);
    void CreateOutputNodesFromCache();
    void RenderOutputsNow();
    void RenderAtTime(TimeValue t);
    void QueueGraphNodeRender();
    // Whether some output texture map has the usage; the label of the first
    // one that has it (empty when none).
    bool HasOutputWithUsage(int usage) const;
    MSTR GetOutputLabelByUsage(int usage) const;
    // Puts the host's output selector between the node and every map slot
    // of a dependent that holds it directly, when the node has two or more
    // channels.
    void CreateMultiOutSelectors();

    GraphNodeParamManager& GetParamManager() { return paramManager_; }
    const GraphNodeParamManager& GetParamManager() const { return paramManager_; }
    const MaxSDK::Util::Path& GetPackagePath() const { return packagePath_; }
    void SetPackagePath(const MaxSDK::Util::Path& path) { packagePath_ = path; }
    const MSTR& GetPackageName() const { return packageName_; }
    // Package name := the leaf of path.
    void SetPackageName(const MaxSDK::Util::Path& path);
    std::int64_t GetPackageFileTimeStamp() const { return packageFileTime_; }
    void SetPackageFileTimeStamp(std::int64_t seconds) { packageFileTime_ = seconds; }
    Korvane::PackageDesc* GetPackageDesc() const { return package_.get(); }
    void SetPackageDesc(std::unique_ptr<Korvane::PackageDesc> package);
    bool HasPackage() const { return package_ != nullptr; }
    std::vector<OutputNode*>& GetOutputNodes() { return outputNodes_; }
    Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>>& GetGraphInstances() { return graphInstances_; }
    const Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>>& GetGraphInstances() const { return graphInstances_; }
    const MSTR& GetUniqueIDText() const { return guidText_; }
    const GUID& GetUniqueID() const { return guid_; }
    const GUID& GetCacheID() const { return cacheGuid_; }
    bool GetLockResolution() const { return lockResolution_ != 0; }
    void SetLockResolution(BYTE on) { lockResolution_ = on; }
    bool GetUsePhysicalSize() const { return usePhysicalSize_ != 0; }
    void SetUsePhysicalSize(BYTE on) { usePhysicalSize_ = on; }
    bool IsLoading() const { return loading_ != 0; }
    void MarkLoading() { loading_ = 1; }
    void ClearLoading() { loading_ = 0; }
    bool IsSilent() const { return silent_ != 0; }
    const MSTR& GetShownOutputName() const { return shownOutputName_; }
    IParamBlock2* GetDynamicBlock() const { return dynamicBlock_; }
    ParamBlockDesc2* GetDynamicParamBlockDesc() const { return dynamicDesc_; }
    void SetDynamicParamBlockDesc(ParamBlockDesc2* desc) { dynamicDesc_ = desc; }
    std::uint64_t GetParamBlockVersion() const { return paramBlockVersion_; }
    void SetParamBlockVersion(std::uint64_t version) { paramBlockVersion_ = version; }
    TimeValue GetLastRenderedTime() const { return lastRenderedTime_; }
    void SetLastRenderedTime(TimeValue t) { lastRenderedTime_ = t; }
    const BitmapInfo& GetBitmapInfo() const { return bitmapInfo_; }
    // Texture maps wired to image inputs of the current graph by input uid,
    // each kept alive by the node until replaced. A new package or graph
    // keeps those whose uid names an image input of its current graph.
    std::map<std::uint32_t, WiredTexmap>& GetImageInputTexmaps() { return imageInputTexmaps_; }
    // Channel numbering of the outputs by output-label key.
    std::map<MSTR, int>& GetOutputChannelMap() { return outputChannels_; }
    // Held while the UV generator reference changes and while output
    // texture maps copy the generator; not recursive.
    std::mutex& GetUVGenLock() { return uvGenLock_; }

    // A new node GUID, also as cache GUID and as braced text.
    void GenerateUniqueID();
    void RegenerateUniqueID() { GenerateUniqueID(); }
    // Cache GUID := node GUID (before the output cache is written).
    void CommitCacheID() { cacheGuid_ = guid_; }

    // The input rollup dialogs built for the node, in the order registered.
    void RegisterRollupDialog(const std::shared_ptr<ParamDlg>& dialog);
    // Removes the first entry holding that dialog, keeping the others' order.
    void UnregisterRollupDialog(const ParamDlg* dialog);
    const std::vector<std::shared_ptr<ParamDlg>>& GetRollupDialogs() const { return rollupDialogs_; }
    // Has the main dialog drop every registered dialog (while it is still
    // the class's master dialog), then forgets them.
    void DeleteRollupDialogs();

    // The host's per-node colour notification (272): the output texture
    // maps apply their colour spaces again.
    static void OnColorNotification(void* param, NotifyInfo* info);

    // A new output texture map bound to the output, with a bitmap of the
    // output's format; null when the host makes no bitmap. Not added to the
    // node's list.
    OutputNode* CreateOutputNode(Korvane::OutputInstance* output);
    // Unbinds and deletes every output texture map.
    void ClearOutputNodes();
    // Shows the bitmap of the first output texture map whose label is the
    // name or whose usage is the code; nothing changes when there is none.
    void ShowOutput(const MSTR& name, int usage);
    // Takes a computed image of one of the node's outputs into the map that
    // shows it, then tells the dependents; other results are ignored.
    void ApplyComputedImage(OutputNode& map, const Korvane::RenderResultBase& result);
    // The node shows `replacement` (which may be null) where it showed
    // `old`, a bitmap an output texture map is about to destroy.
    void ReplaceShownBitmap(const Bitmap* old, Bitmap* replacement);

    // Package loading. LoadPackage reads the package at path (or copies the
    // one the source node holds) and, only when it has a graph, replaces the
    // node's package with it, makes its graph instances, applies the preset
    // to the current graph and rebuilds the run-time block; true then. A
    // package that cannot be read or has no graph leaves the node as it was.
    bool LoadPackage(const MaxSDK::Util::Path& path, bool keepPresets, bool fromCache,
                     const Korvane::PresetRecord* preset, GraphNode* source);
    // Reads the package at path and makes its graph instances, nothing more
    // (the package-path accessor's temporary node); false without a graph.
    bool ReadPackage(const MaxSDK::Util::Path& path);
    void UnloadPackage();
    bool CreateGraphInstances(bool keepOutputSize);
    void RebuildInputParamBlock(bool importPresets, bool fromCache);
    // The block rebuild alone, without preset list or outputs.
    void RebuildDynamicParamBlock();
    // Loads the stored package again with the first graph current and its
    // values kept; true also when the load failed.
    bool ReloadPackage();
    // The current graph's inputs back to their defaults ("$outputsize" to
    // the settings' size), written into the block, and the rollups rebuilt;
    // nothing renders.
    void ResetInputs();
    // Modification time of the package file in seconds; 0 when it cannot be
    // examined.
    std::int64_t GetPackageFileTime() const;
    void RefreshPackageTimestamp() { packageFileTime_ = GetPackageFileTime(); }
    bool IsPackageFileChanged() const { return GetPackageFileTime() != packageFileTime_; }
    // Replaces each graph's presets with the ones its description embeds.
    void ImportEmbeddedPresets();
    // The preset panel, while the editor shows it, lists the current graph's
    // presets in key order; nothing changes without a panel or presets.
    void RefreshPresetList();
    // Renumbers the output channels by label after the outputs changed and
    // tells the consumers how they moved.
    void UpdateOutputChannelMap();

    // Scene persistence (graph_node_persistence.cpp): the node's own chunks,
    // and the rebuild of the run-time parameter block once the scene holding
    // the node has loaded (a block of an older scene is converted).
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;
    void RebuildParamBlockAfterLoad();

    // The script interface IQuintariaTexMap (graph_node_interface.cpp).
    MSTR getSourceFilePath() override;
    MSTR getCurrentPackageName() override;
    MSTR getCurrentGraphName() override;
    std::vector<MSTR> getOutputsNamesFromCurrentGraph() override;
    std::vector<MSTR> getPresetIdentifiers() override;
    // Loads the package; the named graph becomes current when it has one.
    BOOL setPackageAndGraphNames(const MSTR& packageName, const MSTR& graphName) override;
    void reloadQuintaria() override;
    void resetInputsToDefault() override;
    std::vector<MSTR> getInputsIdentifiersFromCurrentGraph() override;
    void setInputColor(const Color& value, const MSTR& identifier) override;
    void setInputInt(int value, const MSTR& identifier) override;
    void setInputFloat(float value, const MSTR& identifier) override;
    void setInputBool(BOOL value, const MSTR& identifier) override;
    void setInputComboSelection(int value, const MSTR& identifier) override;
    void setInputVec2(const Point2& value, const MSTR& identifier) override;
    void setInputVec3(const Point3& value, const MSTR& identifier) override;
    void setInputVec4(const Point4& value, const MSTR& identifier) override;
    void setInputString(const MSTR& value, const MSTR& identifier) override;
    Color getInputColor(const MSTR& identifier) override;
    int getInputInt(const MSTR& identifier) override;
    float getInputFloat(const MSTR& identifier) override;
    BOOL getInputBool(const MSTR& identifier) override;
    int getInputComboSelection(const MSTR& identifier) override;
    Point2 getInputVec2(const MSTR& identifier) override;
    Point3 getInputVec3(const MSTR& identifier) override;
    Point4 getInputVec4(const MSTR& identifier) override;
    MSTR getInputString(const MSTR& identifier) override;
    // Does nothing: the graph shown is the selection's graph key.
    void selectGraph() override;
    void RemoveAllPresets() override;
    // Removes that preset of the current graph and its entry in the panel.
    void RemoveOnePreset(const MSTR& name) override;
    void CreatePreset(const MSTR& name) override;
    void ApplyValuesToSelectedPreset() override;
    void ImportPreset(const MSTR& path) override;
    void ImportConnectorPreset(const MSTR& path) override;
    // Writes every preset of the current graph, in the order of its map.
    void ExportPreset(const MSTR& path) override;
    void exportPresetList(const MSTR& path, const std::vector<MSTR>& names) override;
    void BakeOutputsOfSelectedGraph(const MSTR& folder, const MSTR& extension) override;
    int getMaterialDependentCount() override;
    BOOL setUsePhysicalSize(BOOL value) override;
    BOOL usePhysicalSize() override;
    Point3 getCurrentGraphPhysicalSize() override;
    MSTR getUniqueID() override;

private:
    // Shows the remembered output, else base colour, else diffuse, else the
    // first output texture map.
    void ShowChosenOutput();
    // Shared by LoadPackage and ReadPackage: the package at path, or an
    // empty description when the file is missing or unreadable.
    static std::unique_ptr<Korvane::PackageDesc> ReadPackageFile(const MaxSDK::Util::Path& absolutePath);
    void SetOutputSizeDefault(Korvane::GraphInstance& graph) const;
    // Copies the value of `from` into `to` when their value types are equal.
    static void CopyInputValue(const Korvane::InputInstanceBase& from, Korvane::InputInstanceBase& to);
    void ReleaseViewportHandle();
    // The input a getter names (identifier narrowed by low bytes), of one
    // of the value types; MAXException with the getter's texts otherwise.
    Korvane::InputInstanceBase& ScriptInput(const MSTR& identifier, const char16_t* function,
                                            std::initializer_list<int> valueTypes) const;
    // Hands the wrapped value to the parameter manager, then frees it.
    void SetInputFromScript(FPValue& value, const MSTR& identifier);
    // After a load: keeps the back-patched objects that are texture maps in
    // the image-input slots and drops the rest.
    void AdoptLoadedImageInputs();
    // The image input of the current graph with this uid, or null.
    Korvane::InputInstanceBase* FindImageInput(std::uint32_t uid);
    // Lets go of the wired maps whose uid names no image input of the
    // current graph.
    void KeepWiredMapsOfCurrentGraph();
    // Renders each wired texture map into its image input, as when it was
    // wired.
    void RenderWiredImageInputs();

    GraphNodeParamManager paramManager_;
    std::vector<std::shared_ptr<ParamDlg>> rollupDialogs_;
    MSTR packageName_;
    MaxSDK::Util::Path packagePath_;
    std::int64_t packageFileTime_ = 0;
    std::unique_ptr<Korvane::PackageDesc> package_;
    Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>> graphInstances_;
    std::vector<OutputNode*> outputNodes_;
    UVGen* uvGen_ = nullptr;
    IParamBlock2* paramsBlock_ = nullptr;
    IParamBlock2* dynamicBlock_ = nullptr;
    IParamBlock2* presetsBlock_ = nullptr;
    ParamBlockDesc2* paramsDesc_;
    ParamBlockDesc2* tweaksDesc_;
    ParamBlockDesc2* presetsDesc_;
    ParamBlockDesc2* dynamicDesc_ = nullptr;
    Bitmap* bitmap_ = nullptr;
    BitmapInfo bitmapInfo_;
    std::map<MSTR, int> outputChannels_;
    // Keyed by input uid: the inputs themselves go with every unload.
    std::map<std::uint32_t, WiredTexmap> imageInputTexmaps_;
    // Filled by the host's back-patching during a load: the loaded object
    // of each wired image input (by uid), checked before it enters the map
    // above.
    std::map<std::uint32_t, void*> loadedImageInputs_;
    BYTE ownsBitmap_ = 1;
    BYTE lockResolution_ = 0;
    BYTE usePhysicalSize_ = 0;
    BYTE loading_ = 0;
    BYTE silent_ = 0;
    MSTR shownOutputName_;
    GUID guid_ {};
    MSTR guidText_;
    GUID cacheGuid_ {};
    TextureOutput* texout_ = nullptr;
    TexHandle* viewportHandle_ = nullptr;
    Interval validity_ = NEVER;
    Interval viewportValidity_ = NEVER;
    float playbackRate_ = 1.0f;
    TimeValue startTime_ = 0;
    TimeValue lastRenderedTime_ = 0;
    int endCondition_ = 0;
    int filterType_ = 0;
    int alphaSource_ = 0;
    int alphaAsMono_ = 0;
    int alphaAsRGB_ = 0;
    BOOL premultAlpha_ = 1;
    std::uint64_t paramBlockVersion_ = 1;
    std::mutex uvGenLock_;
};

} // namespace Zel::Max::Nodes
