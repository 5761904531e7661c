/*
 * Opens PDF bytes held in memory as an object store, and rewrites a store in full into a string
 * whose bytes open_store can read again. An open error goes back to the caller to check, while a
 * failed rewrite is recorded as a test failure on the spot. The options from rewrite_options carry
 * fixed entropy, so that input does not vary between runs.
 */
#pragma once

// Opening documents and rewriting them, for the saving tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::save::testing {

inline std::expected<cos::ObjectStore, cos::ReadError> open_store(const std::string& bytes,
                                                                  const std::string& password = "",
                                                                  cos::Limits limits = {}) {
  cos::OpenOptions options;
  options.limits = limits;
  // An empty password leaves the option unset, so a file cannot be opened here with an explicitly
  // given empty password.
  if (!password.empty()) options.password = syntax::SecretBytes(password);
  auto reader = cos::open_reader(
      osmirapdf::testing::memory_source(bytes), options);
  if (!reader) return std::unexpected(reader.error());
  return cos::ObjectStore(std::move(*reader));
}

using osmirapdf::testing::corpus_file;

// The array starts zeroed and is then filled with one byte value; a test that needs different
// entropy passes another fill.
inline std::array<char, 32> test_entropy(char fill = 7) {
  std::array<char, 32> bytes{};
  bytes.fill(fill);
  return bytes;
}

inline SaveOptions rewrite_options(bool classic = false, bool renumber = false) {
  SaveOptions options;
  options.classic_xref = classic;
  options.renumber_objects = renumber;
  options.entropy = test_entropy();
  return options;
}

// The rewrite's bytes; a failure fails the test and gives nothing.
inline std::optional<std::string> rewrite(const cos::ObjectStore& store, const SaveOptions& options,
                                          std::optional<EncryptionContext> encryption = {},
                                          FullRewriteOutput* output = nullptr) {
  std::string sink;
  auto done = full_rewrite(FullRewriteRequest{store, {}, {}, std::move(encryption), options}, sink);
  if (!done) {
    ADD_FAILURE() << "full rewrite failed: " << done.error().code() << " "
                  << done.error().message();
    return std::nullopt;
  }
  // The sink starts empty, so the reported length must equal its whole size.
  EXPECT_EQ(done->len, sink.size());
  if (output != nullptr) *output = std::move(*done);
  return sink;
}

}  // namespace osmirapdf::save::testing
