/*
 * Links the fixture assembly and turns the resulting binary into a call that the JIT harness can
 * run. The link step keeps the binary together with the view read from it, since the call step
 * uses the view's offsets to cut code, constants and input defaults out of those same bytes.
 * Failures to read the binary or find the program come back as text for the test to check.
 */
#include "tests/linker/codegen/jit_fixture_link.h"

#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/linker.h"
#include "platform/engine/engine_binary_reader.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/linker/callback_recorder.h"

#include <bit>
#include <cstring>
#include <span>

namespace CodegenTest {

namespace {

namespace Fixture = TestKit::JitLinkFixture;

// Keeps the code generators installed for one scope. Leaving the scope clears them instead of
// restoring earlier ones, so scopes must not nest, and a copy would clear them too soon.
class InstalledGenerators {
public:
    InstalledGenerators() { installAllCodeGenDrivers(); }
    ~InstalledGenerators() { installCodeGenDrivers(nullptr); }
    InstalledGenerators(const InstalledGenerators&) = delete;
    InstalledGenerators& operator=(const InstalledGenerators&) = delete;
};

} // namespace

std::uint32_t binaryWord(const std::vector<std::uint8_t>& bytes, std::uint64_t at)
{
    std::uint32_t word = 0;
    // Copying the bytes avoids a misaligned read, as the offset need not be a multiple of 4.
    std::memcpy(&word, &bytes.at(at), 4);
    return word;
}

FixtureLink linkJitFixture(std::uint32_t platform, std::optional<std::uint32_t> capsOption)
{
    // Declared ahead of the recorder, so the generators outlast both the build and the recorder.
    const InstalledGenerators installed;
    CallbackRecorder recorder(platform);
    recorder.listen({LINKER_CB_MESSAGE});
    // The option has to be set before the build; without a value the linker keeps its own default.
    if (capsOption) {
        EXPECT_EQ(linkerSetupSetOption(recorder.setup, LINKER_OPT_CPU_CAPS, *capsOption), 0u);
    }
    FixtureLink linked;
    linked.binary = recorder.addAndBuild(Fixture::assembly(), linked.result);
    for (const RecordedCall& call : recorder.callsOf(LINKER_CB_MESSAGE)) {
        linked.messages.push_back(call.text());
    }
    const StandInEngine::ReadStatus status =
        StandInEngine::EngineBinaryReader::read(std::span(linked.binary.data(), linked.binary.size()), linked.view);
    if (!status.ok()) {
        linked.readError = std::string(StandInEngine::readErrorName(status.error)) + " at " +
                           std::to_string(status.offset);
    }
    return linked;
}

PixelProgramCall pixelProgramCall(const FixtureLink& link)
{
    PixelProgramCall out;
    const StandInEngine::EngineBinaryView& view = link.view;
    if (!view.machineCode.placed() || !view.constantPool.placed()) {
        out.error = "the binary has no code block or no constant pool";
        return out;
    }
    // The pixel-program node's function reference: a code offset into the
    // code block, at a multiple of 16.
    const StandInEngine::EngineNodeEntry* pixelNode = nullptr;
    // The loop does not stop at a match, so the last pixel-program node wins.
    for (const StandInEngine::EngineNodeEntry& node : view.nodes) {
        if (node.kind() == Fixture::kPixelProgramKind) {
            pixelNode = &node;
        }
    }
    if (pixelNode == nullptr) {
        out.error = "no pixel-program node";
        return out;
    }
    const std::uint32_t entry = binaryWord(link.binary, pixelNode->offset + 4);
    // For a block of 64 bytes, 48 passes, 40 is not a multiple of 16, and 64 is already past the
    // end.
    if (entry % 16 != 0 || entry >= view.machineCode.size) {
        out.error = "the pixel program's code offset " + std::to_string(entry) + " is not a function start";
        return out;
    }
    TestKit::JitCall& call = out.call;
    // The whole block is copied from its start, so entry stays a valid offset into the copy.
    call.code.assign(link.binary.begin() + view.machineCode.offset,
                     link.binary.begin() + view.machineCode.offset + view.machineCode.size);
    call.entry = entry;
    // Only whole words are taken: a size of 10 would give the words at 0 and 4.
    for (std::uint32_t k = 0; k + 4 <= view.constantPool.size; k += 4) {
        call.pool.push_back(binaryWord(link.binary, view.constantPool.offset + k));
    }
    // Slots that receive no default stay zero.
    call.variables.assign(view.inputSlotBase + view.inputWords + 64, 0);
    // The fixture has two float inputs, so a row with defaults that is not kInputA is taken as b.
    for (const StandInEngine::EngineInputRow& row : view.inputs) {
        if (row.defaultsWord < 0) {
            continue;
        }
        // A vector default fills consecutive slots: three words for slot 20 go to 20, 21 and 22.
        const std::uint32_t words = StandInEngine::valueWordCount(row.valueType);
        for (std::uint32_t k = 0; k < words; ++k) {
            call.variables.at(row.slot + k) = view.inputDefaultWords.at(row.defaultsWord + k);
        }
        (row.uid == Fixture::kInputA ? out.a : out.b) = std::bit_cast<float>(call.variables[row.slot]);
    }
    return out;
}

} // namespace CodegenTest
