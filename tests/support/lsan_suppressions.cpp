// Leaks that LeakSanitizer reports in libraries of the system, not ours. Add
// this file to the sources of an executable that plays through the real
// libmpv: without a sound server libmpv falls back to SDL's audio, which keeps
// a few allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}
