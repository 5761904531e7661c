/*
 * Hands both arguments to engine_main and returns its result unchanged.
 */
#include "osmirapdf/engine/entry/engine_main.hpp"

int main(int argc, char** argv) { return osmirapdf::engine::engine_main(argc, argv); }
