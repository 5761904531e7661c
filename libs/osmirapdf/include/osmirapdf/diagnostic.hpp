#pragma once

// The self-describing record a finding becomes before it leaves the engine: its
// code, kind, fixed message and hint, documentation address, where in the file it
// points, and a tree of named detail values. Its JSON form has the members of
// every object in ascending byte order of their names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/finding.hpp"

namespace osmirapdf {

struct DiagnosticLocation {
  std::optional<std::uint64_t> offset;         // byte offset in the file
  std::optional<std::uint32_t> object;         // object the finding is about
  std::optional<std::uint64_t> stream_offset;  // offset in a content stream's decoded data
  std::optional<std::uint64_t> page_index;     // zero-based
  std::optional<std::string> id;

  bool empty() const { return !offset && !object && !stream_offset && !page_index && !id; }
  friend bool operator==(const DiagnosticLocation&, const DiagnosticLocation&) = default;
};

// A detail value: an integer, a text, an array of values or an object of named
// values. Objects are maps ordered bytewise by member name.
using DataValue = nlohmann::json;
using DiagnosticData = nlohmann::json::object_t;

struct Diagnostic {
  std::string code;
  std::string kind;
  std::string message;
  std::optional<std::string> hint;
  std::vector<std::string> did_you_mean;
  DiagnosticLocation location;
  DiagnosticData data;
  std::string docs_url;
};

// The diagnostic of one finding. Texts that came from a document are carried as
// well-formed UTF-8 (ill-formed bytes become U+FFFD), so the record always
// serialises.
Diagnostic finding_diagnostic(const Finding& finding);

// JSON forms: "hint", "didYouMean", "location" and "data" only when they hold
// something; inside "location" only the members present.
void to_json(nlohmann::json& out, const DiagnosticLocation& location);
void to_json(nlohmann::json& out, const Diagnostic& diagnostic);

}  // namespace osmirapdf
