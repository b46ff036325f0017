/*
 * Keeps one process-wide set of settings, read from an INI file on first request and written back
 * when released. GetRendererSettings fills the holder through LoadRendererSettings, and
 * ReleaseRendererSettings saves before it deletes. The engine getters put the host's GPU check
 * between the stored choice and the caller, so the stored fields can differ from what is reported
 * or saved.
 */
#include "plugin/core/renderer_settings.h"

#include "plugin/core/install_info.h"
#include "plugin/core/plugin_scripts.h"

#include <Graphics/IsGpuPresent.h>
#include <IniUtil.h>
#include <maxapi.h>
#include <maxscript.h>

#include <string>
#include <thread>

namespace Zel::Max {

namespace {

constexpr const MCHAR* kSection = u"Quintaria Renderer Settings";
constexpr int kDefaultSize = 512;
// "Engine" is read into four units: three characters and the terminator.
constexpr DWORD kEngineUnits = 4;

int readInt(const MCHAR* key, int defaultValue, const MSTR& file)
{
    return static_cast<int>(MaxSDK::Util::GetPrivateProfileIntW(kSection, key, defaultValue, file.data()));
}

// A default size must be a positive power of two; anything else counts as
// absent, since sizes are later taken as base-2 logarithms.
int readDefaultSize(const MCHAR* key, const MSTR& file)
{
    // For example, 1024 & 1023 is 0, so 1024 is kept, while 1000 & 999 is 992, so 1000 becomes
    // 512.
    int value = readInt(key, kDefaultSize, file);
    return IsDefaultOutputSize(value) ? value : kDefaultSize;
}

void writeKey(const MCHAR* key, const std::string& value, const MSTR& file)
{
    MSTR wide = WStr::FromCStr(CStr(value));
    MaxSDK::Util::WritePrivateProfileStringW(kSection, key, wide.data(), file.data());
}

int hardwareThreads()
{
    // The standard lets this return 0 when the count is unknown, hence the floor of one core.
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace

MSTR RendererSettingsFile()
{
    return MSTR(GetCOREInterface()->GetDir(APP_PLUGCFG_DIR)) + MSTR(u"\\Quintaria2.ini");
}

RendererSettings LoadRendererSettings()
{
    MSTR file = RendererSettingsFile();
    MCHAR engine[kEngineUnits] = {};
    // Longer text is cut to three characters, so "CPUx" still selects the CPU. The comparison is
    // case-sensitive, and anything but "CPU", including "cpu", selects the GPU.
    MaxSDK::Util::GetPrivateProfileStringW(kSection, u"Engine", u"GPU", engine, kEngineUnits, file.data());
    RendererSettings settings(std::u16string_view(engine) == u"CPU" ? kEngineCpu : kEngineGpu);
    // A missing key gives 512 here, not the 1024 that the constructor set.
    settings.memory = static_cast<UINT>(readInt(u"Memory", 512, file));
    settings.coreCount = static_cast<UINT>(readInt(u"CoreCount", hardwareThreads(), file));
    settings.globalX = readDefaultSize(u"GlobalX", file);
    settings.globalY = readDefaultSize(u"GlobalY", file);
    settings.lockResolution = readInt(u"LockResolution", 1, file) != 0;
    return settings;
}

RendererSettingsHolder& GetRendererSettings()
{
    // Only a missing holder triggers the load; a holder that exists but is empty is returned as it
    // is.
    if (theRendererSettings == nullptr) {
        theRendererSettings = std::make_unique<RendererSettingsHolder>();
        *theRendererSettings = std::make_unique<RendererSettings>(LoadRendererSettings());
    }
    return *theRendererSettings;
}

void SaveRendererSettings(const RendererSettingsHolder& holder)
{
    if (holder == nullptr) {
        return;
    }
    const RendererSettings& settings = *holder;
    MSTR file = RendererSettingsFile();
    // Without a GPU this writes "CPU" whatever engineToSave holds, and the next load then starts
    // from that.
    writeKey(u"Engine", GetEngineToSave(settings) == kEngineCpu ? "CPU" : "GPU", file);
    writeKey(u"Memory", std::to_string(settings.memory), file);
    writeKey(u"CoreCount", std::to_string(settings.coreCount), file);
    writeKey(u"GlobalX", std::to_string(settings.globalX), file);
    writeKey(u"GlobalY", std::to_string(settings.globalY), file);
    writeKey(u"LockResolution", settings.lockResolution ? "1" : "0", file);
}

void ReleaseRendererSettings()
{
    if (theRendererSettings == nullptr) {
        return;
    }
    // Saving must come first, since it reads the settings that the reset deletes. A later
    // GetRendererSettings would load the file again.
    SaveRendererSettings(*theRendererSettings);
    theRendererSettings.reset();
}

int GetEngineToSave(const RendererSettings& settings)
{
    return MaxSDK::Graphics::IsGpuPresent() ? settings.engineToSave : kEngineCpu;
}

int GetEngineInUse(const RendererSettings& settings)
{
    return MaxSDK::Graphics::IsGpuPresent() ? settings.engineInUse : kEngineCpu;
}

int EngineInUseRaw(const RendererSettings& settings) { return settings.engineInUse; }

void ShowRenderCompatDialog()
{
    MSTR path = InstallRoot() + MSTR(u"scripts\\python\\quintaria\\QuintariaDialog.py");
    // The dialog runs when the global is absent or false. The path is escaped because its
    // backslashes would otherwise be read as escapes inside the script's string literal.
    MSTR script = MSTR(u"if (not globalVars.isglobal #_Quintaria_RenderCompatDialog) or "
                       u"(globalVars.get #_Quintaria_RenderCompatDialog == false)"
                       u" then Python.ExecuteFile(\"") +
                  EscapeForScriptString(path) + MSTR(u"\")");
    FPValue result;
    ExecuteMAXScriptScript(script.data(), MAXScript::ScriptSource::Dynamic, FALSE, &result, TRUE);
}

} // namespace Zel::Max
