// Applies arbitrary operation logs to a small built-in document (its first page tagged,
// drawing one figure, an image and a paragraph of text; its second drawing white text
// and a square in a layer that is off) through the document session with the operation
// library's services, an image placer and the appearance builder, then undoes the step. A second
// built-in document is held as its source under the blob ID of 32 bytes 0x11, for the
// operations that copy pages in. Besides the
// sanitizers, it traps when the undone document's objects or trailer are not
// equivalent to the original's, when a refused log left a change behind, or when a
// step that changed something cannot be undone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/equivalence.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/transaction.hpp"

namespace apply_undo_fuzz {

namespace {

using osmirapdf::fuzz::check;
namespace syntax = osmirapdf::syntax;

// One past the highest object number in document_bytes(), which is 32, so snapshot() reads numbers
// 1 to 32. The same value stands as /Size in the fixture's trailer. An object added to the fixture
// without raising both would not be compared after the undo.
constexpr std::uint32_t kNumbers = 33;

// The bytes are built on the first call and kept for the life of the process, so later runs only
// parse them. Besides its two numbered pages the tree holds a third, written directly inside /Kids
// with no object number of its own. Object 21 names itself in its /Next, so code that follows
// action chains meets a cycle.
const std::string& document_bytes() {
  static const std::string bytes = [] {
    // Each stream's /Length is counted by hand and must follow its text. For object 13 the first
    // line takes 48 bytes with its newline and the second 64, giving 112.
    osmirapdf::testing::PdfFixture pdf("%PDF-1.4\n");
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] /ViewerPreferences 6 0 R "
                  "/Outlines 7 0 R /Names << /Dests 10 0 R /EmbeddedFiles << /Names [(f) 28 0 R] >> >> /Dests 11 0 R "
                  "/StructTreeRoot 14 0 R "
                  "/AcroForm << /Fields [12 0 R] /XFA [(xdp) 5 0 R] >> /NeedsRendering true /Metadata 17 0 R "
                  "/OCProperties << /OCGs [32 0 R] /D << /OFF [32 0 R] >> >> >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R << /Type /Page /MediaBox [0 0 9 9] >>] /Count 3 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] /StructParents 0 "
                   "/Contents 13 0 R /Resources << /XObject << /Im 20 0 R >> /Font << /F1 22 0 R >> >> >>")
        .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Thumb 18 0 R "
                   "/PieceInfo << /App << /Private 1 >> >> /AA << /O << /S /GoTo /D [3 0 R /Fit] /Next 21 0 R >> >> "
                   "/Annots [24 0 R 25 0 R 26 0 R 27 0 R 30 0 R] /Contents 31 0 R "
                   "/Resources << /Font << /F1 22 0 R >> /Properties << /L 32 0 R >> >> >>")
        .object(5, "<< /Length 0 >>\nstream\n\nendstream")
        .object(6, "<< /FitWindow true >>")
        .object(7, "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>")
        .object(8, "<< /Title (A) /Parent 7 0 R /Next 9 0 R /Dest (one) >>")
        .object(9, "<< /Title (B) /Parent 7 0 R /Prev 8 0 R /A << /S /GoTo /D /old >> >>")
        .object(10, "<< /Names [(one) [3 0 R /Fit] (two) [4 0 R /XYZ 0 400 null]] >>")
        .object(11, "<< /old [4 0 R /Fit] >>")
        .object(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>")
        .object(13, "<< /Length 112 >>\nstream\n/Figure <</MCID 0>> BDC 0 0 1 1 re f EMC /Im Do\n"
                    "/P <</MCID 1>> BDC BT /F1 12 Tf 10 10 Td (Hello World) Tj ET EMC\nendstream")
        .object(14, "<< /Type /StructTreeRoot /K [15 0 R 23 0 R] /ParentTree 16 0 R >>")
        .object(15, "<< /Type /StructElem /S /Figure /P 14 0 R /Pg 3 0 R /K 0 >>")
        .object(16, "<< /Nums [0 [15 0 R 23 0 R]] >>")
        .object(17, "<< /Type /Metadata /Subtype /XML /Length 12 >>\nstream\n<x:xmpmeta/>\nendstream")
        .object(18, "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                    "/Length 1 >>\nstream\na\nendstream")
        .object(19, "<< /Title (T) >>")
        .object(20, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream")
        .object(21, "<< /S /JavaScript /JS (app.beep(0)) /Next [21 0 R << /S /URI /URI (https://example.com/) >>] >>")
        .object(22, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
        .object(23, "<< /Type /StructElem /S /P /P 14 0 R /Pg 3 0 R /K 1 /ActualText (Hello World) >>")
        .object(24, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) /Popup 25 0 R >>")
        .object(25, "<< /Type /Annot /Subtype /Popup /Rect [9 9 99 99] /Parent 24 0 R >>")
        .object(26, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 27 0 R /Contents (reply) >>")
        .object(27, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS 28 0 R >>")
        .object(28, "<< /Type /Filespec /F (f.txt) /EF << /F 29 0 R >> >>")
        .object(29, "<< /Type /EmbeddedFile /Length 1 >>\nstream\nf\nendstream")
        .object(30, "<< /Type /Annot /Subtype /Redact /Rect [0 0 9 9] /IRT 24 0 R >>")
        .object(31, "<< /Length 86 >>\nstream\n/OC /L BDC 0 0 1 rg 10 10 50 50 re f EMC 1 1 1 rg BT /F1 12 Tf 20 200 Td (White) Tj ET\nendstream")
        .object(32, "<< /Type /OCG /Name (off) >>");
    // /Private is an extra trailer key, so the trailer comparison also notices when an unfamiliar
    // entry is lost.
    pdf.table("/Size 33 /Root 1 0 R /Info 19 0 R /Private 1");
    return pdf.bytes();
  }();
  return bytes;
}

// Two pages: one with a link to the other and a widget, one with a note.
const std::string& source_bytes() {
  // The pages have no /MediaBox and inherit it from the /Pages node, so copying one has to bring
  // the inherited value along. The link names its target as (one), which leads through the name
  // tree in object 8 to page object 4.
  static const std::string bytes = [] {
    osmirapdf::testing::PdfFixture pdf("%PDF-1.7\n");
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> /Names << /Dests 8 0 R >> >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R] >>")
        .object(4, "<< /Type /Page /Parent 2 0 R /Annots [7 0 R] >>")
        .object(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest (one) >>")
        .object(6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /P 3 0 R >>")
        .object(7, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) >>")
        .object(8, "<< /Names [(one) [4 0 R /Fit]] >>");
    // Object 8 is the highest number, hence /Size 9.
    pdf.table("/Size 9 /Root 1 0 R");
    return pdf.bytes();
  }();
  return bytes;
}

// A PNG of one half-transparent pixel, held under the blob ID of 32 bytes 0x22 for
// the edits that replace or add an image.
syntax::Bytes image_bytes() {
  static constexpr char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
      "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x10\x68\x50\x68"
      "\x00\x00\x02\x85\x01\x31\x2a\xbb\xad\x3c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length is given outright because the data holds zero bytes: reading it as a C string would
  // stop after the first eight. The subtraction drops the terminator that the literal adds.
  return syntax::Bytes(kPng, sizeof kPng - 1);
}

// The document's state as the checks see it. Entry i of objects belongs to object number i + 1,
// and an empty entry records that the number has no object.
struct Snapshot {
  std::vector<std::optional<syntax::SharedObject>> objects;
  syntax::Dictionary trailer;
};

Snapshot snapshot(const osmirapdf::Document& document) {
  Snapshot taken;
  // Number 0 is skipped because PDF reserves it for the head of the free list.
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    auto value = document.store().get_object(syntax::ObjectId{number, 0});
    // Two results are nested here. A failed read traps, while a number without an object is a
    // valid answer and is stored as an empty entry.
    check(value.has_value());
    taken.objects.push_back(*value);
  }
  taken.trailer = document.store().trailer();
  return taken;
}

// Both arguments must come from snapshot(), which gives them equal length; b is indexed by a's
// size without a further test.
bool same(const Snapshot& a, const Snapshot& b) {
  for (std::size_t i = 0; i < a.objects.size(); ++i) {
    const auto& x = a.objects[i];
    const auto& y = b.objects[i];
    // This has to come before the dereference below: once it passes, a value in x means there is
    // one in y too.
    if (x.has_value() != y.has_value()) return false;
    if (x && !syntax::objects_equivalent(**x, **y)) return false;
  }
  return syntax::objects_equivalent(syntax::Object(a.trailer), syntax::Object(b.trailer));
}

}  // namespace

// Both documents are opened anew for each input, so no edit carries over to the next one; only the
// fixture bytes are shared between runs.
OSMIRA_FUZZ_TARGET(apply_undo)(const std::uint8_t* data, std::size_t size) {
  // The fourth service is the one for saving. It stays null because this target never saves.
  const osmirapdf::DocumentServices services{osmirapdf::model::model_services(), osmirapdf::ops::edit_services(),
                                             osmirapdf::ops::change_record_services(), nullptr,
                                             osmirapdf::build::image_service(), osmirapdf::build::appearance_builder()};
  auto opened = osmirapdf::open_document(osmirapdf::testing::memory_source(document_bytes()),
                                         osmirapdf::cos::OpenOptions{}, services);
  check(opened.has_value());
  osmirapdf::Document& document = *opened;
  auto source = osmirapdf::open_document(osmirapdf::testing::memory_source(source_bytes()),
                                         osmirapdf::cos::OpenOptions{}, services);
  check(source.has_value());
  osmirapdf::BlobId source_id{};
  source_id.fill(0x11);
  // The ID is a fixed pattern and not derived from the content, so a log can name this document by
  // writing the hex digit 1 sixty-four times. The opened source is moved from here and must not be
  // used afterwards.
  document.edit_inputs().sources[source_id] = std::make_shared<osmirapdf::Document>(std::move(*source));
  osmirapdf::BlobId image_id{};
  image_id.fill(0x22);
  document.edit_inputs().blobs[image_id] = std::make_shared<const syntax::Bytes>(image_bytes());
  // Taken before the log runs, as both the refusal path and the undo path compare against it.
  const Snapshot original = snapshot(document);

  const syntax::BytesView log(reinterpret_cast<const char*>(data), size);
  const auto applied = osmirapdf::apply_ops(document, log);
  // Checked ahead of the branch, so it holds for accepted and refused logs alike: neither may
  // leave a transaction open.
  check(document.transaction() == nullptr);
  if (!applied) {
    // The undo history must be empty as well, or a later undo would find a step from a log that
    // was refused.
    check(same(snapshot(document), original) && document.history().undo.empty());
    return 0;
  }
  // An accepted log may have changed nothing and recorded no step. Undo is then skipped, and the
  // comparison below still demands an unchanged document.
  if (!document.history().undo.empty()) {
    auto undone = osmirapdf::undo(document);
    // The outer result says that undo did not fail, the inner one that it had a step to take back.
    // It is called once, so a whole log has to form a single step.
    check(undone.has_value() && undone->has_value());
  }
  check(same(snapshot(document), original));
  // The snapshots stop at number 32, so an object that a log added under a higher number would
  // escape them, as would a trailer override equal to the original. The store's own state must
  // therefore be empty again.
  check(document.store().state().slot_count() == 0 && document.store().state().trailer_override() == nullptr);
  return 0;
}

}  // namespace apply_undo_fuzz
