/*
 * Reads stream data and trailer entries of a PDF through qpdf's JSON output, as a second opinion
 * to compare a parser with. Stream data arrive in side files that the JSON names, while trailer
 * values are taken from the JSON itself. Both functions address an object as "N,G" when they ask
 * for it and as "obj:N G R" when they look it up in the answer.
 */
#include "osmirapdf/testing/qpdf_streams.hpp"

#include <nlohmann/json.hpp>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

// The outer optional is empty when the whole query failed or an object is not a stream; an inner
// one is empty when just that stream's data could not be had. Results keep the order of the
// request.
std::optional<std::vector<std::optional<std::string>>> qpdf_streams_data(
    const std::filesystem::path& file, const std::string& password,
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& streams, StreamData data) {
  using nlohmann::json;
  // Without any --json-object option qpdf would show every object, so an empty request is answered
  // here.
  if (streams.empty()) return std::vector<std::optional<std::string>>{};
  std::vector<std::string> argv = {"qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.insert(argv.end(), {"--json=2", "--json-key=qpdf", "--json-stream-data=file",
                           "--json-stream-prefix=" + std::string(kOutputFolder) + "/s"});
  // The decode level of --filtered-stream-data is qpdf's default.
  if (data == StreamData::Raw) argv.push_back("--decode-level=none");
  for (const auto& [number, generation] : streams) {
    argv.push_back("--json-object=" + std::to_string(number) + "," + std::to_string(generation));
  }
  argv.push_back(file.string());
  const ToolFiles written = cached_files(argv);
  const CommandResult& result = written.result;
  // Any code but 0 counts as failure, including qpdf's 3 for warnings.
  if (result.exit_code != 0) return std::nullopt;
  // The false makes malformed JSON come back as a discarded value instead of an exception.
  const json parsed = json::parse(result.output, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("qpdf")) return std::nullopt;
  // In version 2 of the JSON, "qpdf" is an array: element 0 describes the file and element 1 holds
  // the objects.
  const json& objects = parsed["qpdf"][1];
  std::vector<std::optional<std::string>> found;
  for (const auto& [number, generation] : streams) {
    const auto object =
        objects.find("obj:" + std::to_string(number) + " " + std::to_string(generation) + " R");
    if (object == objects.end() || !object->contains("stream")) return std::nullopt;
    const json& stream = (*object)["stream"];
    // Decoded data come with the filters taken out of the dictionary.
    const bool undone = data == StreamData::Raw || !stream["dict"].contains("/Filter");
    if (!undone || !stream.contains("datafile")) {
      // The empty entry keeps later results at the index of their request.
      found.emplace_back();
      continue;
    }
    // The JSON names the files where qpdf wrote them first.
    const std::filesystem::path named = stream["datafile"].get<std::string>();
    // Only the file name is kept and joined to the folder of this result, since a cached answer
    // may name another folder.
    found.emplace_back(read_file(written.folder / named.filename()));
  }
  return found;
}

// Returns the entry's value as JSON text, following one reference. An unreadable trailer gives an
// empty string; a missing key gives "null", which is what PDF takes an absent entry to mean.
std::string qpdf_trailer_object(const std::filesystem::path& file, std::string_view key) {
  using nlohmann::json;
  // The objects qpdf shows of the file, by their JSON keys ("trailer", "obj:2 0 R").
  const auto shown = [&](const std::string& selection) {
    const CommandResult result =
        cached_command({"qpdf", "--json=2", "--json-key=qpdf", "--json-object=" + selection, file.string()});
    const json parsed = json::parse(result.output, nullptr, false);
    return parsed.is_discarded() || !parsed.contains("qpdf") ? json::object() : parsed["qpdf"][1];
  };
  const json objects = shown("trailer");
  if (!objects.contains("trailer")) return "";
  const json& trailer = objects["trailer"]["value"];
  const auto entry = trailer.find(std::string(key));
  if (entry == trailer.end()) return "null";
  // A reference reads "N G R"; qpdf selects that object as "N,G".
  if (!entry->is_string()) return entry->dump();
  const std::string reference = entry->get<std::string>();
  const auto space = reference.find(' ');
  const auto second = reference.find(' ', space + 1);
  // For "12 0 R" the spaces are at 2 and 4, so the selection below becomes "12,0". A string with
  // fewer than two spaces, such as a name, is a direct value.
  if (space == std::string::npos || second == std::string::npos) return entry->dump();
  const json target = shown(reference.substr(0, space) + "," + reference.substr(space + 1, second - space - 1));
  const auto object = target.find("obj:" + reference);
  // An object without a "value" member, such as a stream, also gives "null".
  return object == target.end() || !object->contains("value") ? "null" : (*object)["value"].dump();
}

}  // namespace osmirapdf::testing
