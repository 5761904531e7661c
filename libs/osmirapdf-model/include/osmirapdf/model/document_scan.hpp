#pragma once

// One pass over a whole open document gathering the content that sanitising and the
// document properties care about: metadata streams, private application data,
// thumbnails, data kept outside the file, rich media and objects nothing refers to.
// It reports; it changes nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/external_refs.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct CatalogMetadata {
  // Distinct XMP namespace names, in order of first declaration; empty when the
  // stream does not decode.
  std::vector<std::string> namespaces;
  // The referenced number when the catalog's Metadata is a reference.
  std::optional<std::uint32_t> object;
  // Of the decoded data, or of the stored data when decoding failed.
  std::uint64_t length = 0;
  friend bool operator==(const CatalogMetadata&, const CatalogMetadata&) = default;
};

// Lists are in the order the scan met their entries; generations are never kept.
struct ScanReport {
  // Type Metadata objects other than the catalog's own.
  std::vector<std::uint32_t> metadata_streams;
  std::vector<std::uint32_t> piece_info;
  // Page objects with a Thumb entry.
  std::vector<std::uint32_t> thumbnails;
  // Streams whose data lives outside the file, and objects carrying rich media.
  std::vector<std::uint32_t> external_objects;
  // Names of the optional-content groups the default configuration turns off.
  std::vector<std::string> hidden_layers;
  // Objects that nothing reaches from the trailer.
  std::vector<std::uint32_t> unreferenced;
  std::optional<CatalogMetadata> catalog_metadata;
  // The first object found with a Linearized entry.
  std::optional<std::uint32_t> linearization;
  friend bool operator==(const ScanReport&, const ScanReport&) = default;
};

struct ScanContext {
  const cos::Reader& reader;
  FileWalkBudget budget;
  ScanReport report;
};

using ScanResult = std::expected<ScanReport, cos::ReadError>;

ScanResult scan_document(const cos::Reader& reader);

// The numbers of the objects the document holds: the file's in-use numbers
// ascending (less those an edit deleted), then the numbers only an edit created.
std::vector<std::uint32_t> collect_object_numbers(const cos::Reader& reader);

// The key's value, resolved, when it is a name.
std::expected<std::optional<std::string>, cos::ReadError> read_name_text(
    const cos::Reader& reader, const syntax::Dictionary& dict, syntax::BytesView key);

// Whether a value carries rich media or multimedia; references are not followed and
// nesting beyond 32 levels answers false.
std::expected<bool, cos::ReadError> has_rich_media(ScanContext& context,
                                                   const syntax::Object& value,
                                                   std::size_t depth);

// Fills the report's hidden_layers from the default configuration's OFF array.
std::expected<void, cos::ReadError> scan_hidden_layers(ScanContext& context,
                                                       const syntax::Dictionary& catalog);

std::optional<std::size_t> find_xmlns(syntax::BytesView bytes);

// The distinct namespace names the packet declares, in order of first occurrence.
std::vector<std::string> xmp_namespaces(syntax::BytesView packet);

}  // namespace osmirapdf::model
