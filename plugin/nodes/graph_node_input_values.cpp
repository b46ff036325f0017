// How values reach the inputs of a graph texture map's current graph
// outside the widgets' own edits: script values, parameter changes, images
// made from texture maps wired to image inputs, and the output size.
#include "plugin/nodes/graph_node_param_manager.h"

#include "framework/base/text_conversion.h"
#include "framework/model/engine_texture_description.h"
#include "framework/model/graph_instance.h"
#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/math_vector.h"
#include "plugin/nodes/dynamic_param_blocks.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/suspended_undo.h"
#include "plugin/ui/output_settings_widget.h"

#include <maxapi.h>
#include <maxexceptions.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zel::Max::Nodes {

namespace {

using Korvane::Math::Vector2;
using Korvane::Math::Vector3;
using Korvane::Math::Vector4;

constexpr std::string_view kOutputSize = "$outputsize";
constexpr int kComboBoxWidget = 6;

// Script names of the three special inputs, whose identifiers start with "$".
std::string InputIdentifierOf(const MSTR& name)
{
    std::string narrow = CStr::FromWStr(name).str();
    if (narrow == "randomseed" || narrow == "outputsize" || narrow == "time") {
        narrow.insert(0, 1, '$');
    }
    return narrow;
}

std::string_view IdentifierOf(const Korvane::InputInstanceBase& input)
{
    const Korvane::Text& id = input.desc()->identifier;
    return std::string_view(id.data(), id.size());
}

// A script value's type with the by-reference and by-value marks taken off:
// those forms are read as the plain ones.
ParamType2 PlainType(const FPValue& value) { return value.type & ~(TYPE_BR | TYPE_BV); }

bool IsTextType(ParamType2 type) { return type == TYPE_STRING || type == TYPE_TSTR; }

// The components a script value carries, as floats; false when it carries
// none of a number kind.
bool ComponentsOf(const FPValue& value, float (&out)[4])
{
    switch (PlainType(value)) {
    case TYPE_FLOAT: out[0] = value.f; return true;
    case TYPE_INT:
    case TYPE_BOOL: out[0] = static_cast<float>(value.i); return true;
    case TYPE_POINT2:
        if (value.p2 == nullptr) return false;
        out[0] = value.p2->x, out[1] = value.p2->y;
        return true;
    case TYPE_POINT3:
        if (value.p == nullptr) return false;
        out[0] = value.p->x, out[1] = value.p->y, out[2] = value.p->z;
        return true;
    case TYPE_POINT4:
        if (value.p4 == nullptr) return false;
        out[0] = value.p4->x, out[1] = value.p4->y, out[2] = value.p4->z, out[3] = value.p4->w;
        return true;
    case TYPE_COLOR:
        if (value.clr == nullptr) return false;
        out[0] = value.clr->r, out[1] = value.clr->g, out[2] = value.clr->b, out[3] = 1.0f;
        return true;
    case TYPE_FRGBA:
        // The value's alpha reaches a four-component input: a colour
        // parameter keeps alpha, and input and parameter must agree.
        if (value.aclr == nullptr) return false;
        out[0] = value.aclr->r, out[1] = value.aclr->g, out[2] = value.aclr->b, out[3] = value.aclr->a;
        return true;
    default: return false;
    }
}

template <class T>
bool Store(Korvane::InputInstanceBase& input, const T& value)
{
    auto* numerical = dynamic_cast<Korvane::InputInstanceNumerical<T>*>(&input);
    if (numerical == nullptr) {
        return false;
    }
    numerical->setValue(value);
    return true;
}

int Truncated(float v) { return static_cast<int>(v); }

// The value into the input; false when the input does not take it.
bool ApplyValue(Korvane::InputInstanceBase& input, const FPValue& value)
{
    const Korvane::InputDescBase& desc = *input.desc();
    const ParamType2 type = PlainType(value);
    const bool colour = type == TYPE_COLOR && (desc.valueType == Korvane::kFloat3 || desc.valueType == Korvane::kFloat4);
    const bool text = desc.valueType == Korvane::kString && IsTextType(type);
    if (type != InputTypeToParamType(desc) && !colour && !text) {
        return false;
    }
    if (desc.valueType == Korvane::kString) {
        auto* string = dynamic_cast<Korvane::InputInstanceString*>(&input);
        if (string == nullptr || value.tstr == nullptr) {
            return false;
        }
        const Korvane::Text utf8 = Korvane::Details::wideToUtf8(value.tstr->str());
        string->setText(std::string_view(utf8.data(), utf8.size()));
        return true;
    }
    float c[4] = {};
    if (!ComponentsOf(value, c)) {
        return false;
    }
    switch (desc.valueType) {
    case Korvane::kFloat: return Store(input, c[0]);
    case Korvane::kFloat2: return Store(input, Vector2<float> {c[0], c[1]});
    case Korvane::kFloat3: return Store(input, Vector3<float> {c[0], c[1], c[2]});
    case Korvane::kFloat4: return Store(input, Vector4<float> {c[0], c[1], c[2], c[3]});
    case Korvane::kInteger:
        // An integer value goes in as it is: through a float it would lose
        // everything above 2^24 (a random seed up to 2147483647 among them).
        return Store(input, type == TYPE_INT || type == TYPE_BOOL ? value.i : Truncated(c[0]));
    case Korvane::kInteger2: return Store(input, Vector2<int> {Truncated(c[0]), Truncated(c[1])});
    case Korvane::kInteger3: return Store(input, Vector3<int> {Truncated(c[0]), Truncated(c[1]), Truncated(c[2])});
    case Korvane::kInteger4:
        return Store(input, Vector4<int> {Truncated(c[0]), Truncated(c[1]), Truncated(c[2]), Truncated(c[3])});
    default: return false;
    }
}

// The input's value as floats (components in order); false for a kind
// without numbers.
bool InputComponents(const Korvane::InputInstanceBase& input, float (&out)[4])
{
    const auto* numerical = dynamic_cast<const Korvane::InputInstanceNumericalBase*>(&input);
    if (numerical == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(numerical->rawValue());
    const std::uint32_t count = numerical->rawSize() / 4;
    const bool integers = input.desc()->valueType >= Korvane::kInteger;
    for (std::uint32_t i = 0; i < count && i < 4; ++i) {
        if (integers) {
            std::int32_t v = 0;
            std::memcpy(&v, bytes + 4 * i, 4);
            out[i] = static_cast<float>(v);
        } else {
            std::memcpy(&out[i], bytes + 4 * i, 4);
        }
    }
    return true;
}

// Whether a widget of this input writes its parameter: numbers, booleans,
// points and colours, but not the output size or a choice.
bool WidgetWritesParam(const Korvane::InputInstanceBase& input, ParamType2 type)
{
    if (IdentifierOf(input) == kOutputSize || input.desc()->widget == kComboBoxWidget) {
        return false;
    }
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_POINT2:
    case TYPE_POINT3:
    case TYPE_POINT4:
    case TYPE_FRGBA: return true;
    default: return false;
    }
}

// Writes the input's value into its parameter at t, through the parameter's
// controller when it has one, as a widget does.
void WriteParam(IParamBlock2& block, ParamID id, ParamType2 type, const Korvane::InputInstanceBase& input, TimeValue t)
{
    float c[4] = {};
    if (!InputComponents(input, c)) {
        return;
    }
    Control* control = block.GetControllerByID(id);
    auto write = [&](auto value) {
        if (control != nullptr) {
            control->SetValue(t, &value, 1, CTRL_ABSOLUTE);
        } else {
            block.SetValue(id, t, value);
        }
    };
    switch (type) {
    case TYPE_FLOAT: write(c[0]); break;
    case TYPE_INT:
    case TYPE_BOOL:
        // An integer's controller carries a float.
        if (control != nullptr) {
            write(c[0]);
        } else {
            block.SetValue(id, t, static_cast<int>(c[0]));
        }
        break;
    case TYPE_POINT2: write(Point2(c[0], c[1])); break;
    case TYPE_POINT3: write(Point3(c[0], c[1], c[2])); break;
    case TYPE_POINT4: write(Point4(c[0], c[1], c[2], c[3])); break;
    case TYPE_FRGBA: write(AColor(c[0], c[1], c[2], c[3])); break;
    default: break;
    }
}

// The parameter's value at t, as a script value of its host type; false
// for a type that is not a number, point or colour.
bool ReadParam(IParamBlock2& block, ParamID id, ParamType2 type, TimeValue t, FPValue& value)
{
    Interval valid(TIME_NegInfinity, TIME_NegInfinity);
    switch (type) {
    case TYPE_FLOAT: {
        float v = 0.0f;
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    case TYPE_INT:
    case TYPE_BOOL: {
        int v = 0;
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    case TYPE_POINT2: {
        Point2 v(0.0f, 0.0f);
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    case TYPE_POINT3: {
        Point3 v(0.0f, 0.0f, 0.0f);
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    case TYPE_POINT4: {
        Point4 v(0.0f, 0.0f, 0.0f, 0.0f);
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    case TYPE_FRGBA: {
        AColor v(0.0f, 0.0f, 0.0f, 1.0f);
        block.GetValue(id, t, v, valid);
        value.Load(type, v);
        return true;
    }
    default: return false;
    }
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

int Log2(int v)
{
    int log = 0;
    while ((v >>= 1) != 0) {
        ++log;
    }
    return log;
}

} // namespace

ParamType2 GraphNodeParamManager::GetParamType(ParamID id) const
{
    ParamBlockDesc2* desc = graphNode_ != nullptr ? graphNode_->GetDynamicParamBlockDesc() : nullptr;
    if (desc == nullptr || desc->IDtoIndex(id) < 0) {
        return TYPE_UNSPECIFIED;
    }
    return desc->GetParamDef(id).type;
}

void GraphNodeParamManager::RemoveInputWidget(UI::Widgets::BaseInputController* widget)
{
    auto found = std::find(widgets_.begin(), widgets_.end(), widget);
    if (found != widgets_.end()) {
        widgets_.erase(found);
    }
}

void GraphNodeParamManager::ApplyFPValueToInput(Korvane::InputInstanceBase* input, const FPValue& value)
{
    if (input != nullptr) {
        ApplyValue(*input, value);
    }
}

void GraphNodeParamManager::SetInputByScriptName(const MSTR& name, const FPValue& value)
{
    const std::string identifier = InputIdentifierOf(name);
    if (UI::Widgets::BaseInputController* widget = FindInputWidget(identifier)) {
        SetWidgetValue(*widget, value);
        return;
    }
    if (graphNode_ == nullptr) {
        return;
    }
    Korvane::InputInstanceBase* input = graphNode_->FindInputByIdentifier(identifier);
    if (input != nullptr && ApplyValue(*input, value)) {
        // Without a widget the parameter takes the value here, so that input
        // and parameter agree as they do when a widget writes both.
        if (IParamBlock2* block = graphNode_->GetDynamicBlock()) {
            WriteInputToParamBlock(*block, *input, GetCOREInterface()->GetTime());
        }
    }
    graphNode_->QueueGraphNodeRender();
    graphNode_->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void GraphNodeParamManager::WriteInputToParamBlock(IParamBlock2& block, const Korvane::InputInstanceBase& input,
                                                   TimeValue t)
{
    const ParamID id = GetParamIDOfInput(&input);
    const ParamType2 type = GetParamType(id);
    if (id < 0 || !WidgetWritesParam(input, type)) {
        return;
    }
    const bool wasWriting = std::exchange(writingInputs_, true);
    WriteParam(block, id, type, input, t);
    writingInputs_ = wasWriting;
}

void GraphNodeParamManager::WriteInputsToParamBlock()
{
    IParamBlock2* block = graphNode_ != nullptr ? graphNode_->GetDynamicBlock() : nullptr;
    const Korvane::GraphInstance* graph = graphNode_ != nullptr ? graphNode_->GetCurrentGraphInstance() : nullptr;
    if (block == nullptr || graph == nullptr) {
        return;
    }
    SuspendedUndo undo;
    const TimeValue t = GetCOREInterface()->GetTime();
    for (const Korvane::InputInstanceBase* input : graph->inputs()) {
        WriteInputToParamBlock(*block, *input, t);
    }
}

void GraphNodeParamManager::RefreshInputByScriptName(const MSTR& name, TimeValue t)
{
    if (writingInputs_) {
        return;
    }
    const std::string identifier = InputIdentifierOf(name);
    if (UI::Widgets::BaseInputController* widget = FindInputWidget(identifier)) {
        RefreshWidget(*widget, t);
        return;
    }
    // Without a widget the parameter's value goes into the input here, as
    // the widget's refresh would do. The parameter is the one the name was
    // taken from (its identifier without "$").
    IParamBlock2* block = graphNode_ != nullptr ? graphNode_->GetDynamicBlock() : nullptr;
    if (block == nullptr) {
        return;
    }
    for (const auto& [id, names] : mapping_.paramNames) {
        if (names == nullptr || names->identifier == nullptr || !(*names->identifier == name)) {
            continue;
        }
        Korvane::InputInstanceBase* input = FindInputByParamID(id);
        FPValue value;
        if (input != nullptr && ReadParam(*block, id, GetParamType(id), t, value)) {
            ApplyValue(*input, value);
            graphNode_->QueueGraphNodeRender();
        }
        return;
    }
}

void GraphNodeParamManager::SetImageInputFromBitmap(Bitmap* bitmap, ParamID id)
{
    BitmapStorage* storage = bitmap != nullptr ? bitmap->Storage() : nullptr;
    const int width = storage != nullptr ? storage->Width() : 0;
    const int height = storage != nullptr ? storage->Height() : 0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        storage->GetPixels(0, y, width, row.data());
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (const BMM_Color_64& colour : row) {
            // The high byte of each 16-bit channel is the colour's byte.
            *out++ = static_cast<std::uint8_t>(colour.r >> 8);
            *out++ = static_cast<std::uint8_t>(colour.g >> 8);
            *out++ = static_cast<std::uint8_t>(colour.b >> 8);
            *out++ = static_cast<std::uint8_t>(colour.a >> 8);
        }
    }
    Korvane::EngineTextureDescription texture {};
    texture.pixels = pixels.empty() ? nullptr : pixels.data();
    texture.width = static_cast<std::uint16_t>(width);
    texture.height = static_cast<std::uint16_t>(height);
    texture.pixelFormat = 0;
    texture.channelOrder = 0xE4;
    texture.mipmapCount = 1;
    std::shared_ptr<Korvane::InputImage> image = Korvane::InputImage::fromTexture(texture, pixels.size());
    imageInputs_[id] = image;
    if (auto* input = dynamic_cast<Korvane::InputInstanceImage*>(FindInputByParamID(id))) {
        input->setImage(image);
    }
}

void GraphNodeParamManager::SetOutputSize(int width, int height)
{
    if (outputSettingsWidget_ != nullptr) {
        outputSettingsWidget_->SetOutputSize(width, height);
        return;
    }
    if (graphNode_ == nullptr) {
        return;
    }
    auto* size = dynamic_cast<Korvane::InputInstanceNumerical<Vector2<int>>*>(graphNode_->FindInputByIdentifier(kOutputSize));
    if (size == nullptr) {
        return;
    }
    if (!IsPowerOfTwo(width)) {
        throw MAXException(u"Invalid width value passed to ouputsize property - Values must be a power of two.");
    }
    if (!IsPowerOfTwo(height)) {
        throw MAXException(u"Invalid height value passed to ouputsize property - Values must be a power of two.");
    }
    int x = Log2(width);
    int y = Log2(height);
    // Locked, the larger side is taken for both, as the output settings
    // panel does.
    if (graphNode_->GetLockResolution()) {
        x = y = std::max(x, y);
    }
    size->setValue({x, y});
    graphNode_->QueueGraphNodeRender();
}

} // namespace Zel::Max::Nodes
