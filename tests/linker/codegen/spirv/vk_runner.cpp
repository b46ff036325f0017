/*
 * Draws one triangle that covers the whole target with a given SPIR-V fragment shader, on a
 * software Vulkan device, and returns the pixels as floats. The constructor makes the long-lived
 * objects once: instance, device, queue, command pool, four samplers and the vertex shader. Each
 * draw then builds its own images, buffers, descriptors and pipeline, submits one command buffer,
 * waits for it and copies the result out. A DrawScope destroys those per-draw objects, while a
 * Drawer makes the memory-backed ones and remembers the first error. Failures come back as text,
 * never as exceptions of this code's own.
 */
#include "tests/linker/codegen/spirv/vk_runner.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// The vertex shader, compiled by glslangValidator -V from:
//   #version 450
//   layout(location = 0) out vec2 uvAt0;
//   layout(location = 1) out vec2 uvAt1;
//   void main() {
//       vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
//       uvAt0 = p * 0.5 + 0.5;
//       uvAt1 = uvAt0;
//       gl_Position = vec4(p, 0.0, 1.0);
//   }
// Vulkan's framebuffer row 0 is at y = -1, where v is 0.
constexpr std::uint32_t kVertexShader[] = {
    0x07230203, 0x00010000, 0x0008000b, 0x00000032, 0x00000000, 0x00020011, 0x00000001, 0x0006000b,
    0x00000001, 0x4c534c47, 0x6474732e, 0x3035342e, 0x00000000, 0x0003000e, 0x00000000, 0x00000001,
    0x0009000f, 0x00000000, 0x00000004, 0x6e69616d, 0x00000000, 0x0000000c, 0x0000001a, 0x00000020,
    0x00000028, 0x00030003, 0x00000002, 0x000001c2, 0x00040005, 0x00000004, 0x6e69616d, 0x00000000,
    0x00030005, 0x00000009, 0x00000070, 0x00060005, 0x0000000c, 0x565f6c67, 0x65747265, 0x646e4978,
    0x00007865, 0x00040005, 0x0000001a, 0x74417675, 0x00000030, 0x00040005, 0x00000020, 0x74417675,
    0x00000031, 0x00060005, 0x00000026, 0x505f6c67, 0x65567265, 0x78657472, 0x00000000, 0x00060006,
    0x00000026, 0x00000000, 0x505f6c67, 0x7469736f, 0x006e6f69, 0x00070006, 0x00000026, 0x00000001,
    0x505f6c67, 0x746e696f, 0x657a6953, 0x00000000, 0x00070006, 0x00000026, 0x00000002, 0x435f6c67,
    0x4470696c, 0x61747369, 0x0065636e, 0x00070006, 0x00000026, 0x00000003, 0x435f6c67, 0x446c6c75,
    0x61747369, 0x0065636e, 0x00030005, 0x00000028, 0x00000000, 0x00040047, 0x0000000c, 0x0000000b,
    0x0000002a, 0x00040047, 0x0000001a, 0x0000001e, 0x00000000, 0x00040047, 0x00000020, 0x0000001e,
    0x00000001, 0x00050048, 0x00000026, 0x00000000, 0x0000000b, 0x00000000, 0x00050048, 0x00000026,
    0x00000001, 0x0000000b, 0x00000001, 0x00050048, 0x00000026, 0x00000002, 0x0000000b, 0x00000003,
    0x00050048, 0x00000026, 0x00000003, 0x0000000b, 0x00000004, 0x00030047, 0x00000026, 0x00000002,
    0x00020013, 0x00000002, 0x00030021, 0x00000003, 0x00000002, 0x00030016, 0x00000006, 0x00000020,
    0x00040017, 0x00000007, 0x00000006, 0x00000002, 0x00040020, 0x00000008, 0x00000007, 0x00000007,
    0x00040015, 0x0000000a, 0x00000020, 0x00000001, 0x00040020, 0x0000000b, 0x00000001, 0x0000000a,
    0x0004003b, 0x0000000b, 0x0000000c, 0x00000001, 0x0004002b, 0x0000000a, 0x0000000e, 0x00000001,
    0x00020014, 0x0000000f, 0x0004002b, 0x00000006, 0x00000011, 0x40400000, 0x0004002b, 0x00000006,
    0x00000012, 0xbf800000, 0x0004002b, 0x0000000a, 0x00000015, 0x00000002, 0x00040020, 0x00000019,
    0x00000003, 0x00000007, 0x0004003b, 0x00000019, 0x0000001a, 0x00000003, 0x0004002b, 0x00000006,
    0x0000001c, 0x3f000000, 0x0004003b, 0x00000019, 0x00000020, 0x00000003, 0x00040017, 0x00000022,
    0x00000006, 0x00000004, 0x00040015, 0x00000023, 0x00000020, 0x00000000, 0x0004002b, 0x00000023,
    0x00000024, 0x00000001, 0x0004001c, 0x00000025, 0x00000006, 0x00000024, 0x0006001e, 0x00000026,
    0x00000022, 0x00000006, 0x00000025, 0x00000025, 0x00040020, 0x00000027, 0x00000003, 0x00000026,
    0x0004003b, 0x00000027, 0x00000028, 0x00000003, 0x0004002b, 0x0000000a, 0x00000029, 0x00000000,
    0x0004002b, 0x00000006, 0x0000002b, 0x00000000, 0x0004002b, 0x00000006, 0x0000002c, 0x3f800000,
    0x00040020, 0x00000030, 0x00000003, 0x00000022, 0x00050036, 0x00000002, 0x00000004, 0x00000000,
    0x00000003, 0x000200f8, 0x00000005, 0x0004003b, 0x00000008, 0x00000009, 0x00000007, 0x0004003d,
    0x0000000a, 0x0000000d, 0x0000000c, 0x000500aa, 0x0000000f, 0x00000010, 0x0000000d, 0x0000000e,
    0x000600a9, 0x00000006, 0x00000013, 0x00000010, 0x00000011, 0x00000012, 0x0004003d, 0x0000000a,
    0x00000014, 0x0000000c, 0x000500aa, 0x0000000f, 0x00000016, 0x00000014, 0x00000015, 0x000600a9,
    0x00000006, 0x00000017, 0x00000016, 0x00000011, 0x00000012, 0x00050050, 0x00000007, 0x00000018,
    0x00000013, 0x00000017, 0x0003003e, 0x00000009, 0x00000018, 0x0004003d, 0x00000007, 0x0000001b,
    0x00000009, 0x0005008e, 0x00000007, 0x0000001d, 0x0000001b, 0x0000001c, 0x00050050, 0x00000007,
    0x0000001e, 0x0000001c, 0x0000001c, 0x00050081, 0x00000007, 0x0000001f, 0x0000001d, 0x0000001e,
    0x0003003e, 0x0000001a, 0x0000001f, 0x0004003d, 0x00000007, 0x00000021, 0x0000001a, 0x0003003e,
    0x00000020, 0x00000021, 0x0004003d, 0x00000007, 0x0000002a, 0x00000009, 0x00050051, 0x00000006,
    0x0000002d, 0x0000002a, 0x00000000, 0x00050051, 0x00000006, 0x0000002e, 0x0000002a, 0x00000001,
    0x00070050, 0x00000022, 0x0000002f, 0x0000002d, 0x0000002e, 0x0000002b, 0x0000002c, 0x00050041,
    0x00000030, 0x00000031, 0x00000028, 0x00000029, 0x0003003e, 0x00000031, 0x0000002f, 0x000100fd,
    0x00010038,
};

