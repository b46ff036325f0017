// Parses and evaluates arbitrary visibility expressions against a small
// graph with inputs of every kind, and checks that every number the
// tokenizer reads is the one the C library's "%f" scan reads in the C locale.
#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/package_graph_desc.h"
#include "framework/model/visible_if.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace Korvane;

template <class D>
void addInput(PackageGraphDesc& desc, D* input, const char* identifier, std::uint32_t uid)
{
    input->identifier = identifier;
    input->uid = uid;
    desc.inputs.push_back(input);
}

struct Graph {
    Graph()
    {
        desc.outputs.emplace_back().uid = 1;
        addInput(desc, Details::newObject<InputDescNumerical<float>>(), "x", 1);
        addInput(desc, Details::newObject<InputDescNumerical<Math::Vector3<float>>>(), "c", 2);
        // The default 2 gives expressions a toggle whose value is neither 0 nor 1.
        auto* toggle = Details::newObject<InputDescNumerical<int>>();
        toggle->widget = kToggleButtonWidget;
        toggle->defaultValue = 2;
        addInput(desc, toggle, "t", 3);
        // This identifier holds a minus and a digit, characters that could also read as a
        // subtraction.
        addInput(desc, Details::newObject<InputDescNumerical<Math::Vector4<int>>>(), "a-1", 4);
        addInput(desc, Details::newObject<InputDescImage>(), "img", 5);
        addInput(desc, Details::newObject<InputDescString>("s"), "s", 6);
        // The indexes are built once the last output and input are in place, and before the
        // instance is created from the description.
        desc.indexOutputs();
        desc.indexInputs();
        instance = GraphInstance::create(desc);
    }
    // Members are destroyed in reverse order, so the instance goes before the description it was
    // made from.
    PackageGraphDesc desc;
    std::shared_ptr<GraphInstance> instance;
};

// Compares the first token only: for "12.5+x" both readers must give 12.5 and consume 4
// characters.
void checkNumberScan(const char* text, VisibleIfFunctor& functor)
{
    VisibleIf::Token token;
    int consumed = 0;
    bool error = false;
    const bool read = VisibleIf::nextToken(text, token, consumed, error, functor) && token.kind == VisibleIf::kNumber;
    float expected = 0.f;
    // The scan's result does not count %n, so the start value of -1 shows whether the scan got
    // that far.
    int expectedConsumed = -1;
    const bool scanned = std::sscanf(text, "%f%n", &expected, &expectedConsumed) == 1 && expectedConsumed >= 0;
    // A leading sign is an operator of its own, so only unsigned text compares.
    const char* first = text + std::strspn(text, " \t\n\v\f\r");
    // For "-3" the scan would read one number of two characters, which the tokenizer splits.
    if (*first == '+' || *first == '-') {
        return;
    }
    if (read != scanned) {
        std::abort();
    }
    // Equal numbers must match bit for bit, but a NaN matches any other NaN, since its bits may
    // differ.
    if (read && (consumed != expectedConsumed ||
                 (std::isnan(expected) ? !std::isnan(token.value.number) : std::memcmp(&expected, &token.value.number, sizeof(float)) != 0))) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and shared by all later inputs.
    static Graph graph;
    if (!graph.instance) {
        std::abort();
    }
    // The input has no terminator of its own; the copy adds the one that the parser and the scan
    // need.
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at an embedded NUL
    VisibleIf::DefaultFunctor functor(graph.instance->inputs()[0]);
    VisibleIf::Program program = VisibleIf::parse(text.c_str(), functor);
    for (const VisibleIf::Token& token : program) {
        if (token.kind == VisibleIf::kOperator && (token.code == VisibleIf::kOpenParen || token.code == VisibleIf::kCloseParen)) {
            std::abort(); // parentheses never reach the evaluator
        }
    }
    // Evaluation must use up the whole program, so the token check above has to run first.
    VisibleIf::evaluate(program);
    if (!program.empty()) {
        std::abort();
    }
    checkNumberScan(text.c_str(), functor);
    return 0;
}
