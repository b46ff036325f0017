/*
 * Forwards calls to functions looked up by name at run time. bindLibrary fills one slot for each
 * function, and the wrappers in Library read their slot at every call, answering -1 or an empty
 * text when it is null. Binding has to come before init, since an unbound init reports failure and
 * starts nothing.
 */
#include "connector/framework/connector_library.h"

#include <atomic>

namespace Quintaria::Connector::Framework {
namespace {

// Each slot is written on the main thread while no library thread runs and
// read by the library's thread (the schema reply writes and asks the
// version), so the slots are atomics.
std::atomic<LibraryInitFn> initFn {nullptr};
std::atomic<LibraryAddTrampolineFn> addTrampolineFn {nullptr};
std::atomic<LibraryOpenDefaultTcpFn> openDefaultTcpFn {nullptr};
std::atomic<LibraryBroadcastTcpFn> broadcastTcpFn {nullptr};
std::atomic<LibraryWriteMessageFn> writeMessageFn {nullptr};
std::atomic<LibraryVersionFn> versionFn {nullptr};
std::atomic<LibraryShutdownFn> shutdownFn {nullptr};

// The result a missing function gives.
constexpr int kNoFunction = -1;

template <typename Fn>
void resolve(std::atomic<Fn>& slot, HMODULE module, const char* name)
{
    // GetProcAddress gives null for a name the module lacks, so one missing export disables only
    // its own wrapper. A null module stores null too, which clears an earlier binding.
    FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
    // The cast is unchecked: the slot's function type must match the export's real signature and
    // calling convention.
    slot.store(reinterpret_cast<Fn>(address));
}

} // namespace

void bindLibrary(HMODULE module)
{
    resolve(initFn, module, "quintaria_connector_init");
    resolve(addTrampolineFn, module, "quintaria_connector_add_trampoline");
    resolve(openDefaultTcpFn, module, "quintaria_connector_open_default_tcp");
    resolve(broadcastTcpFn, module, "quintaria_connector_broadcast_tcp");
    resolve(writeMessageFn, module, "quintaria_connector_write_message");
    resolve(versionFn, module, "quintaria_connector_version");
    resolve(shutdownFn, module, "quintaria_connector_shutdown");
}

namespace Library {

int init(const char* idName)
{
    // One load serves both the test and the call, so both see the same pointer.
    auto fn = initFn.load();
    return fn != nullptr ? fn(idName) : kNoFunction;
}

int addTrampoline(LibraryMessageCallback callback)
{
    auto fn = addTrampolineFn.load();
    return fn != nullptr ? fn(callback) : kNoFunction;
}

int openDefaultTcp(std::uint32_t* context)
{
    auto fn = openDefaultTcpFn.load();
    // Without the function, the caller's context is left unwritten.
    return fn != nullptr ? fn(context) : kNoFunction;
}

int broadcastTcp()
{
    auto fn = broadcastTcpFn.load();
    return fn != nullptr ? fn() : kNoFunction;
}

int writeMessage(std::uint32_t context, const void* messageType, const char* text)
{
    auto fn = writeMessageFn.load();
    return fn != nullptr ? fn(context, messageType, text) : kNoFunction;
}

const char* version()
{
    auto fn = versionFn.load();
    const char* text = fn != nullptr ? fn() : nullptr;
    // Never null, because makeConnectionSchema assigns the result to a std::string, which must not
    // be given a null pointer.
    return text != nullptr ? text : "";
}

int shutdown()
{
    auto fn = shutdownFn.load();
    return fn != nullptr ? fn() : kNoFunction;
}

} // namespace Library
} // namespace Quintaria::Connector::Framework
