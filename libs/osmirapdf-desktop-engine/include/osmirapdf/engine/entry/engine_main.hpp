#pragma once

// The body of the engine program: parses its command line, then either summarises a
// crash dump from standard input, or confines itself, answers the desktop program's
// Hello on its standard streams and serves its requests until told to stop. Gives
// the process's exit code: 0 after Shutdown, the end of input after the handshake,
// or a written dump summary; 1 after any failure, each told in one line on
// standard error.

namespace osmirapdf::engine {

[[nodiscard]] int engine_main(int argc, char** argv);

}  // namespace osmirapdf::engine
