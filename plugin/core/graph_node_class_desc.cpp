/*
 * Creates graph texture maps for the host, chooses the panel for their parameter blocks and runs
 * the process-wide counter behind their unique ids. Save and Load carry the counter through the
 * scene in one chunk, so numbering continues where the saved scene stopped. Descriptors of
 * run-time blocks follow the static ones in the descriptor's list, and their removal relies on
 * that order.
 */
#include "plugin/core/graph_node_class_desc.h"

#include "plugin/core/string_ids.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/core/qt_text.h"
#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/ui/graph_input_rollup.h"
#include "plugin/ui/preset_manager_widget.h"

#include <IMultipleOutputChannels.h>

#include <QCoreApplication>

#include <climits>
#include <cstdint>
#include <new>

namespace Zel::Max::Attributes {

namespace {
int theUniqueIdCounter = 0;
// Removal starts at this index, so the number must grow with any static block added, or that block
// would be detached too.
constexpr int kStaticParamBlockDescs = 3;
// Block 2 is the template of the run-time input blocks, whose ids start at
// 3000; every id above 14 counts as one of them.
constexpr BlockID kLastStaticBlockID = 14;
} // namespace

GraphNodeClassDesc::GraphNodeClassDesc() : TexmapClassDesc(IDS_GRAPH_NODE_CLASS_NAME, IDS_CATEGORY_MATERIALS) {}

void* GraphNodeClassDesc::Create(BOOL)
{
    auto* node = new (std::nothrow) Nodes::GraphNode();
    if (node == nullptr) {
        return nullptr;
    }
    // The interfaces are added to the descriptor, not to the new node.
    AddInterface(GetIMultipleOutputChannelsDesc());
    AddInterface(GetIMultipleOutputChannelsWithValuesDesc());
    AddInterface(Commands::GetGraphNodeInterfaceDesc());
    // The pointer leaves as void*, so it has to be converted to the base the host casts back to;
    // with several bases the addresses may differ.
    return static_cast<Animatable*>(node);
}

IOResult GraphNodeClassDesc::Save(ISave* save)
{
    save->BeginChunk(kUniqueIdCounterChunk);
    // Asking for an id also advances the counter: from 41 the call returns 42, 41 is written, and
    // the counter in memory stays at 42.
    std::uint32_t counter = static_cast<std::uint32_t>(GetUniqueQuintariaID() - 1);
    // The lowest byte goes first whatever the machine's byte order: 300 is stored as 44, 1, 0, 0.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                             static_cast<std::uint8_t>(counter >> 16), static_cast<std::uint8_t>(counter >> 24)};
    ULONG written = 0;
    save->Write(bytes, sizeof bytes, &written);
    save->EndChunk();
    return IO_OK;
}

IOResult GraphNodeClassDesc::Load(ILoad* load)
{
    // Chunks with other ids are closed unread, so they do not stop the loading.
    while (load->OpenChunk() == IO_OK) {
        if (load->CurChunkID() == kUniqueIdCounterChunk) {
            // A short chunk leaves the bytes it lacks zero.
            std::uint8_t bytes[4] = {};
            ULONG read = 0;
            load->Read(bytes, sizeof bytes, &read);
            // The top byte is widened to unsigned before its shift, since 128 or more shifted by
            // 24 would not fit a signed int.
            std::uint32_t counter = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
            SetUniqueIdCounter(static_cast<std::int32_t>(counter));
        }
        load->CloseChunk();
    }
    return IO_OK;
}

QWidget* GraphNodeClassDesc::CreateQtWidget(ReferenceMaker& owner, IParamBlock2& block, MapID, MSTR& rollupTitle,
                                            int& rollupFlags, int&)
{
    BlockID id = block.ID();
    if (id == Nodes::kPresetsBlockId) {
        rollupTitle = FromQString(QCoreApplication::translate("GraphNodeClassDesc", "Quintaria Presets"));
        auto* panel = new UI::Widgets::PresetManagerWidget();
        rollupFlags = APPENDROLL_CLOSED;
        panel->AcceptParamBlock(&owner, &block);
        return panel;
    }
    if (id > kLastStaticBlockID) {
        id = Nodes::kTweaksBlockId;
    }
    if (id == Nodes::kTweaksBlockId) {
        rollupTitle = FromQString(QCoreApplication::translate("GraphNodeClassDesc", "Quintaria Tweaks (Qt)"));
        return new UI::Widgets::GraphInputRollup();
    }
    return nullptr;
}

GraphNodeClassDesc* GetGraphNodeClassDesc()
{
    // A local static is built on the first call, so static block descriptors in other source files
    // can register here whatever the initialization order.
    static GraphNodeClassDesc desc;
    return &desc;
}

int GetUniqueQuintariaID()
{
    // Ids stay positive: after the largest (or a negative counter read from
    // a scene) they start again at 1.
    theUniqueIdCounter = theUniqueIdCounter > 0 && theUniqueIdCounter < INT_MAX ? theUniqueIdCounter + 1 : 1;
    return theUniqueIdCounter;
}

void SetUniqueIdCounter(int value) { theUniqueIdCounter = value; }

void RemoveDynamicParamBlockDescs()
{
    GraphNodeClassDesc* desc = GetGraphNodeClassDesc();
    // Going backwards keeps the remaining indices valid: with five descriptors, 4 is removed and
    // then 3.
    for (int i = desc->NumParamBlockDescs() - 1; i >= kStaticParamBlockDescs; --i) {
        desc->RemoveParamBlockDesc(desc->GetParamBlockDesc(i));
    }
}

} // namespace Zel::Max::Attributes
