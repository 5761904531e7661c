#pragma once

// The content streams a document draws besides its pages: forms, tiling patterns and
// the glyph procedures of Type 3 fonts, each once with the resources it is drawn
// with, and the small analyses the hidden-content steps share over parsed content.
// All of it is paid from the run's budget.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

enum class ContentStreamKind : std::uint8_t { Form, Pattern, Glyph };

using SharedResources = std::shared_ptr<const syntax::Dictionary>;

struct ContentStreamEntry {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  syntax::Dictionary dict;
  syntax::Bytes data;  // as stored, still encoded
  // A form's or pattern's own; for a glyph its fonts', none when they disagree.
  SharedResources resources;
  ContentStreamKind kind = ContentStreamKind::Form;
};

// A glyph procedure's number to the resources its fonts agree on (none when they
// do not, or have none).
using GlyphMap = std::map<std::uint32_t, SharedResources>;

// Type 3 fonts are looked for no deeper than this below the walked value.
inline constexpr std::size_t kMaxFontSearchDepth = 256;

// What a stream that hit a parse limit or a reference cycle costs: as much as the
// most operations one parse may read, whatever the stream, so that a hostile stream
// drawn on many pages cannot be parsed again and again for little.
inline std::uint64_t unreadable_content_charge(const cos::Limits& limits) { return limits.max_content_operations; }

// The failures that cost that charge: a parse limit reached, or a reference cycle.
bool is_parse_limit_failure(const cos::ReadError& error);

// Every form, tiling pattern and glyph procedure, ascending by number, each once.
[[nodiscard]] std::expected<std::vector<ContentStreamEntry>, OpError> collect_content_streams(
    const cos::ObjectStore& store, WorkBudget& budget);

// Every Type 3 font the value holds directly, stream dictionaries included; references
// are not followed.
[[nodiscard]] std::expected<void, OpError> find_type3_fonts(const cos::ObjectStore& store,
                                                          const syntax::Object& value, std::size_t depth,
                                                          GlyphMap& glyphs, WorkBudget& budget);

// The font's glyph procedures into the map with its resources.
[[nodiscard]] std::expected<void, OpError> collect_type3_glyphs(const cos::ObjectStore& store, GlyphMap& glyphs,
                                                              const syntax::Dictionary& font, WorkBudget& budget);

// The stream's content, or none when it cannot be decoded or parsed.
[[nodiscard]] std::expected<std::optional<content::PageContent>, OpError> parse_for_sanitise(
    const cos::ObjectStore& store, const ContentStreamEntry& entry, WorkBudget& budget);

// The objects the operations draw with Do through the resources, ascending.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> xobjects_drawn(const cos::ObjectStore& store,
                                                                           std::span<const content::ContentOp> ops,
                                                                           const syntax::Dictionary* resources,
                                                                           WorkBudget& budget);

// An object's number to the numbers it refers to.
using ReferenceGraph = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// The start set and every object from which one of them can be reached.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> objects_reaching(const std::set<std::uint32_t>& start,
                                                                             const ReferenceGraph& graph,
                                                                             WorkBudget& budget);

// The text rendering mode in force before each operation, q and Q included.
std::vector<std::optional<double>> text_render_modes(std::span<const content::ContentOp> ops);

// Whether something is drawn with Do while text adds to the clipping path.
[[nodiscard]] std::expected<bool, OpError> draws_under_text_clip(std::span<const content::ContentOp> ops,
                                                               WorkBudget& budget);

}  // namespace osmirapdf::ops
