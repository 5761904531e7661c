/*
 * Works out the boxes, rotation, user unit and combined geometry of a page, keeping results in the
 * page's slot of the tree's cache. page_geometry draws on page_boxes, cached_page_rotation and
 * page_user_unit; each tests its cache field first and fills it only on success, so a failed read
 * is tried again on the next call. An unusable value is treated as absent or replaced by a
 * default, and is reported through cos::warn except by page_rotation. Read errors, and errors
 * returned by the warning call itself, go back to the caller.
 */
#include "osmirapdf/model/page_geometry.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::model {
namespace {

using cos::ReadError;

const cos::Reader& reader_of(const PageHandle& page) { return *page.tree->reader; }
// The slot belongs to the tree, not to the handle, so handles with the same tree and index share
// their results. The index must be within caches; it is not checked here.
PageCache& cache_of(const PageHandle& page) { return page.tree->caches[page.index]; }

std::optional<std::uint32_t> page_object(const PageHandle& page) {
  if (page.entry->object) return page.entry->object->number;
  return std::nullopt;
}

// Warnings keep their key text for as long as the program runs.
std::optional<std::string_view> box_key(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                               "ArtBox"};
  for (const std::string_view known : kKeys) {
    // Returns the view into the static table, not the caller's key, whose text may be gone by the
    // time a warning is read.
    if (known == key) return known;
  }
  return std::nullopt;
}

std::expected<void, ReadError> warn_invalid_box(const PageHandle& page, std::string_view key) {
  return cos::warn(reader_of(page), cos::warning::InvalidBox{page_object(page), key, page.index});
}

// A box value: absent stays absent; anything but four finite numbers is absent too,
// with a warning.
std::expected<std::optional<Rect>, ReadError> read_box(const PageHandle& page, std::string_view key,
                                                       const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  // Two layers come back: the outer one fails on a read error, the inner one is empty when the
  // value is no usable rectangle. Only the second case becomes a warning.
  auto box = read_rect(reader_of(page), *value);
  if (!box) return std::unexpected(std::move(box.error()));
  if (!*box) {
    if (auto warned = warn_invalid_box(page, key); !warned)
      return std::unexpected(std::move(warned.error()));
  }
  return *box;
}

// The inherited /Rotate; `warn` decides whether an unusable value is reported.
std::expected<std::uint8_t, ReadError> rotation_of(const cos::Reader& reader,
                                                   const PageEntry& entry,
                                                   std::optional<std::size_t> warn_index) {
  const syntax::SharedObject& value = entry.inherited->rotate;
  // No /Rotate on the page or its ancestors is an ordinary case, so it yields 0 without a warning.
  if (value == nullptr) return 0;
  auto resolved = cos::resolve_owned(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::optional<std::uint8_t> turns;
  // The dereferences peel off the expected, the optional and the held object in turn. If nothing
  // was resolved, turns stays empty and the value is handled as unusable.
  if (*resolved) turns = parse_rotate(***resolved);
  if (turns) return *turns;
  // The index serves both as the switch for reporting and as the page named in the warning;
  // without it an unusable value gives 0 silently.
  if (warn_index) {
    const std::optional<std::uint32_t> object =
        entry.object ? std::optional(entry.object->number) : std::nullopt;
    if (auto warned = cos::warn(reader, cos::warning::InvalidRotate{object, *warn_index}); !warned)
      return std::unexpected(std::move(warned.error()));
  }
  return 0;
}

}  // namespace

// Uses the inherited values, so a MediaBox set on an ancestor node counts here. Both boxes must be
// read without error before anything is cached; an absent or malformed one is passed on to
// page_boxes_from as empty.
std::expected<PageBoxes, ReadError> page_boxes(const PageHandle& page) {
  PageCache& cache = cache_of(page);
  if (cache.boxes) return *cache.boxes;
  const InheritedAttributes& inherited = *page.entry->inherited;
  auto media = read_box(page, "MediaBox", inherited.media_box.get());
  if (!media) return std::unexpected(std::move(media.error()));
  auto crop = read_box(page, "CropBox", inherited.crop_box.get());
  if (!crop) return std::unexpected(std::move(crop.error()));
  // Tested again after the reads: a value stored in the meantime is kept, and the stored one is
  // returned, so callers agree on one result. The other cached functions here do the same.
  if (!cache.boxes) cache.boxes = page_boxes_from(*media, *crop);
  return *cache.boxes;
}

