// The graph texture map behind a texture map the host driver made, read
// through the node's header (the class's type information stays inside the
// plug-in, so suites using this compile with -fno-sanitize=vptr), and calls
// of its script interface IQuintariaTexMap by function id.
#pragma once

#include "framework/model/input_instance_base.h"
#include "plugin/nodes/graph_node.h"

#include <ifnpub.h>
#include <stdmat.h>

#include <string>
#include <vector>

namespace PluginTest {

inline const Interface_ID kTexMapInterface(0x06206eb1, 0x24444de2);

__attribute__((no_sanitize("vptr"))) inline Zel::Max::Nodes::GraphNode* AsGraphNode(BitmapTex* node)
{
    return static_cast<Zel::Max::Nodes::GraphNode*>(node);
}

// The input of the node's run-time block with that identifier; null when
// none.
__attribute__((no_sanitize("vptr"))) inline Korvane::InputInstanceBase* InputOf(BitmapTex* node, const char* id)
{
    for (const auto& [input, param] : AsGraphNode(node)->GetParamManager().GetInputParamMap().inputToParam) {
        if (std::string(input->desc()->identifier.c_str()) == id) {
            return input;
        }
    }
    return nullptr;
}

__attribute__((no_sanitize("vptr"))) inline ParamID ParamOf(BitmapTex* node, const char* id)
{
    return AsGraphNode(node)->GetParamManager().GetInputParamMap().inputToParam.at(InputOf(node, id));
}

__attribute__((no_sanitize("vptr"))) inline IParamBlock2* BlockOf(BitmapTex* node)
{
    return AsGraphNode(node)->GetDynamicBlock();
}

// A text argument as the script interface takes it.
inline FPValue ScriptText(const char16_t* text)
{
    FPValue value;
    value.Load(TYPE_TSTR_BR, text);
    return value;
}

// Calls function `id` of the node's IQuintariaTexMap with the arguments.
inline FPStatus CallTexMap(BitmapTex* node, FunctionID id, FPValue& result, const std::vector<FPValue>& args = {})
{
    FPParams params;
    for (const FPValue& arg : args) {
        params.params.append(arg);
    }
    return static_cast<FPInterface*>(node->GetInterface(kTexMapInterface))->Invoke(id, result, &params);
}

} // namespace PluginTest
