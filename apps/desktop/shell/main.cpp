#include <cstdio>
#include <cstdlib>

#include "run.hpp"

int main(int argc, char** argv) {
  const osmirapdf::desktop::DesktopError failure = osmirapdf::desktop::run(argc, argv);
  const std::string text = osmirapdf::desktop::app_error_text(failure);
  std::fprintf(stderr, "Osmira PDF could not start: %s\n", text.c_str());
  return EXIT_FAILURE;
}
