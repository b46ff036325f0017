// Opens arbitrary bytes as a package (they are made to begin with "7z") into
// a package description, the way a graph texture map loads a package file:
// the archive walk hands the description, the assemblies and the resources
// to the framework's callbacks, the description is parsed and fitted to the
// pixel format policy, and graph instances are made from every graph.
#include "framework/model/graph_instance.h"
#include "framework/model/package_desc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// The archive library reserves a decoder's dictionary at the size the
// archive says before it decodes (see the package_add target): one large
// mapped but untouched allocation is not a fault of the walk.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static char mallocLimit[] = "-malloc_limit_mb=32768";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, mallocLimit);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Korvane;
    std::vector<std::uint8_t> package(data, data + size);
    if (package.size() >= 2) {
        package[0] = '7';
        package[1] = 'z';
    }
    const PixelFormatPolicy policy{size % 2 == 0 ? 0x60Fu : 0x7FFu, static_cast<std::uint32_t>(size % 3)};
    PackageDesc desc(package.empty() ? nullptr : package.data(), package.size(), policy);
    Vector<std::shared_ptr<GraphInstance>> instances;
    makeGraphInstances(instances, desc);
    for (const std::shared_ptr<GraphInstance>& instance : instances) {
        if (instance && instance->outputs().size() != instance->desc()->outputs.size()) {
            std::abort();
        }
    }
    return 0;
}
