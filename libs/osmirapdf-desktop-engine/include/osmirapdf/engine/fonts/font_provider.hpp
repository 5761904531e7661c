#pragma once

// The desktop program's fonts as the engine knows them: the list arrives once, in
// Fonts, and each font file is fetched on demand through the read registry.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "osmirapdf/engine/loop/read_registry.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::engine {

class FontProvider {
 public:
  explicit FontProvider(std::shared_ptr<ReadRegistry> reads) : reads_(std::move(reads)) {}

  // Keeps the first list it is given; false, and nothing changes, for a later one.
  bool store_fonts(std::vector<protocol::FontFace> faces);

  // The list, once it has arrived.
  [[nodiscard]] std::optional<std::vector<protocol::FontFace>> fonts() const;

  [[nodiscard]] ReadRegistry& reads() const { return *reads_; }

 private:
  std::shared_ptr<ReadRegistry> reads_;
  mutable std::mutex mutex_;
  std::optional<std::vector<protocol::FontFace>> faces_;
};

}  // namespace osmirapdf::engine
