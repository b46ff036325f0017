#include <Graphics/IsGpuPresent.h>
#include <host_controls.h>
#include <maxapi.h>

#include <atomic>

// Host-wide switches the host driver sets: the GPU answer and the folders.

namespace {
std::atomic<bool> gpuPresent {false};
}

namespace MaxSDK::Graphics {
bool IsGpuPresent() { return gpuPresent.load(); }
} // namespace MaxSDK::Graphics

namespace HostControl {

void SetGpuPresent(bool present) { gpuPresent.store(present); }

void SetFolderRoot(const MSTR& root)
{
    Interface* core = GetCOREInterface();
    core->SetFolderRoot(root);
    if (root.isNull()) {
        return;
    }
    CreateDirectoryW(root.data(), nullptr);
    for (int folder : {APP_IMAGE_DIR, APP_PLUGCFG_DIR, APP_TEMP_DIR}) {
        CreateDirectoryW(core->GetDir(folder), nullptr);
    }
}

} // namespace HostControl
