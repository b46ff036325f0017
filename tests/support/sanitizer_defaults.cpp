// Sanitizer settings every test program starts with. Tests of out-of-memory
// paths ask for impossible sizes and expect null, not an abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

// Qt's queued calls cross threads under Qt's own futex-based locks, which
// ThreadSanitizer cannot see inside the uninstrumented Qt libraries: what a
// queued call copies on the sending thread is read where QObject::event
// delivers it on the receiving thread.
extern "C" const char* __tsan_default_suppressions() { return "race:QObject::event\n"; }

// Fontconfig keeps caches it never frees; Qt loads it once text is drawn.
// Mesa's Vulkan software device loses a few bytes per device it makes.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libvulkan_lvp.so\n";
}
