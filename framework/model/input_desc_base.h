// The description of one graph input, shared by every graph instance of the
// graph: identity, value type, the outputs it alters and its gui data. Its
// kinds are the numerical template (InputDescNumerical), the image
// description (InputDescImage) and the text description (InputDescString).
// Descriptions are made with the framework allocator and destroyed by their
// virtual destructor followed by the framework release (deleteObject).
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/channel_info.h"

#include <cstdint>

namespace Korvane {

class GraphInstance;
class InputInstanceBase;

// Graph value type codes.
enum ValueType : std::int32_t {
    kFloat = 0,
    kFloat2 = 1,
    kFloat3 = 2,
    kFloat4 = 3,
    kInteger = 4,
    kImage = 5,
    kString = 6,
    kFont = 7,
    kInteger2 = 8,
    kInteger3 = 9,
    kInteger4 = 10,
};

// Number of 32-bit components of a value type: 1 to 4 for the numbers, 0
// for image, string, font and every unknown code.
std::uint32_t componentCount(std::uint32_t valueType);

// Widget codes the framework itself looks at (the position of the gui's
// "widget" text in the widget table).
inline constexpr std::int32_t kToggleButtonWidget = 4; // "togglebutton"
inline constexpr std::int32_t kEnumButtonsWidget = 5; // "enumbuttons"

class InputDescBase {
public:
    InputDescBase() = default;
    virtual ~InputDescBase();

    virtual bool holdsNumber() const;
    virtual bool holdsImage() const;
    virtual bool holdsText() const;
    // The default value's bytes for a numerical description; null otherwise.
    virtual const void* defaultRaw() const;
    // A new, independent copy owned by the caller; null when the allocation
    // fails.
    virtual InputDescBase* duplicate() const = 0;
    // A new input instance of this input for `graph`, holding the default;
    // null when the allocation fails.
    virtual InputInstanceBase* makeInstance(GraphInstance* graph) const = 0;

    // The first channel usage name; "UNKNOWN" without channel usages.
    Text firstChannelName() const;

    Text identifier;
    std::uint32_t uid = 0;
    std::int32_t valueType = kFloat;
    Text label;
    // Uids of the outputs this input alters, ascending.
    Vector<std::uint32_t> alteredOutputs;
    // The identifier starts with "$" (built-in inputs such as "$outputsize").
    bool dollarIdentifier = false;
    Text group;
    Text description;
    bool showAsPin = false;
    std::int32_t widget = 0;
    // Visibility expression; empty means always visible.
    Text visibleIf;
    Text xmpText;
    Text userTag;
    Vector<Text> channelUsageNames;
    Vector<std::int32_t> channelUsageCodes;
    Vector<ChannelInfo> channels;

protected:
    // Copies every base field (the first step of every duplicate).
    InputDescBase(const InputDescBase&) = default;
    InputDescBase& operator=(const InputDescBase&) = delete;
};

} // namespace Korvane
