/*
 * Drives one plug-in library through its life, from opening it and resolving its entry functions
 * to giving back what it registered and closing it. Load fills the descriptor list that FindClass
 * and Initialize walk; Initialize in turn fills the lists of action tables and started utilities.
 * The order of calls is Load, Initialize, Shutdown, Unload: Unload neither stops utilities nor
 * calls LibShutdown, so Shutdown has to come before it. A second Load unloads the previous library
 * first.
 */
#include "plugin_module.h"

#include "host_application.h"

#include <Animatable.h>
#include <actiontable.h>
#include <host_controls.h>

#include <algorithm>

namespace MaxHost {

PluginModule::~PluginModule() { Unload(); }

bool PluginModule::Load(const std::u16string& path)
{
    Unload();
    // Load takes an empty error_ as proof that all six entry functions resolved, so an old reason
    // must not remain here.
    error_.clear();
    // The host's Qt application exists before any plug-in loads.
    HostApplication();
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) {
        error_ = "the library cannot be loaded";
        return false;
    }
    auto resolve = [&](const char* name) {
        FARPROC entry = GetProcAddress(module_, name);
        // Only the first missing name is kept, though the later lookups still run: with
        // LibClassDesc and LibVersion both absent, the reason names LibClassDesc.
        if (entry == nullptr && error_.empty()) {
            error_ = std::string("missing entry function ") + name;
        }
        return entry;
    };
    description_ = reinterpret_cast<LibDescriptionFn>(resolve("LibDescription"));
    numberClasses_ = reinterpret_cast<LibNumberClassesFn>(resolve("LibNumberClasses"));
    classDesc_ = reinterpret_cast<LibClassDescFn>(resolve("LibClassDesc"));
    version_ = reinterpret_cast<LibVersionFn>(resolve("LibVersion"));
    initialize_ = reinterpret_cast<LibInitializeFn>(resolve("LibInitialize"));
    shutdown_ = reinterpret_cast<LibShutdownFn>(resolve("LibShutdown"));
    if (!error_.empty()) {
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    int count = numberClasses_();
    for (int i = 0; i < count; ++i) {
        // Null descriptors are skipped, so a position in classes_ can differ from the library's
        // index: if index 1 of 3 gives null, index 2 lands at position 1.
        if (ClassDesc* desc = classDesc_(i)) {
            classes_.push_back(desc);
            ClassDirectory::GetInstance().AddClass(desc);
        }
    }
    return true;
}

MSTR PluginModule::Description() const { return description_ != nullptr ? MSTR(description_()) : MSTR(); }
ULONG PluginModule::Version() const { return version_ != nullptr ? version_() : 0; }

ClassDesc* PluginModule::FindClass(Class_ID id) const
{
    for (ClassDesc* desc : classes_) {
        if (desc->ClassID() == id) {
            return desc;
        }
    }
    return nullptr;
}

int PluginModule::Initialize()
{
    int result = initialize_ != nullptr ? initialize_() : FALSE;
    // Any answer other than exactly TRUE goes back to the caller with no table registered and no
    // utility started.
    if (result != TRUE) {
        return result;
    }
    for (ClassDesc* desc : classes_) {
        for (int i = 0; i < desc->NumActionTables(); ++i) {
            ActionTable* table = desc->GetActionTable(i);
            // A descriptor that keeps its table hands the same one to every
            // start-up; the host owns it once.
            if (table != nullptr && std::find(actionTables_.begin(), actionTables_.end(), table) == actionTables_.end()) {
                IActionManager::Instance().RegisterActionTable(table);
                actionTables_.push_back(table);
            }
        }
    }
    // A second pass, so the tables of all classes are registered before the first utility starts.
    for (ClassDesc* desc : classes_) {
        if (desc->SuperClassID() != GUP_CLASS_ID) {
            continue;
        }
        if (auto* utility = static_cast<GUP*>(desc->Create(FALSE))) {
            if (utility->Start() == GUPRESULT_KEEP) {
                utilities_.push_back(utility);
            } else {
                utility->DeleteThis();
            }
        }
    }
    return result;
}

int PluginModule::Shutdown()
{
    for (GUP* utility : utilities_) {
        utility->Stop();
        utility->DeleteThis();
    }
    utilities_.clear();
    return shutdown_ != nullptr ? shutdown_() : FALSE;
}

void PluginModule::Unload()
{
    for (ActionTable* table : actionTables_) {
        IActionManager::Instance().UnregisterActionTable(table);
        delete table;
    }
    actionTables_.clear();
    // The directory entries point at descriptors supplied by the library, so they must go before
    // FreeLibrary.
    for (ClassDesc* desc : classes_) {
        ClassDirectory::GetInstance().RemoveClass(desc);
    }
    classes_.clear();
    if (module_ != nullptr) {
        // Tasks the plug-in posted (also during LibShutdown) run while its
        // code is still loaded; a task may post further tasks.
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

} // namespace MaxHost
