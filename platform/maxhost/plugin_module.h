// A plug-in library loaded as the host loads it: the host's Qt application
// is made when there is none (host_application.h), the library is opened (its
// DllMain gets the process attach while it loads), the six entry functions
// are resolved by name, its class descriptors are listed and entered in the
// class directory, and LibInitialize / LibShutdown run when asked. After a
// successful LibInitialize the host registers the action tables the class
// descriptors give it and starts each global utility plug-in (Create, then
// Start; one that does not answer GUPRESULT_KEEP is deleted at once);
// Shutdown stops and deletes the kept ones (Stop, DeleteThis) before
// LibShutdown, and Unload takes the action tables out again and deletes
// them (the host owns the tables its plug-ins hand it), then runs the
// main-thread tasks still queued before it closes the library, so no task
// outlives its code.
#pragma once

#include <gup.h>
#include <plugapi.h>

#include <string>
#include <vector>

namespace MaxHost {

class PluginModule {
public:
    PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule();

    // Loads the library at a host path; false (and a reason) when it cannot
    // be opened or lacks an entry function.
    bool Load(const std::u16string& path);
    const std::string& Error() const { return error_; }
    bool IsLoaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }

    MSTR Description() const;
    ULONG Version() const;
    // The class descriptors LibClassDesc answers for 0 to LibNumberClasses - 1.
    const std::vector<ClassDesc*>& Classes() const { return classes_; }
    ClassDesc* FindClass(Class_ID id) const;
    int Initialize();
    int Shutdown();
    // Takes the classes out of the directory and closes the library.
    void Unload();

private:
    HMODULE module_ = nullptr;
    std::string error_;
    LibDescriptionFn description_ = nullptr;
    LibNumberClassesFn numberClasses_ = nullptr;
    LibClassDescFn classDesc_ = nullptr;
    LibVersionFn version_ = nullptr;
    LibInitializeFn initialize_ = nullptr;
    LibShutdownFn shutdown_ = nullptr;
    std::vector<ClassDesc*> classes_;
    std::vector<ActionTable*> actionTables_;
    std::vector<GUP*> utilities_;
};

} // namespace MaxHost
