#pragma once

// Stamp appearances: the sixteen standard stamps (a rounded frame round a word painted
// as outlines, so that no font is needed), dynamic stamps (the frame round lines of
// text in Helvetica) and image stamps (a picture fitted into the stamp, upright
// whatever its orientation), each drawn in the stamp's rectangle turned by its
// rotation.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/content_writer.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/build_error.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::build {

// The blobs sent with an edit, by their IDs.
using EditBlobs = std::map<BlobId, std::shared_ptr<const syntax::Bytes>>;

// The colours standard stamps and dynamic stamp styles are drawn in, as RGB.
enum class StampColourClass : std::uint8_t { Green, Red, Blue };
content::Colour stamp_class_colour(StampColourClass colour_class);

struct StandardStampInfo {
  std::string_view name;      // the stamp's /Name
  std::string_view drawn;     // the word drawn
  std::string_view contents;  // the contents a stamp added without any is given
  StampColourClass colour_class;
};
const StandardStampInfo& standard_stamp_info(StandardStamp stamp);

// The advance of a text in the stamps' lettering at `size`: the characters the
// lettering lacks advance nothing.
double stamp_text_width(std::string_view text, double size);

// The colour as stroke and fill, and the frame: a rounded rectangle inset by half its
// line width in the box from (0, 0) to (a, b).
void draw_stamp_frame(ContentWriter& content, const content::Colour& colour, double a, double b);

// The image XObject Im0, fitted into the box and centred, drawn upright by the matrix
// of its orientation; nothing for a size that is not above 0.
void draw_stamp_image(ContentWriter& content, const DecodedImage& image, double a, double b);

// What an annotation's appearance is drawn from. Its `AnnotSpec` record is normalised; its colour,
// when given, replaces the kind's own. The colour model is the caller's choice, from
// what the document's conformance asks.
struct AnnotationAppearanceRequest {
  std::optional<content::Colour> colour;
  AnnotSpec spec;
  double opacity = 1;
  const EditBlobs* blobs = nullptr;
  ColourModel colour_model = ColourModel::Rgb;
};

// The stamp's appearance as a new form XObject whose box is the stamp's rectangle.
// Only the store can make it fail; a missing or undecodable image, or lines with
// nothing to draw, leave that part out.
[[nodiscard]] std::expected<FinishedCanvas, BuildError> stamp_appearance(cos::ObjectStore& store,
                                                                         const annot_spec::Stamp& stamp,
                                                                         const AnnotationAppearanceRequest& request);

// The decoded image of an image stamp's blob; none when it was not sent or does not
// decode.
SharedImage stamp_image(const ImageStamp& stamp, const EditBlobs* blobs);

}  // namespace osmirapdf::build
