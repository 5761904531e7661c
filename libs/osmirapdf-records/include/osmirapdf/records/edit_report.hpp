#pragma once

// What one edit request did, as the operations report it: built once per request from
// the committed transaction, from the replayed history entry of an undo or redo, or by
// the protection requests, and carried as it is by the Edited event to the desktop
// program. Fields in the order of the wire encoding and the JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osmirapdf::records {

// How an undo or redo went.
enum class Reversal : std::uint8_t { Applied, Partial, Skipped };

// A page's size in points, its /Rotate applied, as the nearest 32-bit floats.
//
// A tile grid must end where the renderer ends the page, or its last tiles are
// refused ("invalid-argument: the tile extends past the page"). At a RenderTile's
// scale s (the 32-bit float sent), with width and height swapped for a quarter turn
// either way, each side in pixels is
//     max(1, floor(double(side) * double(s)))
// both factors widened to 64 bits before one multiplication. Multiplying in 32 bits,
// or with the scale before it was rounded to 32 bits, can give one pixel more: 612
// points at 150/72 are 1,274 pixels, not 1,275.
struct PageDimensions {
  float width = 0;  // points, narrowed from the page list's doubles
  float height = 0;
  std::uint16_t rotate = 0;
  friend bool operator==(const PageDimensions&, const PageDimensions&) = default;
};

struct EditedPage {
  std::string id;  // the page's element identifier in its text form
  PageDimensions size;
  friend bool operator==(const EditedPage&, const EditedPage&) = default;
};

struct EditReport {
  bool changed = false;
  std::optional<Reversal> reversal;
  // Every touched element once, in element-identifier order.
  std::vector<std::string> touched;
  std::optional<std::vector<std::string>> page_order;
  // Every page after the request, in page order.
  std::vector<EditedPage> pages;
  std::vector<std::string> created_outline_items;  // in creation order
  std::vector<std::string> created_annotations;    // in creation order
  bool outline_repaired = false;
  // The merged sanitise report as JSON text.
  std::optional<std::string> sanitised;
  // The protection summary as JSON text; only the protection requests fill it.
  std::optional<std::string> security;
  // What the request did besides what it was asked, each as its diagnostic's JSON
  // text; after an operation log only.
  std::vector<std::string> warnings;
  // The outline items of merged files that led nowhere among the merged pages and
  // were left out.
  std::uint64_t outline_items_left_out = 0;
  friend bool operator==(const EditReport&, const EditReport&) = default;
};

}  // namespace osmirapdf::records
