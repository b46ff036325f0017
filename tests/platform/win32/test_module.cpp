// A tiny module for the LoadLibraryW/GetProcAddress tests.
extern "C" __attribute__((visibility("default"))) int testModuleAnswer() { return 42; }
