#pragma once

// Saving a document edited in the test process, as the engine's own services save it
// (no metadata date or instance id: nothing is staged): the bytes of the file the
// save writes, the base followed by the appended section for an incremental save.

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace osmirapdf::engine::testing {

inline std::string saved_bytes(Document& document, const std::string& original, bool full_rewrite) {
  SaveRequest request;
  request.full_rewrite = full_rewrite;
  auto written = handle_save(document, request);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  if (!written) return {};
  const auto save = save::written_save(*written);
  const std::string appended(save->bytes->begin(), save->bytes->end());
  return save->mode == records::SaveMode::Incremental ? original + appended : appended;
}

}  // namespace osmirapdf::engine::testing
