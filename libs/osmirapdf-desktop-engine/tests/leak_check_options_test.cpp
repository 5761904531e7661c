// How the leak check at this binary's exit looks at memory. Some tests load PDFium
// and the desktop's font machinery into the test process itself, and with their
// libraries' thread storage the check's scan of thread-local ranges can read memory
// no longer mapped and crash the check after every test has passed. The scan is left
// out, which can only report more, never hide a leak; what GLib keeps per thread,
// reachable only from that storage, is then reported and is not ours.

extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