// A Vulkan description record with its type set and every other field zero.
template <class T>
T described(VkStructureType type)
{
    // The empty braces zero the whole record, pNext included. Vulkan follows that pointer, so a
    // record left uninitialised would send the driver to a random address.
    T record{};
    record.sType = type;
    return record;
}

// Every wait gives up after this long instead of hanging the test.
constexpr std::uint64_t kFenceTimeoutNs = 20'000'000'000ull;

// Names the results a test run is likely to meet; any other code becomes plain "error", so a
// message can always be built.
const char* resultName(VkResult result)
{
    switch (result) {
    case VK_SUCCESS: return "success";
    case VK_TIMEOUT: return "timeout";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    default: return "error";
    }
}

} // namespace

// The instance, the device and what every draw shares.
struct VkRunner::Device {
    // Each handle starts null so the destructor can tell how far the constructor came before it
    // gave up.
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // Fetched from the device rather than created, so nothing destroys it.
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    // Read once from the physical device; Drawer searches it for each allocation.
    VkPhysicalDeviceMemoryProperties memory{};
    // Shared by all draws; each draw takes one command buffer from it and gives it back.
    VkCommandPool pool = VK_NULL_HANDLE;
    // Indexed by sampler state: bit 0 selects linear filtering, bit 1 clamping. State 3 is
    // therefore linear and clamped, state 0 nearest and repeating.
    VkSampler samplers[4] = {};
    VkShaderModule vertex = VK_NULL_HANDLE;
};

