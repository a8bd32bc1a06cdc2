// Only in the sanitizer build: the Firebird client library and the embedded engine keep process-wide
// allocations (the login's big numbers, character set converters, the engine's caches) until exit, and
// the leak check would report them at the end of every run. Leaks of
// our own code still show.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libEngine12.so\nleak:libtommath.so\nleak:libSrp.so\n";
}

// The tool's error output stays for the tool's own messages.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
