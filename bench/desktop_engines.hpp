#pragma once

// The desktop's engine client for the benchmarks, over the real engine program with
// its renderer, as in use.

#include <cstdlib>
#include <memory>
#include <string>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"

namespace osmirapdf::bench {

inline std::shared_ptr<desktop::EngineClient> desktop_engines(std::string program) {
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  desktop::EngineConfig config;
#if !defined(NDEBUG) && defined(OSMIRA_DESKTOP_TEST_SWITCHES)
  // A debug engine runs without its sandbox.
  ::setenv("OSMIRA_PDF_ENGINE_SANDBOX", "off", 1);
  config.accept_sandbox_off = true;
#endif
  return desktop::EngineClient::create(
      config, [program = std::move(program)] { return desktop::EngineLaunch(program, {}); });
}

}  // namespace osmirapdf::bench