namespace {

// Objects made for one draw, destroyed in reverse order of their making.
class DrawScope {
public:
    explicit DrawScope(VkDevice device) : device_(device) {}
    // Later objects depend on earlier ones, so going backwards removes an image view before its
    // image and a framebuffer before its render pass.
    ~DrawScope()
    {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            (*it)();
        }
    }
    // A copy would hold the same undo list and destroy every object twice.
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;
    // Register an undo only once its object exists. The function must capture handles by value:
    // draw declares its handles after the scope, so those variables are already gone when the
    // scope's destructor runs.
    void onExit(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
    VkDevice device() const { return device_; }

private:
    VkDevice device_;
    std::vector<std::function<void()>> undo_;
};

// Plain handles without ownership: the DrawScope frees the buffer and its memory. The mapped
// pointer holds until that memory is freed, so it must not outlive the scope.
struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

// Like Buffer, it owns nothing. The view is what descriptors and framebuffers take, while barriers
// and copies take the image itself.
struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// Makes buffers and images complete with memory and registers the undo of each step as it goes, so
// a failure halfway leaves nothing behind. Its methods return false on failure, which lets draw
// chain them with ||.
class Drawer {
public:
    Drawer(VkRunner::Device& d, DrawScope& scope) : d_(d), scope_(scope) {}

    bool check(VkResult result, const char* what)
    {
        // Only the first failure is kept, because later ones tend to follow from it. Anything but
        // VK_SUCCESS counts as a failure, including codes such as VK_TIMEOUT that Vulkan does not
        // class as errors.
        if (result != VK_SUCCESS && error_.empty()) {
            error_ = std::string(what) + ": " + resultName(result);
        }
        return result == VK_SUCCESS;
    }
    const std::string& error() const { return error_; }

    std::uint32_t memoryType(std::uint32_t bits, VkMemoryPropertyFlags wanted) const
    {
        // Bit i of the mask says whether memory type i is allowed. With a mask of binary 110, type
        // 0 is passed over, and type 1 is taken only if it has every wanted property; otherwise
        // type 2 is tried.
        for (std::uint32_t i = 0; i < d_.memory.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) != 0 && (d_.memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
                return i;
            }
        }
        // Index 0 is a real memory type, so the largest value marks that none fits.
        return UINT32_MAX;
    }

    // Picks a type, allocates and registers the release. It does not attach the memory to
    // anything: the caller still makes the bind call, which differs for buffers and images.
    bool bindMemory(VkMemoryRequirements needs, VkMemoryPropertyFlags wanted, VkDeviceMemory& memory)
    {
        auto allocate = described<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        // The size comes from the driver's requirements, which can exceed the bytes the caller
        // asked for because of alignment.
        allocate.allocationSize = needs.size;
        allocate.memoryTypeIndex = memoryType(needs.memoryTypeBits, wanted);
        if (allocate.memoryTypeIndex == UINT32_MAX) {
            // No Vulkan call failed here, so a result is supplied by hand to pass through check
            // and leave a message like any other failure.
            return check(VK_ERROR_OUT_OF_DEVICE_MEMORY, "memory type");
        }
        if (!check(vkAllocateMemory(d_.device, &allocate, nullptr, &memory), "allocate memory")) {
            return false;
        }
        VkDevice device = d_.device;
        scope_.onExit([device, memory] { vkFreeMemory(device, memory, nullptr); });
        return true;
    }

    // A host-visible buffer of `bytes`, mapped.
    bool buffer(VkDeviceSize bytes, VkBufferUsageFlags usage, Buffer& out)
    {
        auto info = described<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        // Vulkan refuses a buffer of size zero. A draw without uniforms still makes its uniform
        // buffer, which then gets 16 bytes.
        info.size = bytes == 0 ? 16 : bytes;
        info.usage = usage;
        if (!check(vkCreateBuffer(d_.device, &info, nullptr, &out.buffer), "buffer")) {
            return false;
        }
        VkDevice device = d_.device;
        VkBuffer made = out.buffer;
        scope_.onExit([device, made] { vkDestroyBuffer(device, made, nullptr); });
        VkMemoryRequirements needs;
        vkGetBufferMemoryRequirements(d_.device, out.buffer, &needs);
        // Host-visible memory can be mapped, and host-coherent memory needs no explicit flush
        // after the CPU writes or invalidate before it reads.
        if (!bindMemory(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        out.memory) ||
            !check(vkBindBufferMemory(d_.device, out.buffer, out.memory, 0), "bind buffer")) {
            return false;
        }
        // The buffer stays mapped for its whole life; there is no unmap call because freeing the
        // memory ends the mapping.
        return check(vkMapMemory(d_.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped), "map");
    }

