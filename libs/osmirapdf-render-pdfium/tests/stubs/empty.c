/* A shared library that exports nothing. */
__attribute__((visibility("hidden"))) int osmira_stub_nothing_exported = 0;
