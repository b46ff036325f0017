// Packages of real engine-node graphs for the render bridge's tests and
// benchmarks: an assembly and a description with the same uids, so graph
// instances, their render states and the linked engine binary agree. Linked
// for the bytecode CPU platform, which the stand-in engine is switched to.
// Includers define QNT_STAGE_BIN_DIR and QNT_TEST_ENGINE_DIR (the staged
// stand-in engines).
#pragma once

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/package_desc.h"
#include "framework/render/graph_state.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/stand_in_module.h"

#include <memory>
#include <string>

namespace Korvane::Testing {

inline constexpr std::uint32_t kBytecodePlatform = 27;

// The stand-in CPU engine, reset and switched to the bytecode platform.
inline TestKit::StandInModule& bytecodeEngine()
{
    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    module.controls().setPlatformId(kBytecodePlatform);
    return module;
}

// The assembly of one graph: float input 5 (default 0.5) read by a node
// function; image output 100 (32 x 16, pixel format 0) on a uniform node and
// image output 101 on a node combining it with the function.
inline TestKit::Bytes testGraphAssembly(std::uint32_t assemblyUid)
{
    TestKit::EngineGraphWriter g(assemblyUid);
    g.floatInput(5, 0.5f);
    const std::uint32_t base = g.uniform(true, 5, 4);
    const std::uint32_t function = g.functionNode(TestKit::EngineGraphWriter::addInputFunction(5, 1.0f));
    g.imageOutput(100, base, 0, 0);
    g.imageOutput(101, g.combine(base, function), 0, 0);
    return g.build();
}

// The graph of testGraphAssembly with its description: input 5 is "level",
// outputs 100 and 101 are "base" and "mixed".
struct TestPackage {
    explicit TestPackage(std::uint32_t assemblyUid = 0x1234)
    {
        const TestKit::Bytes assembly = testGraphAssembly(assemblyUid);
        const std::string text = "<qntdescription asmuid=\"" + std::to_string(assemblyUid) +
                                 "\"><graphs><graph><outputs>"
                                 "<output uid=\"100\" identifier=\"base\" format=\"0\"/>"
                                 "<output uid=\"101\" identifier=\"mixed\" format=\"0\"/>"
                                 "</outputs><inputs>"
                                 "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\" alteroutputs=\"101\"/>"
                                 "</inputs></graph></graphs></qntdescription>";
        package = std::make_unique<PackageDesc>(assembly.data(), assembly.size(), text.c_str(), PixelFormatPolicy{});
    }

    std::shared_ptr<GraphInstance> instance() const { return GraphInstance::create(package->graphDescs()[0]); }

    std::unique_ptr<PackageDesc> package;
};

// A graph instance of a test package with its render state.
struct TestGraph {
    explicit TestGraph(const TestPackage& package)
        : instance(package.instance()), state(Details::makeShared<Details::GraphState>(*instance))
    {
    }

    InputInstanceNumerical<float>& level() const
    {
        return static_cast<InputInstanceNumerical<float>&>(*instance->inputs()[0]);
    }
    Details::OutputBinding& output(std::size_t position) const { return state->bindings->outputs[position]; }
    Details::InputBinding& input(std::size_t position) const { return state->bindings->inputs[position]; }

    std::shared_ptr<GraphInstance> instance;
    Details::SharedGraphState state;
};

} // namespace Korvane::Testing
