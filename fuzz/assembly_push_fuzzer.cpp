// Pushes arbitrary bytes as graph assemblies (twice, so every uid collides)
// and runs requests on whatever uids were read, checking the bounds the
// reader promises.
#include "linker/base/aligned_bytes.h"
#include "linker/link_session.h"
#include "linker/linker.h"
#include "linker/workspace/link_workspace.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Holds for a record with no nodes or an empty chunk too: the checks then reduce to empty loops
// and a zero limit.
void checkRecord(const AssemblyRecord& record)
{
    // Every node range and table lies inside the data chunk.
    const std::uint8_t* chunkEnd = record.dataChunk.data + record.dataChunk.remaining;
    // A node table entry takes four bytes of the chunk, so a 10-byte chunk can back at most 10 / 4
    // = 2 nodes.
    if (record.nodes.size() > record.dataChunk.remaining / 4) {
        std::abort();
    }
    for (const ByteSpan& node : record.nodes) {
        // A node's span runs to the end of the chunk, not to the next node: in a 40-byte chunk, a
        // node at offset 12 must have 28 bytes remaining. Empty spans are exempt, wherever they
        // point.
        if (node.remaining != 0 && (node.data < record.dataChunk.data || node.data + node.remaining != chunkEnd)) {
            std::abort();
        }
    }
    for (const AssemblyOutputEntry& output : record.outputs) {
        // Without nodes no index could pass, so the outputs of such a record are not held to this.
        if (!record.nodes.empty() && output.nodeIndex >= record.nodes.size()) {
            std::abort();
        }
    }
}

// Records are checked before any request can change them. Request results are dropped, since
// arbitrary uids may well be refused.
void exercise(LinkSession* session)
{
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr) {
        return;
    }
    const auto& records = workspace->assemblies();
    for (const AssemblyRecord* record : records) {
        checkRecord(*record);
    }
    // A refused push can leave fewer than two records, and the requests below need a pair.
    if (records.size() < 2) {
        return;
    }
    const AssemblyRecord& first = *records[0];
    const AssemblyRecord& second = *records[1];
    const std::uint32_t value[4] = {1, 2, 3, 4};
    if (!first.outputUids.empty() && !second.inputs.empty()) {
        linkSessionWire(session, second.inputs[0].uid, first.outputUids[0]);
        // Fixes the very input just wired, so both requests meet on one uid.
        linkSessionFixInput(session, second.inputs[0].uid, value);
    }
    if (!first.inputs.empty() && !second.inputs.empty()) {
        // Front against back: if the assembly has a single input, both arguments come from the
        // same entry of the same bytes.
        linkSessionMergeInputs(session, first.inputs[0].uid, second.inputs.back().uid);
        linkSessionFixInput(session, first.inputs[0].uid, nullptr);
    }
    if (!first.outputUids.empty()) {
        OutputDerivation request;
        request.sourceOutputUid = first.outputUids[0];
        std::uint32_t uid = 0;
        linkSessionDeriveOutput(session, &uid, &request);
        linkSessionChooseOutputs(session, 0, first.outputUids[0]);
        linkSessionConfigureOutput(session, first.outputUids[0], 3, -1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader wants a 4-byte aligned image; the session keeps pointing
    // into it until it is destroyed.
    AlignedBytes image;
    image.resize(size);
    if (size != 0) {
        std::memcpy(image.data(), data, size);
    }
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, 19);
    linkSessionCreate(&session, setup);
    linkSessionAddBuffer(session, image.data() != nullptr ? image.data() : data, size);
    linkSessionAddBuffer(session, image.data() != nullptr ? image.data() : data, size);
    exercise(session);
    // The session goes before the setup it was created from.
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return 0;
}
