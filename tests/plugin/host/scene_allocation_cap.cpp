// Sanitizer settings of the scene persistence program: those of every test
// program, except that a single allocation above 256 MB aborts the program
// instead of coming back empty, so a count read from a damaged scene chunk
// can never reserve memory unseen.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=0:max_allocation_size_mb=256:detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

// Fontconfig keeps caches it never frees; Qt loads it once text is drawn.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
