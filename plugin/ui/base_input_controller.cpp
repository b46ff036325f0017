#include "plugin/ui/base_input_controller.h"

#include "plugin/nodes/graph_node.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_base.h"

#include <maxapi.h>
#include <maxscript.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zel::Max::UI::Widgets {

BaseInputController::BaseInputController(Korvane::InputInstanceBase* input) : input_(input) {}

BaseInputController::~BaseInputController()
{
    if (Nodes::GraphNode* node = OwnerGraphNode()) {
        node->GetParamManager().RemoveInputWidget(this);
    }
}

void BaseInputController::SetParamBlock(IParamBlock2* block, ParamID id)
{
    paramBlock_ = block;
    paramId_ = id;
    paramIndex_ = block != nullptr ? block->IDtoIndex(id) : -1;
}

void BaseInputController::BindInput(Korvane::InputInstanceBase* input)
{
    if (input_ != nullptr || input == nullptr) {
        return;
    }
    input_ = input;
    if (const Korvane::GraphInstance* graph = input->parent()) {
        owner_ = Animatable::GetAnimByHandle(static_cast<AnimHandle>(graph->userData()));
    }
}

Nodes::GraphNode* BaseInputController::OwnerGraphNode() const { return dynamic_cast<Nodes::GraphNode*>(owner_); }

void BaseInputController::NotifyOwner()
{
    Nodes::GraphNode* node = OwnerGraphNode();
    if (node == nullptr) {
        return;
    }
    node->GetParamManager().RefreshInputWidgets();
    node->QueueGraphNodeRender();
}

Control* BaseInputController::GetController() const
{
    return paramBlock_ != nullptr ? paramBlock_->GetControllerByIndex(paramIndex_, 0) : nullptr;
}

TimeValue BaseInputController::CurrentTime() { return GetCOREInterface()->GetTime(); }

void BaseInputController::ReportMismatch(const MCHAR* text)
{
    mputs(text);
    mputs(u"\n");
}

float BaseInputController::RoundToSliderInt(float x, int low, int high)
{
    // Beyond the 32-bit range (and for integral values) ceil and floor are x.
    float c = std::ceil(x);
    float f = std::floor(x);
    float r = x + 0.5f > c - 0.0001f ? c : f;
    float moved = r >= 0.0f ? r + 0.0001f : r - 0.0001f;
    int value = TruncToSliderInt(moved);
    return static_cast<float>(std::min(std::max(value, low), high));
}

int BaseInputController::TruncToSliderInt(float x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // 2^31 is exact as a float; every float below it truncates into range.
    constexpr float kLimit = 2147483648.0f;
    if (x >= kLimit) {
        return std::numeric_limits<int>::max();
    }
    if (x <= -kLimit) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(x);
}

// trunc(v * 100) alone would move a slider off the position it was just
// given: 30 * 0.01f times 100 truncates to 29, and the refresh after the
// slider moved to 30 would move it back. A value that position + 1 stands
// for exactly shows at position + 1.
int BaseInputController::FloatSliderPosition(float v)
{
    int position = TruncToSliderInt(v * 100.0f);
    if (position < std::numeric_limits<int>::max() && static_cast<float>(position + 1) * 0.01f == v) {
        ++position;
    }
    return position;
}

} // namespace Zel::Max::UI::Widgets
