// The benchmark's peer for the engine: a child that writes every frame it reads
// straight back, so that a round trip costs the pipes and the framing alone.

#include <unistd.h>

#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"

int main() {
  using namespace osmirapdf::protocol;
  FdReader in(STDIN_FILENO);
  FdWriter out(STDOUT_FILENO);
  while (auto frame = read_raw_frame(in, kMaxFrameLen)) {
    if (!write_raw_frame(out, frame->header.view(), frame->body)) return 1;
  }
  return 0;
}