    bool image(int width, int height, VkFormat format, VkImageUsageFlags usage, VkComponentMapping mapping,
               Image& out)
    {
        auto info = described<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        // The texel order in memory is up to the driver, so the contents go in and out through
        // buffer copies, not through a mapping.
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = usage;
        // An image starts with no defined contents. The first barrier, or the render pass for the
        // target, moves it to a usable layout.
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (!check(vkCreateImage(d_.device, &info, nullptr, &out.image), "image")) {
            return false;
        }
        VkDevice device = d_.device;
        VkImage made = out.image;
        scope_.onExit([device, made] { vkDestroyImage(device, made, nullptr); });
        VkMemoryRequirements needs;
        vkGetImageMemoryRequirements(d_.device, out.image, &needs);
        // Nothing maps the image, so device-local memory is enough. The bind must come before the
        // view, since a view may only be made of an image that has its memory.
        if (!bindMemory(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, out.memory) ||
            !check(vkBindImageMemory(d_.device, out.image, out.memory, 0), "bind image")) {
            return false;
        }
        auto view = described<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        view.image = out.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        // A mapping of all zeros is the identity, so callers pass empty braces when the channels
        // should stay as they are.
        view.components = mapping;
        // One mip level and one layer, matching the image made above.
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!check(vkCreateImageView(d_.device, &view, nullptr, &out.view), "image view")) {
            return false;
        }
        VkImageView madeView = out.view;
        scope_.onExit([device, madeView] { vkDestroyImageView(device, madeView, nullptr); });
        return true;
    }

private:
    VkRunner::Device& d_;
    DrawScope& scope_;
    // Stays empty until the first failed check.
    std::string error_;
};

// Records a layout change for a colour image with one level and one layer. The access masks and
// stages say which earlier writes must be finished and which later uses have to see them.
void barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
             VkAccessFlags sourceAccess, VkAccessFlags targetAccess, VkPipelineStageFlags sourceStage,
             VkPipelineStageFlags targetStage)
{
    auto b = described<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = sourceAccess;
    b.dstAccessMask = targetAccess;
    b.oldLayout = from;
    b.newLayout = to;
    // Only one queue family is used, so ownership never moves between queues.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, sourceStage, targetStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

} // namespace

// Stops at the first missing piece and leaves the reason in unavailable_ instead of throwing. Each
// draw then returns that text, so a caller can tell a machine without the device from a shader
// that fails.
VkRunner::VkRunner()
{
    // The software device rasterises on the calling thread and keeps no
    // shader cache on disk, as the OpenGL runner does.
    ::setenv("LP_NUM_THREADS", "0", 0);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Made before anything can fail, because the destructor reads it even after an early return.
    device_ = new Device;
    Device& d = *device_;
    auto application = described<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    // The same Vulkan version that the writer tests name to the validator.
    application.apiVersion = VK_API_VERSION_1_1;
    auto instanceInfo = described<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &application;
    VkResult result = vkCreateInstance(&instanceInfo, nullptr, &d.instance);
    if (result != VK_SUCCESS) {
        unavailable_ = std::string("no Vulkan instance: ") + resultName(result);
        return;
    }
    std::uint32_t count = 0;
    // Called twice, as Vulkan lists require: first with no array to learn the count, then to fill
    // an array of that size. With no devices the vector is empty and the search below finds
    // nothing.
    vkEnumeratePhysicalDevices(d.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(d.instance, &count, devices.data());
    // The software device answers the same on every machine.
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // There is no break, so with several CPU devices the last one listed is used.
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
            d.physical = candidate;
        }
    }
    if (d.physical == VK_NULL_HANDLE) {
        unavailable_ = "no Vulkan software device (lavapipe)";
        return;
    }
    vkGetPhysicalDeviceMemoryProperties(d.physical, &d.memory);
    vkGetPhysicalDeviceQueueFamilyProperties(d.physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(d.physical, &count, families.data());
    // Family 0 is a valid answer, so the largest value marks that none was found.
    d.queueFamily = UINT32_MAX;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A graphics family also accepts transfer commands, so this one queue serves the uploads,
        // the draw and the copy back.
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            d.queueFamily = i;
            break;
        }
    }
    if (d.queueFamily == UINT32_MAX) {
        unavailable_ = "no graphics queue";
        return;
    }
    const float priority = 1.0f;
    auto queueInfo = described<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = d.queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // The modules ask for float controls (signed zeros, infinities and NaNs
    // kept), core in Vulkan 1.2 and an extension before.
    const char* extensions[] = {"VK_KHR_shader_float_controls"};
    auto deviceInfo = described<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.enabledExtensionCount = 1;
    deviceInfo.ppEnabledExtensionNames = extensions;
    // A device that lacks the extension named above makes this call fail, and the runner then
    // counts as unavailable.
    result = vkCreateDevice(d.physical, &deviceInfo, nullptr, &d.device);
    if (result != VK_SUCCESS) {
        unavailable_ = std::string("no Vulkan device: ") + resultName(result);
        return;
    }
    vkGetDeviceQueue(d.device, d.queueFamily, 0, &d.queue);
    auto poolInfo = described<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Allows a single command buffer to be reset without resetting the whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = d.queueFamily;
    // The result is still the success of the device creation on entry. The loop ends at the first
    // sampler that fails, and the check further down picks that up.
    for (std::uint32_t state = 0; state < 4 && result == VK_SUCCESS; ++state) {
        auto sampler = described<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        const VkFilter filter = (state & 1) != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        const VkSamplerAddressMode mode =
            (state & 2) != 0 ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
        sampler.magFilter = filter;
        sampler.minFilter = filter;
        // The images have one mip level, so filtering between levels is off, and the zero maxLod
        // below keeps sampling at the base level.
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        sampler.addressModeU = mode;
        sampler.addressModeV = mode;
        sampler.addressModeW = mode;
        sampler.maxLod = 0.0f;
        result = vkCreateSampler(d.device, &sampler, nullptr, &d.samplers[state]);
    }
    auto vertex = described<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan wants the size in bytes, which sizeof gives for the array of words.
    vertex.codeSize = sizeof kVertexShader;
    vertex.pCode = kVertexShader;
    // The tests run from left to right and stop at the first failure, so handles not reached stay
    // null. The device itself is kept then and released by the destructor.
    if (result != VK_SUCCESS || vkCreateCommandPool(d.device, &poolInfo, nullptr, &d.pool) != VK_SUCCESS ||
        vkCreateShaderModule(d.device, &vertex, nullptr, &d.vertex) != VK_SUCCESS) {
        unavailable_ = "device objects could not be made";
    }
}

