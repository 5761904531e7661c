#pragma once

// The data of many streams of a file from one qpdf run, in place of one run per stream
// (each of which reads the whole file again).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osmirapdf::testing {

enum class StreamData { Raw, Decoded };

// For each stream (number, generation), what `qpdf --show-object=N,G` gives with
// --raw-stream-data or --filtered-stream-data; none for a stream whose filters qpdf
// could not undo. None at all when qpdf failed or warned: `--show-object` fails on a
// stream it warns about, so the caller then asks stream by stream.
std::optional<std::vector<std::optional<std::string>>> qpdf_streams_data(
    const std::filesystem::path& file, const std::string& password,
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& streams, StreamData data);

}  // namespace osmirapdf::testing
