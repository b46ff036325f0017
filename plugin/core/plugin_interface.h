// The plug-in's core script interface "IQuintaria": the default output size
// of newly loaded graphs, unique numbers for naming, the plug-in, linker and
// engine versions, and the launcher. One static object, registered with the
// host as a core interface when it is built.
#pragma once

#include <ifnpub.h>

#include <cstdint>
#include <string>

namespace Zel::Max::Commands {

class PluginInterface : public FPStaticInterface {
public:
    DECLARE_DESCRIPTOR(PluginInterface)

    enum FunctionId : FunctionID {
        kSetGlobalX = 0,
        kSetGlobalY = 1,
        kGetUniqueQuintariaID = 4,
        kGetQuintariaVersion = 5,
        kOpenQuintariaLauncher = 6,
        kOpenAboutDialog = 7,
        kGetLinkerVersion = 8,
        kGetLinkerHash = 9,
        kGetEngineVersion = 10,
        kGetEngineHash = 11,
    };

    // The value must be a positive power of two; otherwise MAXException with
    // the function's text and code 0, and the settings stay as they were.
    void SetGlobalX(int value);
    void SetGlobalY(int value);
    int GetUniqueQuintariaID();
    std::string GetQuintariaVersion();
    BOOL OpenQuintariaLauncher();
    BOOL OpenAboutDialog();

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// Three numbers in decimal joined by "."; "0x" and a hash in upper-case
// hexadecimal without leading zeros.
std::string VersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t patch);
std::string HashText(std::uint32_t hash);

// The linker's and the loaded engine's version and build hash in those forms.
std::string LinkerVersionText();
std::string LinkerHashText();
std::string EngineVersionText();
std::string EngineHashText();

} // namespace Zel::Max::Commands
