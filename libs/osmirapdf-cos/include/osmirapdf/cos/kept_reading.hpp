#pragma once

// Readings of the document kept between operations (the page list, the form): what
// one was read from, every object number its loads asked for at one revision of the
// store, and which of those the edits since have changed. A reading whose numbers no
// edit touched reads the same again; the trailer is part of every reading.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/cos/reader.hpp"

namespace osmirapdf::cos {

struct Footprint {
  std::uint64_t revision = 0;
  std::vector<std::uint32_t> numbers;  // ascending, each once

  bool holds(std::uint32_t number) const;
  // Joins more numbers, in any order and with repeats.
  void add(std::span<const std::uint32_t> more);
};

// Records the numbers the reader's loads ask for while it lives. Recordings nest: what
// an inner one records counts for the one around it too.
class LoadRecording {
 public:
  explicit LoadRecording(const Reader& reader);
  ~LoadRecording();
  LoadRecording(const LoadRecording&) = delete;
  LoadRecording& operator=(const LoadRecording&) = delete;

  // What was recorded so far, at the revision the recording began.
  Footprint footprint() const;

 private:
  const Reader& reader_;
  std::vector<std::uint32_t>* outer_;
  std::vector<std::uint32_t> numbers_;
  std::uint64_t revision_;
};

// A kept reading that answers in place of loads: what it was read from counts for the
// recording in progress, if any.
void note_kept_reads(const Reader& reader, const Footprint& footprint);

// The numbers of the footprint that changed after its revision, ascending, each once;
// none when everything may have changed (the trailer did, or the store no longer
// remembers that far back).
std::optional<std::vector<std::uint32_t>> touched_since(const Reader& reader, const Footprint& footprint);

}  // namespace osmirapdf::cos
