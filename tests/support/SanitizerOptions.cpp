// The sanitizer options every test program runs with, so that a test started by CTest alone
// (`ctest --test-dir build/sanitize -R <name>`), or the program started by hand, behaves as under
// test.sh: stop at the first error, report leaks, and leave the system's OpenGL, X and D-Bus libraries'
// own leaks out (tests/lsan.supp). The sanitizer runtimes call these before main; options in
// ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS are read after them and win. Builds without the
// sanitizers never call them.

#define BROKVALE_SANITIZER_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*

BROKVALE_SANITIZER_DEFAULTS __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1";
}

BROKVALE_SANITIZER_DEFAULTS __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

BROKVALE_SANITIZER_DEFAULTS __lsan_default_options()
{
    return "suppressions=" BROKVALE_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}