// Looks only in the page's own dictionary, unlike page_boxes, which takes inherited values. The
// box itself is not cached, so a malformed one goes through cos::warn on each call. A key outside
// the table gives an empty result before anything is read.
std::expected<std::optional<Rect>, ReadError> page_box(const PageHandle& page,
                                                       std::string_view key) {
  const std::optional<std::string_view> known = box_key(key);
  if (!known) return std::nullopt;
  auto box = read_box(page, *known, syntax::dict_get(page.entry->dict, *known));
  if (!box) return std::unexpected(std::move(box.error()));
  auto boxes = page_boxes(page);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  return clip_to_crop(*box, boxes->crop);
}

// An absent /UserUnit gives 1.0 silently; a present but unusable one gives 1.0 with a warning.
// Either way the result is cached, so the warning is not repeated by later calls.
std::expected<double, ReadError> page_user_unit(const PageHandle& page) {
  PageCache& cache = cache_of(page);
  if (cache.user_unit) return *cache.user_unit;
  double unit = 1.0;
  if (const syntax::Object* value = syntax::dict_get(page.entry->dict, "UserUnit")) {
    auto resolved = cos::resolve_owned(reader_of(page), *value);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const std::optional<double> parsed =
        *resolved ? parse_user_unit(***resolved) : std::optional<double>();
    if (parsed) {
      unit = *parsed;
    } else if (auto warned = cos::warn(reader_of(page),
                                       cos::warning::InvalidEntry{page_object(page), "UserUnit"});
               !warned) {
      return std::unexpected(std::move(warned.error()));
    }
  }
  if (!cache.user_unit) cache.user_unit = unit;
  return *cache.user_unit;
}

std::expected<std::uint8_t, ReadError> cached_page_rotation(const PageHandle& page) {
  PageCache& cache = cache_of(page);
  if (cache.rotation) return *cache.rotation;
  auto turns = rotation_of(reader_of(page), *page.entry, page.index);
  if (!turns) return std::unexpected(std::move(turns.error()));
  if (!cache.rotation) cache.rotation = *turns;
  return *cache.rotation;
}

// Gives the same value as cached_page_rotation, but for callers holding only an entry: with no
// page index there is no cache slot to fill and no page to name in a warning.
std::expected<std::uint8_t, ReadError> page_rotation(const PageTree& tree, const PageEntry& entry) {
  return rotation_of(*tree.reader, entry, std::nullopt);
}

std::expected<PageGeometry, ReadError> page_geometry(const PageHandle& page) {
  PageCache& cache = cache_of(page);
  if (cache.geometry) return *cache.geometry;
  // The parts are fetched in turn and the first error ends the call. Parts that succeeded stay
  // cached, so a retry resumes at the one that failed.
  auto boxes = page_boxes(page);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  auto rotation = cached_page_rotation(page);
  if (!rotation) return std::unexpected(std::move(rotation.error()));
  auto unit = page_user_unit(page);
  if (!unit) return std::unexpected(std::move(unit.error()));
  const PageGeometry geometry = page_geometry_from(*boxes, *rotation, *unit);
  if (geometry.defaulted) {
    // Warns before the cache is filled: if the warning call returns an error, no geometry is
    // stored.
    if (auto warned = warn_invalid_box(page, "MediaBox"); !warned)
      return std::unexpected(std::move(warned.error()));
  }
  if (!cache.geometry) cache.geometry = geometry;
  return *cache.geometry;
}

}  // namespace osmirapdf::model
