/*
 * Answers the script interface's calls. _dispatch_fn maps a function id to a method or a text
 * function, reads the first parameter for the two setters and loads the answer into the host's
 * result value. The setters change the shared renderer settings, while the linker and engine texts
 * are built from a version record fetched anew on each call.
 */
#include "plugin/core/plugin_interface.h"

#include "framework/render/renderer.h"
#include "launchbridge/launchbridge.h"
#include "linker/linker_version.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/ui/about_dialog.h"

#include <maxexceptions.h>

#include <cstdint>
#include <ios>
#include <locale>
#include <sstream>

namespace Zel::Max::Commands {

namespace {

// A default size is a positive power of two: exactly one bit set, and not
// the sign bit (that value would make later sizes negative).
LinkerVersionRecord LinkerRecord()
{
    LinkerVersionRecord record;
    linkerGetVersionRecord(&record);
    return record;
}

Korvane::EngineVersionRecord EngineRecord()
{
    // Zeroed first, so a field the query leaves unset reads as 0.
    Korvane::EngineVersionRecord record {};
    GetRenderer().queryEngineVersion(record);
    return record;
}

// Texts are made narrow and go to the host as wide strings.
void LoadText(FPValue& result, const std::string& text)
{
    // The wide text lives only until this function returns, hence the SDK's by-value string type.
    MSTR wide = MSTR::FromCStr(CStr(text));
    result.Load(TYPE_TSTR_BV, wide.data());
}

// The first parameter, as the host's checked array reads it: a call without
// a parameter list reads from an empty one.
const FPValue& FirstParameter(FPParams* p)
{
    // Static because a reference into it is returned.
    static FPParams none;
    return (p != nullptr ? p : &none)->params[0];
}

} // namespace

void PluginInterface::SetGlobalX(int value)
{
    // A power of two shares no bit with its predecessor: 1024 & 1023 is 0, but 1000 & 999 is 992.
    // The sign test comes first because 0 would pass the bit test and the lowest int would
    // overflow in value - 1.
    if (value <= 0 || (value & (value - 1)) != 0) {
        throw MAXException(_M("Invalid value passed to IQuintaria.SetGlobalX - Value must be a power of two."), 0);
    }
    // A separate test, so that a power of two that is refused gets its own message. Both throws
    // come before the assignment.
    if (!IsDefaultOutputSize(value)) {
        throw MAXException(_M("Invalid value passed to IQuintaria.SetGlobalX - Value must be at most 8192."), 0);
    }
    GetRendererSettings()->globalX = value;
}

void PluginInterface::SetGlobalY(int value)
{
    // Same tests as for X. The two sizes are stored independently, so setting one leaves the other
    // alone.
    if (value <= 0 || (value & (value - 1)) != 0) {
        throw MAXException(_M("Invalid value passed to IQuintaria.SetGlobalY - Value must be a power of two."), 0);
    }
    if (!IsDefaultOutputSize(value)) {
        throw MAXException(_M("Invalid value passed to IQuintaria.SetGlobalY - Value must be at most 8192."), 0);
    }
    GetRendererSettings()->globalY = value;
}

// The qualified name is needed: unqualified, the member would call itself.
int PluginInterface::GetUniqueQuintariaID() { return Attributes::GetUniqueQuintariaID(); }

// A literal, unlike the linker and engine versions, so a release has to change it here.
std::string PluginInterface::GetQuintariaVersion() { return "3.1.1"; }

// The bridge signals success with 0, which is turned into TRUE.
BOOL PluginInterface::OpenQuintariaLauncher() { return launchbridge_invoke() == 0 ? TRUE : FALSE; }

// Runs the About dialog modally; TRUE once the user has closed it.
BOOL PluginInterface::OpenAboutDialog()
{
    UI::Dialogs::OpenAboutDialog();
    return TRUE;
}

// Ids 2 and 3 have no case and end in the default branch. The setters load no result, and their
// MAXException passes through to the caller instead of becoming a status.
FPStatus PluginInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kSetGlobalX:
        SetGlobalX(FirstParameter(p).i);
        return FPS_OK;
    case kSetGlobalY:
        SetGlobalY(FirstParameter(p).i);
        return FPS_OK;
    case kGetUniqueQuintariaID:
        result.Load(TYPE_INT, GetUniqueQuintariaID());
        return FPS_OK;
    case kGetQuintariaVersion:
        LoadText(result, GetQuintariaVersion());
        return FPS_OK;
    case kOpenQuintariaLauncher:
        result.Load(TYPE_BOOL, OpenQuintariaLauncher());
        return FPS_OK;
    case kOpenAboutDialog:
        result.Load(TYPE_BOOL, OpenAboutDialog());
        return FPS_OK;
    case kGetLinkerVersion:
        LoadText(result, LinkerVersionText());
        return FPS_OK;
    case kGetLinkerHash:
        LoadText(result, LinkerHashText());
        return FPS_OK;
    case kGetEngineVersion:
        LoadText(result, EngineVersionText());
        return FPS_OK;
    case kGetEngineHash:
        LoadText(result, EngineHashText());
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

std::string VersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
{
    std::ostringstream text;
    // A new stream takes the global locale, which could group digits and turn 1200 into "1,200";
    // the classic locale does not.
    text.imbue(std::locale::classic());
    text << major << '.' << minor << '.' << patch;
    return text.str();
}

std::string HashText(std::uint32_t hash)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // The prefix is written as text so that std::uppercase leaves its x small. 0x00AB12CD gives
    // "0xAB12CD", and 0 gives "0x0".
    text << "0x" << std::hex << std::uppercase << hash;
    return text.str();
}

std::string LinkerVersionText()
{
    LinkerVersionRecord record = LinkerRecord();
    return VersionText(record.versionMajor, record.versionMinor, record.versionPatch);
}

std::string LinkerHashText() { return HashText(LinkerRecord().buildHash); }

std::string EngineVersionText()
{
    Korvane::EngineVersionRecord record = EngineRecord();
    return VersionText(record.versionMajor, record.versionMinor, record.versionPatch);
}

std::string EngineHashText() { return HashText(EngineRecord().buildHash); }

} // namespace Zel::Max::Commands
