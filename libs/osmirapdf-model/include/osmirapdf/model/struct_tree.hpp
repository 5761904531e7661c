#pragma once

// The logical structure of a tagged document, read into plain records: elements
// with their type, page, texts and kids (nested elements, marked-content
// identifiers, object references). Reading is lenient and bounded: every
// structure element is entered once and never deeper than Limits::max_tree_depth;
// what is skipped records invalid-entry.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct StructElement;

struct MarkedContentKid {
  std::int64_t mcid = 0;
  std::optional<ElementId> page;
  friend bool operator==(const MarkedContentKid&, const MarkedContentKid&) = default;
};

struct ObjectKid {
  syntax::ObjectId object;
  std::optional<ElementId> page;
  friend bool operator==(const ObjectKid&, const ObjectKid&) = default;
};

struct ElementKid;
using StructKid = std::variant<ElementKid, MarkedContentKid, ObjectKid>;

struct StructElement {
  std::optional<syntax::ObjectId> object;  // when reached through a reference
  syntax::Bytes type;                      // /S when a direct name, else empty
  std::optional<ElementId> page;           // /Pg when a direct reference
  std::optional<std::string> alt;
  std::optional<std::string> actual_text;
  std::optional<std::string> expansion;
  std::optional<std::string> lang;
  std::optional<syntax::Bytes> id;
  std::vector<syntax::Bytes> classes;
  std::vector<StructKid> kids;
  friend bool operator==(const StructElement&, const StructElement&);
};

struct ElementKid {
  StructElement element;
  friend bool operator==(const ElementKid&, const ElementKid&) = default;
};

inline bool operator==(const StructElement& a, const StructElement& b) {
  return a.object == b.object && a.type == b.type && a.page == b.page && a.alt == b.alt &&
         a.actual_text == b.actual_text && a.expansion == b.expansion && a.lang == b.lang &&
         a.id == b.id && a.classes == b.classes && a.kids == b.kids;
}

struct StructTree {
  std::optional<syntax::Object> parent_tree;  // as stored
  std::optional<std::int64_t> parent_tree_next_key;
  std::map<syntax::Bytes, syntax::Bytes> role_map;
  std::map<syntax::Bytes, syntax::Object> class_map;
  std::optional<syntax::Object> id_tree;  // as stored
  std::vector<syntax::Object> namespaces;
  std::vector<StructElement> elements;  // the root's kids in /K order
};

// The structure tree of the catalog's /StructTreeRoot; none when there is none or
// it is neither a dictionary nor a stream (that warns invalid-entry).
[[nodiscard]] std::expected<std::optional<StructTree>, cos::ReadError> read_struct_tree(
    const cos::Reader& reader);

// The kid values of a /K entry: an array's items (a reference to an array counts
// as the array), else the value alone.
[[nodiscard]] std::expected<std::vector<syntax::Object>, cos::ReadError> kid_values(const cos::Reader& reader,
                                                                      const syntax::Object& k);

// The class names of a /C value: a name, or the direct names of an array.
std::vector<syntax::Bytes> class_names(const syntax::Object& c);

}  // namespace osmirapdf::model
