// The SPIR-V module of a shader blob and the validator library's verdict on
// it, shared by the writer tests and the lowering fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestKit {

// The module behind the blob header and the sub-header, as long as the
// sub-header's module size says and the blob holds.
std::vector<std::uint32_t> spirvModuleWords(const std::vector<std::uint8_t>& blob);

// The validator's verdict on a module under a target environment ("spv1.2"
// or "vulkan1.1"): empty when valid, else its message.
std::string validateSpirv(const std::vector<std::uint32_t>& words, const std::string& environment);

} // namespace TestKit
