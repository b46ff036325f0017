#include "plugin/core/dynamic_input_pb_accessor.h"

namespace Zel::Max::Attributes {

namespace {
DynamicInputPBAccessor theDynamicInputPBAccessor;
} // namespace

DynamicInputPBAccessor* GetDynamicInputPBAccessor() { return &theDynamicInputPBAccessor; }

} // namespace Zel::Max::Attributes