VkRunner::~VkRunner()
{
    Device& d = *device_;
    // Null when the constructor returned before it had a device; the pool, samplers and shader
    // cannot exist in that case.
    if (d.device != VK_NULL_HANDLE) {
        // Vulkan forbids destroying objects that submitted work still uses, so the queue has to
        // run dry first.
        vkDeviceWaitIdle(d.device);
        // Some of these handles may be null after a partly failed constructor; the Vulkan destroy
        // calls ignore a null handle.
        vkDestroyShaderModule(d.device, d.vertex, nullptr);
        for (VkSampler sampler : d.samplers) {
            vkDestroySampler(d.device, sampler, nullptr);
        }
        vkDestroyCommandPool(d.device, d.pool, nullptr);
        // The device goes after everything made from it, and the instance after the device.
        vkDestroyDevice(d.device, nullptr);
    }
    if (d.instance != VK_NULL_HANDLE) {
        vkDestroyInstance(d.instance, nullptr);
    }
    delete device_;
}

// Returns width times height pixels of four floats, row by row, with v near 0 in the first row. On
// failure error is set and pixels stays empty. The fragment words must form a module whose entry
// point is "main", and every resource it uses has to appear in the bindings.
VkRun VkRunner::draw(const std::vector<std::uint32_t>& fragment, int width, int height, const VkRunInputs& inputs)
{
    VkRun run;
    // An empty string means the runner is usable; otherwise each draw repeats the constructor's
    // reason.
    run.error = unavailable_;
    if (!run.error.empty()) {
        return run;
    }
    Device& d = *device_;
    // Declared ahead of the objects it will destroy, and every return below passes through its
    // destructor. This is why the error paths need no clean-up of their own.
    DrawScope scope(d.device);
    Drawer drawer(d, scope);
    const VkDevice device = d.device;
    const auto fail = [&](const char* what) {
        // The message with the Vulkan result wins over the plain step name. The plain text is used
        // where no Vulkan call failed, as for a binding with a bad texture index.
        run.error = drawer.error().empty() ? what : drawer.error();
        return run;
    };

    VkShaderModule module = VK_NULL_HANDLE;
    auto moduleInfo = described<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // The size is in bytes: 100 words give 400.
    moduleInfo.codeSize = 4 * fragment.size();
    moduleInfo.pCode = fragment.data();
    if (!drawer.check(vkCreateShaderModule(device, &moduleInfo, nullptr, &module), "fragment module")) {
        return fail("fragment module");
    }
    scope.onExit([device, module] { vkDestroyShaderModule(device, module, nullptr); });

    // Target, read-back buffer, uniform buffer, textures with their staging.
    Image target;
    Buffer readBack;
    Buffer uniforms;
    // Four channels of four bytes make 16 per pixel, so an 8 by 8 target needs 1024 bytes. The
    // casts come first so the product is formed in 64 bits.
    const VkDeviceSize targetBytes = 16 * static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height);
    // The target is drawn to and then copied from, so it needs both usages. Its float format
    // returns values outside 0 to 1 unclamped.
    if (!drawer.image(width, height, VK_FORMAT_R32G32B32A32_SFLOAT,
                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, {}, target) ||
        !drawer.buffer(targetBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readBack) ||
        !drawer.buffer(inputs.uniforms.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, uniforms)) {
        return fail("target");
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!inputs.uniforms.empty()) {
        std::memcpy(uniforms.mapped, inputs.uniforms.data(), inputs.uniforms.size());
    }
    std::vector<Image> textures(inputs.textures.size());
    std::vector<Buffer> staging(inputs.textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const VkRunTexture& t = inputs.textures[i];
        // A one-channel image would read as (r, 0, 0, 1). Repeating red in all four components
        // makes a texel of 0.3 read as (0.3, 0.3, 0.3, 0.3).
        const VkComponentMapping grey{VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
                                      VK_COMPONENT_SWIZZLE_R};
        // The texel list must match the chosen format: one value per pixel for a grey texture,
        // four otherwise. The copy recorded later reads width times height pixels from the staging
        // buffer.
        if (!drawer.image(t.width, t.height, t.grey ? VK_FORMAT_R32_SFLOAT : VK_FORMAT_R32G32B32A32_SFLOAT,
                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                          t.grey ? grey : VkComponentMapping{}, textures[i]) ||
            !drawer.buffer(4 * t.texels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging[i])) {
            return fail("texture");
        }
        // The texels reach the staging buffer here, but the image receives them only when the
        // command buffer runs.
        std::memcpy(staging[i].mapped, t.texels.data(), 4 * t.texels.size());
    }

    // Descriptor sets: one layout per set number the bindings name.
    std::uint32_t setCount = 0;
    for (const VkRunBinding& b : inputs.bindings) {
        // Set numbers start at 0, so the count is the highest one plus 1: bindings in sets 0 and 1
        // give 2, and no bindings give 0.
        setCount = std::max(setCount, b.set + 1);
    }
    // Used for both the layouts and the writes, so the two cannot disagree about a binding's type.
    // Any kind other than texture and sampler is taken as a uniform buffer.
    const auto descriptorType = [](VkRunBinding::Kind kind) {
        return kind == VkRunBinding::Kind::Texture   ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
               : kind == VkRunBinding::Kind::Sampler ? VK_DESCRIPTOR_TYPE_SAMPLER
                                                     : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    };
    // Indexed by set number. A number that no binding uses still gets a layout, an empty one,
    // because the pipeline layout takes the array by position.
    std::vector<VkDescriptorSetLayout> layouts(setCount, VK_NULL_HANDLE);
    for (std::uint32_t s = 0; s < setCount; ++s) {
        std::vector<VkDescriptorSetLayoutBinding> entries;
        for (const VkRunBinding& b : inputs.bindings) {
            if (b.set == s) {
                VkDescriptorSetLayoutBinding e{};
                e.binding = b.binding;
                e.descriptorType = descriptorType(b.kind);
                e.descriptorCount = 1;
                // Only the fragment shader reads resources; the vertex shader has none.
                e.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
                entries.push_back(e);
            }
        }
        auto info = described<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        info.bindingCount = static_cast<std::uint32_t>(entries.size());
        info.pBindings = entries.data();
        if (!drawer.check(vkCreateDescriptorSetLayout(device, &info, nullptr, &layouts[s]), "set layout")) {
            return fail("set layout");
        }
        VkDescriptorSetLayout made = layouts[s];
        scope.onExit([device, made] { vkDestroyDescriptorSetLayout(device, made, nullptr); });
    }
    // These are totals over all sets of one draw: 16 textures, 16 samplers and 4 uniform buffers.
    // A test that needs more has to raise them.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 16},
                                     {VK_DESCRIPTOR_TYPE_SAMPLER, 16},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4}};
    auto poolInfo = described<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // The limit must be above zero, so the extra one keeps the pool valid for a shader without
    // bindings.
    poolInfo.maxSets = setCount + 1;
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    if (!drawer.check(vkCreateDescriptorPool(device, &poolInfo, nullptr, &descriptorPool), "descriptor pool")) {
        return fail("descriptor pool");
    }
    scope.onExit([device, descriptorPool] { vkDestroyDescriptorPool(device, descriptorPool, nullptr); });
    std::vector<VkDescriptorSet> sets(setCount, VK_NULL_HANDLE);
    // Allocating zero sets is not allowed, so a shader without resources skips this step and the
    // bind call further down.
    if (setCount > 0) {
        auto allocate = described<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = descriptorPool;
        allocate.descriptorSetCount = setCount;
        allocate.pSetLayouts = layouts.data();
        if (!drawer.check(vkAllocateDescriptorSets(device, &allocate, sets.data()), "descriptor sets")) {
            return fail("descriptor sets");
        }
    }
    // Sized once before the loop, because the writes keep pointers to its elements until
    // vkUpdateDescriptorSets runs. Growing it inside the loop could move the elements and leave
    // those pointers dangling.
    std::vector<VkDescriptorImageInfo> imageInfos(inputs.bindings.size());
    // A single buffer holds all uniforms, so each uniform binding points at the same bytes.
    VkDescriptorBufferInfo bufferInfo{uniforms.buffer, 0, VK_WHOLE_SIZE};
    std::vector<VkWriteDescriptorSet> writes;
    for (std::size_t k = 0; k < inputs.bindings.size(); ++k) {
        const VkRunBinding& b = inputs.bindings[k];
        auto w = described<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstSet = sets[b.set];
        w.dstBinding = b.binding;
        w.descriptorCount = 1;
        w.descriptorType = descriptorType(b.kind);
        if (b.kind == VkRunBinding::Kind::Texture) {
            // The index comes from the test's inputs, so it is checked before it is used on the
            // vector.
            if (b.index >= textures.size()) {
                return fail("binding names a missing texture");
            }
            imageInfos[k].imageView = textures[b.index].view;
            // Has to be the layout the image is in when the shader reads it, which is where the
            // second upload barrier leaves it.
            imageInfos[k].imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            w.pImageInfo = &imageInfos[k];
        } else if (b.kind == VkRunBinding::Kind::Sampler) {
            // The mask keeps the index within the four sampler states.
            imageInfos[k].sampler = d.samplers[b.index & 3];
            w.pImageInfo = &imageInfos[k];
        } else {
            w.pBufferInfo = &bufferInfo;
        }
        writes.push_back(w);
    }
    // The sets are filled before they are bound in the command buffer. With no bindings the count
    // is zero and the call does nothing.
    vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

    // Render pass, framebuffer, pipeline.
    VkAttachmentDescription attachment{};
    attachment.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // Clearing gives a defined value to each pixel the fragment shader does not write, for example
    // after a discard.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old contents are dropped, which is fine because the pass clears the target first.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The end of the pass moves the target to the layout that the copy to the read-back buffer
    // names.
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Attachment 0 is the first entry of the subpass's colour list, so it receives the fragment
    // output at location 0.
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    auto passInfo = described<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (!drawer.check(vkCreateRenderPass(device, &passInfo, nullptr, &pass), "render pass")) {
        return fail("render pass");
    }
    scope.onExit([device, pass] { vkDestroyRenderPass(device, pass, nullptr); });
    auto framebufferInfo = described<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = pass;
    framebufferInfo.attachmentCount = 1;
    // The view must have the format the render pass declares; both use four 32-bit floats.
    framebufferInfo.pAttachments = &target.view;
    framebufferInfo.width = static_cast<std::uint32_t>(width);
    framebufferInfo.height = static_cast<std::uint32_t>(height);
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (!drawer.check(vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer), "framebuffer")) {
        return fail("framebuffer");
    }
    scope.onExit([device, framebuffer] { vkDestroyFramebuffer(device, framebuffer, nullptr); });
    auto layoutInfo = described<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = setCount;
    // The position in this array is the set number the shader uses.
    layoutInfo.pSetLayouts = layouts.data();
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    if (!drawer.check(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout), "pipeline layout")) {
        return fail("pipeline layout");
    }
    scope.onExit([device, pipelineLayout] { vkDestroyPipelineLayout(device, pipelineLayout, nullptr); });

    VkPipelineShaderStageCreateInfo stages[2] = {
        described<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        described<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = module;
    // The name must match the module's OpEntryPoint, or the pipeline cannot be made.
    stages[1].pName = "main";
    // Left without bindings or attributes: the vertex shader works out its positions from the
    // vertex index, so no vertex buffer is needed.
    auto vertexInput = described<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    auto assembly = described<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // With a positive height, y = -1 maps to row 0, which the vertex shader's v coordinate counts
    // on.
    VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
    auto viewportState = described<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    auto raster = described<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // No face is culled, so the triangle's winding does not matter.
    raster.cullMode = VK_CULL_MODE_NONE;
    // Must be 1.0 unless the wide-lines feature is enabled, even though no lines are drawn.
    raster.lineWidth = 1.0f;
    auto multisample = described<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blendAttachment{};
    // One bit for each of red, green, blue and alpha. The zeroed record would write no channel at
    // all; blending stays off, so the shader's value is stored unchanged.
    blendAttachment.colorWriteMask = 0xF;
    auto blend = described<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    // No depth state is given because the pass has no depth attachment. Viewport and scissor are
    // baked in, so the pipeline fits this one target size.
    auto pipelineInfo = described<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    pipelineInfo.stageCount = 2;
    pipelineInfo.pStages = stages;
    pipelineInfo.pVertexInputState = &vertexInput;
    pipelineInfo.pInputAssemblyState = &assembly;
    pipelineInfo.pViewportState = &viewportState;
    pipelineInfo.pRasterizationState = &raster;
    pipelineInfo.pMultisampleState = &multisample;
    pipelineInfo.pColorBlendState = &blend;
    pipelineInfo.layout = pipelineLayout;
    pipelineInfo.renderPass = pass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (!drawer.check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
                      "pipeline")) {
        return fail("pipeline");
    }
    scope.onExit([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });

    // Uploads, the draw, the copy back.
    auto commandInfo = described<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = d.pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!drawer.check(vkAllocateCommandBuffers(device, &commandInfo, &commands), "command buffer")) {
        return fail("command buffer");
    }
    VkCommandPool pool = d.pool;
    // The pool outlives the draw, so the command buffer has to be handed back or buffers would
    // pile up over many draws.
    scope.onExit([device, pool, commands] { vkFreeCommandBuffers(device, pool, 1, &commands); });
    auto begin = described<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const VkRunTexture& t = inputs.textures[i];
        // Nothing earlier touches the new image, so there is no access to wait for. Coming from
        // the undefined layout is allowed because the copy overwrites the whole image.
        barrier(commands, textures[i].image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The zero row length and image height mean tightly packed rows, which is how the staging
        // buffer was filled.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {static_cast<std::uint32_t>(t.width), static_cast<std::uint32_t>(t.height), 1};
        vkCmdCopyBufferToImage(commands, staging[i].buffer, textures[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               1, &copy);
        // Makes the copied texels visible to the fragment shader and changes to the layout
        // promised in the descriptors. Copies are not allowed inside a render pass, so all uploads
        // are recorded before it begins.
        barrier(commands, textures[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    // All zero, so an unwritten pixel reads back as (0, 0, 0, 0).
    VkClearValue clear{};
    auto passBegin = described<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    passBegin.renderPass = pass;
    passBegin.framebuffer = framebuffer;
    passBegin.renderArea = scissor;
    passBegin.clearValueCount = 1;
    passBegin.pClearValues = &clear;
    vkCmdBeginRenderPass(commands, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    if (setCount > 0) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, setCount, sets.data(),
                                0, nullptr);
    }
    // The three vertices are (-1, -1), (3, -1) and (-1, 3), a triangle that contains the whole
    // viewport. The coordinates run from 0 to 2 along it and so from 0 to 1 across the visible
    // part: in a target 8 wide, the first pixel's centre has u = 0.0625.
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    // Again tightly packed, so a row takes 16 times the width in bytes and the result needs no
    // unpadding.
    VkBufferImageCopy back{};
    back.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    back.imageExtent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
    vkCmdCopyImageToBuffer(commands, target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack.buffer, 1, &back);
    // The recording commands return nothing; an error made while recording is reported here.
    if (!drawer.check(vkEndCommandBuffer(commands), "record")) {
        return fail("record");
    }
    auto fenceInfo = described<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    if (!drawer.check(vkCreateFence(device, &fenceInfo, nullptr, &fence), "fence")) {
        return fail("fence");
    }
    scope.onExit([device, fence] { vkDestroyFence(device, fence, nullptr); });
    auto submit = described<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // The wait is what allows the mapped buffer to be read below. It returns VK_TIMEOUT after 20
    // seconds, which check turns into the message "wait: timeout".
    if (!drawer.check(vkQueueSubmit(d.queue, 1, &submit, fence), "submit") ||
        !drawer.check(vkWaitForFences(device, 1, &fence, VK_TRUE, kFenceTimeoutNs), "wait")) {
        return fail("draw");
    }
    // One float per four bytes: 1024 bytes for an 8 by 8 target give 256 floats.
    run.pixels.resize(static_cast<std::size_t>(targetBytes / 4));
    // The pixels are copied into the result because the scope frees the mapped memory when this
    // function returns.
    std::memcpy(run.pixels.data(), readBack.mapped, static_cast<std::size_t>(targetBytes));
    return run;
}
