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
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/external_refs.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The kind of place that leads to a file specification.
enum class FilePlace : std::uint8_t {
  NameTree,
  AssociatedFile,
  FileAttachmentAnnotation,
};

struct EmbeddedFileFinding {
  // Params Size, else the stored length of the embedded stream.
  std::optional<std::uint64_t> size;
  // Ascending, without repeats; empty for a file specification nothing holds.
  std::vector<FilePlace> places;
  std::optional<std::string> name;
  std::optional<std::string> mime;
  // When the file specification is an indirect object.
  std::optional<std::uint32_t> object;
  friend bool operator==(const EmbeddedFileFinding&, const EmbeddedFileFinding&) = default;
};

// The event that fires an action.
struct OpenActionTrigger {
  friend bool operator==(const OpenActionTrigger&, const OpenActionTrigger&) = default;
};
struct AdditionalActionTrigger {
  std::string key;
  friend bool operator==(const AdditionalActionTrigger&, const AdditionalActionTrigger&) = default;
};
// The user clicks an annotation, a field, a widget or an outline item.
struct ActivationTrigger {
  friend bool operator==(const ActivationTrigger&, const ActivationTrigger&) = default;
};
struct NamedScriptTrigger {
  std::string name;
  friend bool operator==(const NamedScriptTrigger&, const NamedScriptTrigger&) = default;
};
using ActionTrigger = std::variant<OpenActionTrigger, AdditionalActionTrigger,
                                   ActivationTrigger, NamedScriptTrigger>;

// The element that carries an action.
struct DocumentActionHolder {
  friend bool operator==(const DocumentActionHolder&, const DocumentActionHolder&) = default;
};
struct PageActionHolder {
  std::uint64_t page = 0;
  friend bool operator==(const PageActionHolder&, const PageActionHolder&) = default;
};
struct AnnotationActionHolder {
  std::optional<std::uint32_t> object;
  std::uint64_t page = 0;
  friend bool operator==(const AnnotationActionHolder&, const AnnotationActionHolder&) = default;
};
struct FieldActionHolder {
  std::string name;
  friend bool operator==(const FieldActionHolder&, const FieldActionHolder&) = default;
};
struct OutlineItemActionHolder {
  std::optional<std::uint32_t> object;
  friend bool operator==(const OutlineItemActionHolder&, const OutlineItemActionHolder&) = default;
};
using ActionHolder = std::variant<DocumentActionHolder, PageActionHolder, AnnotationActionHolder,
                                  FieldActionHolder, OutlineItemActionHolder>;

struct ActionFinding {
  // For JavaScript actions whose JS is a string or a stream.
  std::optional<std::uint64_t> script_length;
  ActionTrigger trigger;
  ActionHolder holder;
  ActionKind kind;
  // When the action was reached through a reference.
  std::optional<std::uint32_t> object;
  bool reaches_outside = false;
  friend bool operator==(const ActionFinding&, const ActionFinding&) = default;
};

struct AnnotationFinding {
  std::string subtype;
  std::optional<std::string> title;
  std::optional<std::string> contents;
  std::optional<std::uint32_t> object;
  std::uint64_t page = 0;
  // Nothing of the annotation shows on its page.
  bool off_page = false;
  friend bool operator==(const AnnotationFinding&, const AnnotationFinding&) = default;
};

inline constexpr std::size_t kMaxActionFindings = 10'000;
inline constexpr std::uint64_t kMaxOutlineItems = 10'000'000;

struct FieldFinding {
  // Partial names joined with "."; empty when no node on the path has a T string.
  std::string name;
  std::optional<std::string> field_type;
  std::optional<std::string> value;
  // When the field was reached through a reference.
  std::optional<std::uint32_t> object;
  // Every widget is Hidden or NoView.
  bool hidden = false;
  friend bool operator==(const FieldFinding&, const FieldFinding&) = default;
};

