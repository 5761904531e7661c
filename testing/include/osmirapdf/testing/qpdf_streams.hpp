#pragma once

// The data of many streams of a file from one qpdf run, in place of one run per stream
// (each of which reads the whole file again).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// The value of what the trailer's `key` ("/Root", "/Info") refers to, as qpdf's JSON
// shows it, in JSON text: "null" when the trailer has no such key, and empty when qpdf
// could not read the file. qpdf shows the trailer and that one object only, since the JSON of
// every object of a manual runs to megabytes that a test would parse at -O0.
std::string qpdf_trailer_object(const std::filesystem::path& file, std::string_view key);

}  // namespace osmirapdf::testing
