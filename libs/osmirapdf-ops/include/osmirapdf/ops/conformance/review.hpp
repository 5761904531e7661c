#pragma once

// The review a save runs on an edited document that claims PDF/A or PDF/UA: which
// claims the edits since the base may have broken, as findings the save plan reports
// as warnings. It only reads. The trail of edits grows with each commit and is never
// shrunk by undo, so every stage holds what the trail names against the document as
// it now stands: a page deleted again, an annotation back after an undo, an
// attachment removed are not reported.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/finding.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/ops/change/change_sets.hpp"

namespace osmirapdf::ops {

// The claims of a parsed packet.
struct ConformanceClaims {
  model::ParsedPacket packet;
  std::optional<std::uint8_t> pdfa;   // the PDF/A part
  std::optional<std::uint8_t> pdfua;  // the PDF/UA part
};

// The document's claims; none without a packet. A packet that cannot be parsed is an
// error: the review cannot tell what the file claims, and reports nothing.
[[nodiscard]] std::expected<std::optional<ConformanceClaims>, cos::ReadError> read_claims(const cos::Reader& reader);

// The findings in the order the stages make them, or the first read error met.
[[nodiscard]] std::expected<std::vector<ConformanceFinding>, cos::ReadError> review_conformance(
    const cos::ObjectStore& store, const ChangeSets& trail);

// The annotations the edits created or changed that break a claim: without contents,
// not tagged, field labels, flags, transparency, fonts, colours, in that order.
[[nodiscard]] std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_annotations(
    const cos::ObjectStore& store, const ChangeSets& trail);

// What flattening took out of the structure tree, and flattened appearances whose
// fonts are not embedded, both only while they are still gone.
[[nodiscard]] std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_flattening(
    const cos::ObjectStore& store, const ChangeSets& trail);

// Whether a font dictionary's glyphs are in the file: a Type3 font always, a Type0
// font by its first descendant, any other by its descriptor's font file.
[[nodiscard]] std::expected<bool, cos::ReadError> font_embedded(const cos::Reader& reader,
                                                                const syntax::Dictionary& font);

// Whether every font of the annotation's normal appearance is embedded; one without
// font resources counts as embedded.
[[nodiscard]] std::expected<bool, cos::ReadError> annotation_fonts_embedded(const cos::Reader& reader,
                                                                            const syntax::Dictionary& annot);

// Marks the edits added that break a PDF/A claim: translucent or blending marks and
// those in optional content under PDF/A-1, unembedded fonts, device colours the
// output intent does not allow; each page once per finding, in page order.
[[nodiscard]] std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_page_marks(
    const cos::ObjectStore& store, const ChangeSets& trail);

// Edited pages that break a claim: figures whose image was replaced without their
// alternative text and content the tags no longer cover (PDF/UA-1 or -2), new fonts
// that are not embedded (PDF/A).
[[nodiscard]] std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_edited_content(
    const cos::ObjectStore& store, const ChangeSets& trail);

// Whether the fonts of a form and of the forms it draws, four levels down, are
// embedded; what is no stream has none.
[[nodiscard]] std::expected<bool, cos::ReadError> form_fonts_embedded(const cos::Reader& reader,
                                                                      const syntax::Object& form);

// The first object number the edits gave out: the larger of the base's /Size and one
// more than its highest numbered entry.
std::uint64_t first_new_object_number(const cos::Reader& reader);

}  // namespace osmirapdf::ops