// One kid of a field node: as listed in Kids, and its resolved dictionary.
struct FieldKid {
  syntax::Object listed;
  syntax::Dictionary dict;
};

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
  // Every file specification with an embedded file, wherever it sits.
  std::vector<EmbeddedFileFinding> embedded_files;
  // At most kMaxActionFindings.
  std::vector<ActionFinding> actions;
  // Streams whose data lives outside the file, and objects carrying rich media.
  std::vector<std::uint32_t> external_objects;
  std::vector<AnnotationFinding> annotations;
  // Terminal form fields.
  std::vector<FieldFinding> fields;
  // Names of the optional-content groups the default configuration turns off.
  std::vector<std::string> hidden_layers;
  // Objects that nothing reaches from the trailer.
  std::vector<std::uint32_t> unreferenced;
  std::optional<CatalogMetadata> catalog_metadata;
  // The first object found with a Linearized entry.
  std::optional<std::uint32_t> linearization;
  // An active action did not fit into `actions`, or the outline walk hit its limit.
  bool truncated = false;
  // The form has an XFA part.
  bool has_xfa = false;
  friend bool operator==(const ScanReport&, const ScanReport&) = default;
};

struct ScanContext {
  const cos::Reader& reader;
  FileWalkBudget budget;
  ScanReport report;
  // Action objects already recorded.
  std::set<std::uint32_t> visited_actions;
};

using ScanResult = std::expected<ScanReport, cos::ReadError>;

[[nodiscard]] ScanResult scan_document(const cos::Reader& reader);

// The numbers of the objects the document holds: the file's in-use numbers
// ascending (less those an edit deleted), then the numbers only an edit created.
std::vector<std::uint32_t> collect_object_numbers(const cos::Reader& reader);

// Whether a value carries rich media or multimedia; references are not followed and
// nesting beyond 32 levels answers false.
[[nodiscard]] std::expected<bool, cos::ReadError> has_rich_media(ScanContext& context,
                                                   const syntax::Object& value,
                                                   std::size_t depth);

[[nodiscard]] std::expected<void, cos::ReadError> scan_action(ScanContext& context, const syntax::Object& value,
                                                const ActionTrigger& trigger,
                                                const ActionHolder& holder);
[[nodiscard]] std::expected<void, cos::ReadError> scan_additional_actions(ScanContext& context,
                                                            const syntax::Dictionary& dict,
                                                            const ActionHolder& holder);
// The open action, the catalog's additional actions and the document scripts.
[[nodiscard]] std::expected<void, cos::ReadError> scan_document_actions(ScanContext& context,
                                                          const syntax::Dictionary& catalog);
// Every page's additional actions and annotations.
[[nodiscard]] std::expected<void, cos::ReadError> scan_pages(ScanContext& context);
[[nodiscard]] std::expected<void, cos::ReadError> scan_outlines(ScanContext& context,
                                                  const syntax::Dictionary& catalog);

// The form walk: one finding per terminal field, and the actions of fields and of
// widgets given inline; indirect widgets are left to the page pass.
[[nodiscard]] std::expected<void, cos::ReadError> scan_fields(ScanContext& context,
                                                const syntax::Dictionary& catalog);
[[nodiscard]] std::expected<std::vector<FieldKid>, cos::ReadError> field_kids(const cos::Reader& reader,
                                                                const syntax::Dictionary& dict);
std::vector<FieldKid> kids_with_names(const std::vector<FieldKid>& kids);
bool all_widgets_hidden(const std::vector<const syntax::Dictionary*>& widgets);
// Strings decoded, names as UTF-8, arrays of them joined with ", ".
std::optional<std::string> field_value_text(const syntax::Object& value);

// Subtype as text when it resolves to a name, else empty.
[[nodiscard]] std::expected<std::string, cos::ReadError> read_subtype_text(const cos::Reader& reader,
                                                             const syntax::Dictionary& dict);

// Whether the action counts as active content: it reaches outside, runs code or
// submits data, or runs by itself rather than on the user's click.
bool action_is_active(const ActionFinding& finding);

// Fills the report's hidden_layers from the default configuration's OFF array.
[[nodiscard]] std::expected<void, cos::ReadError> scan_hidden_layers(ScanContext& context,
                                                       const syntax::Dictionary& catalog);

// Every file specification with an embedded file: the attachment inventory widened
// to associated files of any object and file specifications nothing leads to.
[[nodiscard]] std::expected<std::vector<EmbeddedFileFinding>, cos::ReadError> scan_embedded_files(
    ScanContext& context);

std::optional<std::size_t> find_xmlns(syntax::BytesView bytes);

// The distinct namespace names the packet declares, in order of first occurrence.
std::vector<std::string> xmp_namespaces(syntax::BytesView packet);

}  // namespace osmirapdf::model
