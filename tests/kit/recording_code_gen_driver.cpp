/*
 * Stands in for real code generators by logging what is asked of them. The table's construct
 * functions and the drivers they make find the log through one file-level pointer, which is set
 * while a CodeGenRecording exists. A compile call is logged first and then walks the graph to
 * register its inputs, variables and textures with the node's context. Generating writes marker
 * bytes that tell which generate call produced them.
 */
#include "tests/kit/recording_code_gen_driver.h"

#include "linker/base/linker_allocator.h"
#include "linker/emit/node_context.h"
#include "linker/function/function_graph.h"
#include "linker/image/image_cursor.h"

#include <cstring>

namespace TestKit {

namespace {

// Null outside the life of a recording. Constructing, using or destroying a driver dereferences
// it, so drivers must be gone before their recording is.
CodeGenRecording* current = nullptr;

class RecordingDriver final : public CodeGenDriver {
public:
    RecordingDriver(CodeGenTarget target, UsageRecorder context) : target_(target), context_(context)
    {
        ++current->liveDrivers;
    }
    ~RecordingDriver() override { --current->liveDrivers; }

    void setScalarOutput(std::uint32_t bits, bool absolute) override
    {
        record(CodeGenCall::SetScalarOutput, {bits, absolute ? 1u : 0u});
    }
    void compileOutput(const FunctionGraph& graph, bool absolute) override
    {
        record(CodeGenCall::CompileOutput, {graphId(graph), absolute ? 1u : 0u});
        lower(graph);
    }
    void compileGraph(const FunctionGraph& graph, std::uint32_t outputType, std::uint32_t outputSlot) override
    {
        record(CodeGenCall::CompileGraph, {graphId(graph), outputType, outputSlot});
        lower(graph);
    }
    void setVectorOutput(const std::uint32_t values[], std::uint32_t width, std::uint32_t outputSlot) override
    {
        std::vector<std::uint32_t> args{width, outputSlot};
        // Reads exactly width values, so the caller's array must hold at least that many.
        args.insert(args.end(), values, values + width);
        record(CodeGenCall::SetVectorOutput, std::move(args));
    }
    void generate(ImageCursor& cursor) override
    {
        // Counted before this call is logged: the first generate writes 0xC0 and the third 0xC2.
        // The cast keeps one byte, so the marker wraps to 0 after 64 calls.
        const auto marker = static_cast<std::uint8_t>(0xC0 + current->callsOf(CodeGenCall::Generate).size());
        record(CodeGenCall::Generate, {static_cast<std::uint32_t>(cursor.position())});
        // Room for the whole run is requested before the single bytes are put.
        cursor.reserve(current->generatedBytes);
        for (std::uint32_t i = 0; i < current->generatedBytes; ++i) {
            cursor.put(marker);
        }
    }

private:
    void record(CodeGenCall::Op op, std::vector<std::uint32_t> args)
    {
        current->calls.push_back(CodeGenCall{op, target_, std::move(args)});
    }

    // What a real driver registers while it lowers: live graph inputs,
    // graph-variable operations and sampled input slots.
    void lower(const FunctionGraph& graph)
    {
        FunctionCompileContext& context = *context_.context;
        for (const FunctionNode& node : graph.nodes) {
            // Computed for every node but used only by the variable cases; it keeps the low 16
            // bits of the first payload word.
            const auto slot = static_cast<std::uint16_t>(node.payload[0]);
            switch (node.op) {
            case FunctionNodeOp::GraphInput: {
                // The uid is remapped first, so both the lookup and the usage list see the
                // remapped one. Only a uid for which useInput answers null goes into the list.
                const std::uint32_t uid = context.remapInputUid(node.payload[0]);
                if (context.useInput(uid) == nullptr) {
                    pushBackUnlessLast(context_.usage->inputUids, uid);
                }
                break;
            }
            case FunctionNodeOp::GetVariable1:
                // Reads pass 0 and writes pass 1 for the same slot number, which keeps the two
                // kinds of use apart.
                allocTempSlot(context_, 0, slot);
                break;
            case FunctionNodeOp::SetVariable1:
                allocTempSlot(context_, 1, slot);
                break;
            case FunctionNodeOp::SampleGrey:
            case FunctionNodeOp::SampleColour:
                // The low half of the word is the texture slot. Slots at or beyond the texture
                // count are skipped, and the index returned for the others is not needed here.
                if ((node.payload[0] & 0xFFFFu) < context.textureCount()) {
                    context.denseIndex(node.payload[0] & 0xFFFFu);
                }
                break;
            default:
                break;
            }
        }
    }

    CodeGenTarget target_;
    UsageRecorder context_;
};

// The target is a template argument because the parameters do not carry it; each table entry is
// its own instance and can log which target was asked for.
template <CodeGenTarget Target>
CodeGenDriver* construct(const void* options, IrProgram& program, UsageRecorder context, std::uint32_t width)
{
    std::uint32_t words[2] = {};
    // Copies 8 bytes whatever the target, so options must point to at least that many. Copying
    // avoids assumptions about the type or alignment behind the pointer.
    std::memcpy(words, options, sizeof words);
    current->calls.push_back(CodeGenCall{CodeGenCall::Construct, Target, {words[0], words[1], width}});
    current->programs.push_back(&program);
    return linkerNew<RecordingDriver>(Target, context);
}

} // namespace

std::uint32_t graphId(const FunctionGraph& graph)
{
    // An empty graph has no last node and gets the marker value 0xFFFFFFFF instead.
    return graph.nodes.empty() ? 0xFFFFFFFFu : graph.nodes.back().payload[0];
}

// A second recording would take over the pointer, and the end of either would clear it for both.
CodeGenRecording::CodeGenRecording() { current = this; }

CodeGenRecording::~CodeGenRecording() { current = nullptr; }

CodeGenDriverTable CodeGenRecording::table(std::initializer_list<CodeGenTarget> missing) const
{
    CodeGenDriverTable table;
    // Entries are placed by the enum's value, the same index used to clear the missing ones below.
    // They hold no link to this object; the log is found when they are called.
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::X86)] = construct<CodeGenTarget::X86>;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::Arm64)] = construct<CodeGenTarget::Arm64>;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::Dxbc)] = construct<CodeGenTarget::Dxbc>;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::Glsl)] = construct<CodeGenTarget::Glsl>;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::Metal)] = construct<CodeGenTarget::Metal>;
    table.constructors[static_cast<std::uint32_t>(CodeGenTarget::Spirv)] = construct<CodeGenTarget::Spirv>;
    for (CodeGenTarget target : missing) {
        table.constructors[static_cast<std::uint32_t>(target)] = nullptr;
    }
    return table;
}

std::vector<CodeGenCall> CodeGenRecording::callsOf(CodeGenCall::Op op) const
{
    // Returns copies, so the result stays as it was when later calls are logged.
    std::vector<CodeGenCall> found;
    for (const CodeGenCall& call : calls) {
        if (call.op == op) {
            found.push_back(call);
        }
    }
    return found;
}

} // namespace TestKit
