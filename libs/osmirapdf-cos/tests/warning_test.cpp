/*
 * Pins the wording of the warning codes and the way a warning describes itself. kRows holds the
 * expected number, text, kind, message and hint of the codes, and the first test compares the
 * lookup functions with it, from number to text and back. Other tests cover unknown texts and
 * numbers and the order of the finding kinds. The WarningTest cases build warnings from their
 * variants and check the parts of an identity: code, object, number and detail. The tests share
 * only constant data, so their order doesn't matter.
 */
#include "osmirapdf/cos/warning.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

namespace osmirapdf::cos {
namespace {

// One expected code, written out by hand instead of being read from the library, so a wording
// changed on one side alone fails a comparison. The string_view members view string literals,
// which lets kRows be constexpr and keeps the views valid for the whole program. Rows are filled
// by position: message and hint swapped by mistake would still compile and show up only when the
// test runs.
struct CodeRow {
  // The value that is cast to WarningCode, from 0 for missing-header to 90 for pages-recovered. A
  // row is matched to its code through this number, not through its position in the array.
  int number;
  // Must be unique among the codes, since find_warning_code has to lead from it back to this row's
  // number; of two codes sharing a text, one would fail.
  std::string_view text;
  // The name of a FindingKind, compared as text. The rows use five names: input, limit, security,
  // unsupported and usage.
  std::string_view kind;
  // Depends on the code alone. It therefore holds no object number or offset of a single case;
  // those are in the fields of the warning.
  std::string_view message;
  // Like the message, fixed per code. Some hints name identifiers such as max_warnings,
  // ExtractLimits::max_table_cells or setMetadata, so renaming one of those calls for the same
  // change in the hint and in its row here.
  std::string_view hint;
};

// The user-visible texts of every warning code, in code order.
constexpr CodeRow kRows[] = {
    {0, "missing-header", "input",
     "no %PDF-x.y header in the first 1,024 bytes; parsing went ahead",
     "nothing to do if the document reads correctly; open in strict mode to refuse such files"},
    {1, "xref-repaired", "input",
     "the stored cross-reference data was unusable and was rebuilt by scanning",
     "check the result; save with a full rewrite, since an incremental update refuses a repaired base"},
    {2, "xrefstm-ignored", "input",
     "a hybrid file's /XRefStm could not be read and was ignored",
     "nothing to do; the classic xref table is used instead"},
    {3, "stream-length-recovered", "input",
     "a stream's /Length was wrong, so its end was found by scanning for endstream",
     "nothing to do; a full rewrite writes the correct length"},
    {4, "dictionary-key-skipped", "input",
     "a dictionary had something other than a name where a key belongs, and it was skipped",
     "nothing to do if the document reads correctly; open in strict mode to refuse such files"},
    {5, "stale-generation", "input",
     "a reference's generation did not match its xref entry, so it resolved to null",
     "nothing to do; the reference is treated as missing"},
    {6, "page-tree-node-skipped", "input",
     "a page-tree node was missing, malformed or too deep, and was skipped",
     "check the page count: pages under the skipped node are missing"},
    {7, "page-count-mismatch", "input",
     "the page tree's /Count differs from the number of pages walked",
     "nothing to do; Osmira PDF uses the walked page count"},
    {8, "flate-truncated", "input",
     "Flate data was truncated or had a bad checksum; the partial output was kept",
     "check the affected content: the end of the stream may be missing"},
    {9, "filter-characters-skipped", "input",
     "ASCIIHex or ASCII85 data held characters outside the filter's alphabet; they were skipped",
     "check the affected content: the stream is damaged, and what decoded may differ from what was written"},
    {10, "objstm-index-mismatch", "input",
     "an object stream's index was stale and the object was found by searching",
     "nothing to do; a full rewrite writes a correct index"},
    {11, "object-number-out-of-range", "limit",
     "an xref entry above max_object_number was dropped",
     "raise max_object_number in Limits only if you trust the input"},
    {12, "aes-padding-invalid", "security",
     "AES-encrypted data had a bad length or padding and was kept as stored",
     "treat the affected strings and streams as suspect: they may have been tampered with"},
    {13, "perms-mismatch", "security",
     "an R5/R6 document's /Perms does not match its /P and /EncryptMetadata",
     "treat the document's permissions as untrusted"},
    {14, "warnings-truncated", "limit",
     "more than max_warnings warnings were raised and the rest were dropped",
     "raise max_warnings in Limits if you need the full list"},
    {15, "invalid-box", "input",
     "a page boundary box is not four numbers and reads as absent",
     "nothing to do; the page uses the next box in the fallback chain"},
    {16, "invalid-rotate", "input",
     "a page's /Rotate is not a multiple of 90 and reads as 0",
     "set the page rotation explicitly if 0 is wrong"},
    {17, "name-tree-node-skipped", "input",
     "a name- or number-tree node was malformed, repeated or too deep, and was skipped",
     "check the tree's entries: those under the skipped node are missing"},
    {18, "outline-cycle", "input",
     "an outline item was reached twice; that branch of the walk stopped",
     "nothing to do; the outline is read without the loop"},
    {19, "outline-item-skipped", "input",
     "an outline item was missing, not a dictionary or too deep, and was skipped with its subtree",
     "check the outline: the skipped item and its children are missing"},
    {20, "invalid-date", "input",
     "an Info date is not a valid PDF date; the raw string is kept",
     "read the raw value from the Info view if you need it"},
    {21, "xmp-invalid", "input",
     "the XMP metadata packet is not readable XMP and reads as absent",
     "nothing to do; a metadata edit asks before replacing it"},
    {22, "annot-name-duplicate", "input",
     "two annotations on one page have the same name (/NM), which should be unique on its page",
     "nothing to do; both are kept, and annotations are told apart by their own IDs"},
    {23, "xmp-repaired", "input",
     "the XMP metadata packet had damage other readers read past, and was read the same way",
     "nothing to do; a metadata edit writes the declarations the packet left out"},
    {24, "invalid-page-label", "input",
     "a /PageLabels entry is malformed; the malformed part is dropped",
     "nothing to do; affected pages fall back to decimal labels"},
    {25, "invalid-entry", "input",
     "an entry a view reads is unreadable or of the wrong type and reads as absent",
     "nothing to do; the view uses the entry's default"},
    {26, "content-unknown-operator", "input",
     "an operator the spec does not define was skipped outside a BX/EX section",
     "nothing to do; check the page's rendering if the operator mattered"},
    {27, "content-bad-operands", "input",
     "an operator had too few operands or operands of the wrong type, or extra ones",
     "nothing to do; the operator was skipped or used its last operands"},
    {28, "content-unbalanced-q", "input",
     "a Q without a matching q was ignored, or saved graphics states were left open",
     "nothing to do; the graphics state was restored as the spec intends"},
    {29, "content-unbalanced-bt", "input",
     "a text object was opened twice, closed outside one, or left open",
     "nothing to do; text operators outside a text object were handled tolerantly"},
    {30, "content-unbalanced-marked", "input",
     "an EMC without a matching BMC or BDC was ignored, or marked content was left open",
     "check tagged-content results: marked-content sequences were closed for you"},
    {31, "content-syntax", "input",
     "content-stream bytes that are not a token were skipped",
     "check the page's content: the bytes around the reported offset were skipped"},
    {32, "content-resource-missing", "input",
     "an operator named a resource that is missing, of the wrong type or unreadable",
     "check the page's resources: the operator ran without the resource or was skipped"},
    {33, "inline-image-unterminated", "input",
     "no EI ends an inline image; the rest of the content was skipped",
     "check the page's content: everything after the inline image is missing"},
    {34, "xobject-cycle", "input",
     "a Form XObject draws itself, directly or through other forms",
     "nothing to do; the inner Do was skipped"},
    {35, "content-path-unpainted", "input",
     "a content stream ended with a path no painting operator ended",
     "nothing to do; the unpainted path was dropped as the spec intends"},
    {36, "font-invalid", "input",
     "a font dictionary has a missing or malformed entry, so its text was decoded with defaults",
     "nothing to do; extracted text or positions for that font may be off"},
    {37, "cmap-invalid", "input",
     "a font's CMap or ToUnicode CMap is malformed or names a predefined CMap Osmira PDF has no table for",
     "nothing to do; the bad entries were skipped and the rest of the CMap is used"},
    {38, "unmapped-glyph", "input",
     "a font shows glyphs that nothing maps to text",
     "nothing to do; those glyphs extract as U+FFFD (the file needs a ToUnicode CMap)"},
    {39, "extract-limit-blocks", "limit",
     "a page had more runs of text than the extraction block limit; the runs past it were left out",
     "raise ExtractLimits::max_blocks_per_page if the page really has that many blocks"},
    {40, "extract-reading-order-ambiguous", "unsupported",
     "a page mixes horizontal and vertical writing, so the order of its blocks is a guess",
     "nothing to do; check the order of that page's blocks, or ask for content order"},
    {41, "extract-table-ambiguous", "unsupported",
     "a table's rules marked out merged cells that aren't rectangles, so its cells were kept unmerged",
     "nothing to do; check that table's cells, whose text may be split across neighbours"},
    {42, "extract-table-limit", "limit",
     "a page's ruling lines would make a table bigger than the extraction's cell limit; those lines gave no table",
     "raise ExtractLimits::max_table_cells if the page really has a table that big"},
    {43, "extract-struct-tree-ignored", "input",
     "a tagged page's structure tree covered too little of its text, or its order jumped back across columns too often, so the layout gave the reading order",
     "nothing to do; ReadingOrder::Tagged uses the tree anyway"},
    {44, "extract-untagged-content", "input",
     "a page read in structure-tree order has visible text that is neither in the tree nor an artifact; it follows the tree's blocks, in layout order",
     "nothing to do; tag that text in the file to give it a place in the reading order"},
    {45, "extract-needs-ocr", "unsupported",
     "a page has no usable text layer: it is an image (with or without an invisible OCR layer), outlined glyphs, or glyphs without Unicode, so its extracted text is empty or unreliable",
     "run OCR or a vision model on this page; the page's textLayer in the JSON says which case it is"},
    {46, "extract-column-order-uncertain", "unsupported",
     "the layout rules had to guess how a page's columns are read, so its blocks may be in the wrong order; the blocks concerned have a lower confidence",
     "check the page, or send it to a layout model; the warning's reason says which guess was made"},
    {47, "pdfa-one-author", "usage",
     "the file claims PDF/A-1, which allows one author, and its metadata lists more",
     "keep one author (join the names into one), or save knowing the file no longer meets PDF/A-1"},
    {48, "pdfua-title-missing", "usage",
     "the file claims PDF/UA-1, which requires a title in its metadata, and it has none",
     "give the document a title before saving, or save knowing the file no longer meets PDF/UA-1"},
    {49, "pdfa-info-mismatch", "input",
     "the file claims PDF/A, which requires the Info dictionary and the XMP packet to agree, and they differ",
     "edit the metadata with setMetadata, which writes both, or remove the Info entries that differ"},
    {50, "duplicate-tags-incomplete", "usage",
     "a duplicated page's content is partly untagged, which breaks the PDF/UA claim of the document's metadata",
     "retag the copy, or duplicate pages whose tagged elements lie on the page alone"},
    {51, "imported-tags-dropped", "usage",
     "pages copied in from another document came without their tags, which breaks the PDF/UA claim of the document's metadata",
     "tag the copied pages in a tagging tool, or copy pages from a document without tags"},
    {52, "imported-pdfa-unchecked", "usage",
     "pages copied in from a document that doesn't claim the same PDF/A level may break the PDF/A claim of the document's metadata",
     "check the saved file with a PDF/A validator such as veraPDF, or copy pages from a document that claims the same level"},
    {53, "imported-pdfua-unchecked", "usage",
     "pages copied in from a document that doesn't claim PDF/UA-1 may break the PDF/UA claim of the document's metadata",
     "check the saved file's tags, alternate text and reading order with a PDF/UA checker such as veraPDF, or copy pages from a document that claims PDF/UA-1"},
    {54, "annot-without-contents", "usage",
     "a new or changed annotation has no description, which breaks the document's PDF/UA claim",
     "give the annotation a description: the text it marks, or what the mark means"},
    {55, "annot-not-tagged", "usage",
     "a new annotation isn't in the structure tree, which breaks the document's PDF/UA claim",
     "tag the document first, or add the annotation to a copy that doesn't claim PDF/UA"},
    {56, "field-label-missing", "usage",
     "a new form field has no label for screen readers, which breaks the document's PDF/UA claim",
     "give the field a tooltip: the name a screen reader says"},
    {57, "pdfa-annot-flags", "usage",
     "an annotation doesn't print or is hidden, which breaks the document's PDF/A claim",
     "keep the annotation's Print flag and clear Hidden, Invisible, NoView and ToggleNoView"},
    {58, "pdfa-transparency", "usage",
     "an annotation, or an object added to a page, is translucent or blends, or is an image with an alpha channel, which PDF/A-1 forbids",
     "make the mark or object opaque, use an image without transparency, or use an underline instead of a highlight"},
    {59, "pdfa-font-not-embedded", "usage",
     "the file claims PDF/A, and an edited annotation or page uses a font that isn't embedded, such as a text box in a standard 14 font",
     "give a text box a font by its bytes (add them with addBlob), which Osmira PDF embeds as a subset; before flattening, embed the font in the annotation's appearance with the app that made it, or flatten a copy"},
    {60, "flatten-untagged", "usage",
     "the file claims PDF/UA-1, and flattening took comments or form fields out of the structure tree: their text is no longer read out",
     "save knowing the file no longer meets PDF/UA-1, or keep the comments and fields as they are and flatten a copy"},
    {61, "figure-without-alt", "usage",
     "the file claims PDF/UA, and an edit replaced a figure's image: the figure's alternative text described the old image and was removed",
     "undo the image replacement, or add alternative text with an accessibility tool and open the file again; or save without the PDF/UA claim (removeConformanceClaims)"},
    {62, "content-tags-broken", "input",
     "the file claims PDF/UA, and edited pages draw content their tags don't cover, often because the file's tags were already incomplete",
     "undo the edit, or save without the PDF/UA claim (removeConformanceClaims) and tag the page again with an accessibility tool"},
    {63, "pdfa-attachment-forbidden", "usage",
     "the file claims PDF/A-1 or PDF/A-2, which allow no attached files but PDF/A ones, and the edits attached a file",
     "attach the file to a copy saved without the PDF/A claim, or save knowing the file may no longer meet its PDF/A level"},
    {64, "pdfa-attachment-incomplete", "usage",
     "the file claims PDF/A-3, and an attached file lacks an association with the document, a page or an annotation, a modification date or a MIME type",
     "attach the file to the document, a page or an annotation, with its modification date and MIME type"},
    {65, "pdfa-color-space", "usage",
     "the file claims PDF/A, and something the edits added paints in a device colour space its output intent doesn't allow, such as a CMYK photo in a file with an RGB intent",
     "convert the image to the output intent's colour space (RGB for an RGB intent, CMYK for a CMYK intent), or give it an ICC profile, before you add it; or save without the PDF/A claim (removeConformanceClaims)"},
    {66, "pdfa-optional-content", "usage",
     "the file claims PDF/A-1, and a watermark or background the edits added is in an optional content group, which PDF/A-1 forbids",
     "add the mark without hideable, or save without the PDF/A claim (removeConformanceClaims)"},
    {67, "field-formatting-removed", "usage",
     "a sanitise removed form fields' format and keystroke scripts with the rest of the active content, so their values no longer format as typed",
     "tell the person; fill those fields with values already formatted, or keep the active content"},
    {68, "xfa-only-content-removed", "usage",
     "a sanitise removed an XFA form that had no AcroForm fields to fall back on, so the form no longer shows as it did",
     "keep the active content to keep the form, or convert the form before sanitising"},
    {69, "conformance-claim-removed", "usage",
     "a sanitise removed the XMP metadata and with it the file's PDF/A or PDF/UA claim",
     "keep the metadata if the file must keep its claim, or say the file no longer claims conformance"},
    {70, "redaction-marks-kept", "usage",
     "a sanitise kept redaction marks that were never applied, so the text under them is still in the file",
     "apply the redactions first, then sanitise"},
    {71, "hidden-content-kept", "unsupported",
     "a sanitise left hidden content in place: this build edits no page content, so it couldn't remove layers that are off, content outside the page or hidden text",
     "sanitise again in a build that edits page content, and check the file with the osmirapdf reveal command"},
    {72, "tounicode-conflict", "usage",
     "one glyph was used for two different texts; ToUnicode keeps the first",
     "mark the second occurrence with /ActualText so extraction gets its text"},
    {73, "whole-font-rebuilt", "usage",
     "a font that forbids subsetting was rebuilt with every glyph kept",
     "check that the font's licence allows this, or use a static TrueType or CFF version"},
    {74, "flow-keep-broken", "usage",
     "blocks kept together are taller than a page, so the flow split them",
     "split the keep group or drop keep-with-next on a heading chain, or use a taller page"},
    {75, "markdown-html-ignored", "unsupported",
     "the Markdown holds raw HTML, which the PDF leaves out",
     "write the content in Markdown instead of HTML, or remove the HTML"},
    {76, "markdown-image-missing", "usage",
     "the Markdown names an image that wasn't supplied, so the PDF leaves it out",
     "pass the image's bytes with MarkdownBuildOptions::with_image under the path the Markdown uses"},
    {77, "interchange-skipped", "unsupported",
     "the import leaves out a comment or field it can't make: a sound, a link, a form field's value, a comment for a page the document doesn't have, or a reply to a missing comment",
     "nothing to do: the rest of the file is imported; form data is imported with the form tools"},
    {78, "interchange-document-mismatch", "input",
     "the exchange file was made for another PDF (its /ID or file name differs), so its comments may land in the wrong places",
     "check that the file belongs to this document before importing it"},
    {79, "covered-text", "security",
     "a page draws text and then paints a shape, an image or an annotation over it, so the text is hidden but still in the file",
     "remove the text itself with a tool that deletes what a redaction covers, then save a full rewrite"},
    {80, "redaction-not-applied", "security",
     "a page has redaction marks that were never applied, so the text under them is still in the file",
     "apply the redactions in a tool that removes what they cover, then save a full rewrite"},
    {81, "text-in-earlier-revision", "security",
     "an earlier revision of the file holds text that the latest revision no longer has",
     "save the file as a full rewrite, which keeps only the latest revision"},
    {82, "rich-text-simplified", "usage",
     "an edit changed a text box whose rich text had styles Osmira PDF doesn't keep, such as a size or colour per word, so the box now has one size and colour",
     "check how the box looks; bold and italic are kept, and the box's own font, size, colour and alignment apply to all of its text"},
    {83, "flatten-no-appearance", "unsupported",
     "flattening left some annotations in place: they have no appearance, and Osmira PDF can't draw one for their kind",
     "nothing to do if they should stay; otherwise give them an appearance in the app that made them, or delete them"},
    {84, "attachment-still-held", "usage",
     "a deleted attachment stays in the document because a file attachment annotation still holds it",
     "delete the annotation too to take the file out of the document"},
    {85, "xfa-removed", "unsupported",
     "flattening removed the form's XFA part, so apps that read XFA forms show the fields that are left as a plain PDF form",
     "nothing to do: the flattened answers are on the page, and the fields left stay fillable as a plain PDF form; anything only the XFA part did is gone"},
    {86, "field-name-still-used", "usage",
     "a deleted or renamed form field's name, or a split field's object, is still used: a button's or a signed field's lock list names it, or a calculation reads it; or a list names a group the renamed field left",
     "change the list or the calculation that still names the field or the group"},
    {87, "field-script-replaced", "usage",
     "a field's format, validation or calculation script that isn't one of Acrobat's helper calls was replaced by the helper call written",
     "nothing to do if the helper call is what you meant; undo the change to keep the script"},
    {88, "summary-page-not-drawn", "unsupported",
     "a comment summary lists a page's comments without drawing the page, because the page uses a font the file doesn't embed, which PDF/UA-1 forbids, has content Osmira PDF can't read to its end, or belongs to a protected file whose open password forbids copying",
     "nothing to do if the list is enough; to see the page beside its comments, embed its fonts first, for example by printing the document to PDF again, or give a protected file's permissions password, then make the summary again"},
    {89, "page-unreadable", "input",
     "a page's object could not be read; the page keeps its place, blank, in the size the page tree gives it or the default size",
     "check that page: its content is lost, but every later page, link and bookmark still leads where it did"},
    {90, "pages-recovered", "input",
     "the damaged file's page tree held no page; its pages were taken from the page objects found, in object order",
     "check the page order: it is the order the pages were stored in, which may differ from the original"},
};

// Takes each row through the lookups in both directions. For row 0, the number 0 must give
// missing-header, the kind input and the two long texts, and missing-header must lead back to code
// 0. The comparisons are exact, so a single changed comma or capital fails, and a new wording has
// to be entered in the table too.
TEST(WarningCodeTest, EveryCodeHasItsTextKindMessageAndHint) {
  // The loop visits only the rows that exist, so without this check a code added to the library
  // but not to kRows would go unnoticed. As an ASSERT it also stops the test before a surplus row
  // is cast to a code that doesn't exist. Rows 0 to 90 make a count of 91. The row numbers must
  // stay distinct: one entered twice in place of another would keep the count right and leave a
  // code unchecked.
  ASSERT_EQ(std::size(kRows), warning_code_count);
  for (const CodeRow& row : kRows) {
    // The rows share the same expectations, so the line of a failure wouldn't tell which code it
    // concerns; the trace adds its text.
    SCOPED_TRACE(row.text);
    // The cast checks no range, so the number has to be the value of an existing code. If the
    // codes were reordered, 25 would no longer mean InvalidEntry and the text comparison below
    // would fail.
    const auto code = static_cast<WarningCode>(row.number);
    EXPECT_EQ(warning_code_text(code), row.text);
    // Goes from code to kind and from kind to name, so a failure means either a code filed under
    // the wrong kind or a wrong name. The test of the kinds' names further down tells which.
    EXPECT_EQ(finding_kind_name(warning_kind(code)), row.kind);
    EXPECT_EQ(warning_message(code), row.message);
    EXPECT_EQ(warning_hint(code), row.hint);
    // The way back, from text to code. An empty optional never equals a code, so a text that isn't
    // found fails here without a check of its own.
    EXPECT_EQ(find_warning_code(row.text), code);
  }
}

// Two lookups differ in what they do with a text that no code has: find_warning_code gives an
// empty optional, warning_code_for_text falls back to InvalidEntry. From the second one,
// InvalidEntry can thus mean an unknown text or invalid-entry itself; code that must tell these
// apart has to ask find_warning_code.
TEST(WarningCodeTest, UnknownTextsFindNothingAndShowAsInvalidEntry) {
  // The samples include missing-header with capitals, with a trailing space and cut to its first
  // word, and a well-formed text that isn't in the list. They show that matching is exact: no case
  // folding, no trimming and no search by prefix.
  for (std::string_view text : {"", "Missing-Header", "missing-header ", "missing", "not-pdf"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(find_warning_code(text), std::nullopt);
    EXPECT_EQ(warning_code_for_text(text), WarningCode::InvalidEntry);
  }
  // A known text must not take the fallback. A function that returned InvalidEntry for everything
  // would pass the loop above and fail here, since covered-text is code 79 and InvalidEntry is 25.
  EXPECT_EQ(warning_code_for_text("covered-text"), WarningCode::CoveredText);
}

// Looks codes up by plain number. A number past the end gives an empty optional, not the
// InvalidEntry fallback that unknown texts get. The codes run from 0 to 90 without gaps, so 91 is
// the first number that has none.
TEST(WarningCodeTest, LookupByNumberStopsAtTheEndOfTheList) {
  EXPECT_EQ(warning_code_name(0), "missing-header");
  EXPECT_EQ(warning_code_name(88), "summary-page-not-drawn");
  // The last code and the first number after it are tested side by side, so a bound that is off by
  // one in either direction breaks one of the two lines. Appending a code moves this border: the
  // new code would take 91, and the lines that expect nothing for 91, here and for the hint, would
  // have to use 92.
  EXPECT_EQ(warning_code_name(90), "pages-recovered");
  EXPECT_EQ(warning_code_name(91), std::nullopt);
  // Compared with warning_hint and not with a literal, because the table test already holds the
  // wording. Here it matters only that the number 0 and the code MissingHeader reach the same
  // text.
  EXPECT_EQ(warning_code_hint(0), warning_hint(WarningCode::MissingHeader));
  EXPECT_EQ(warning_code_hint(91), std::nullopt);
}

// Ties the value of each kind to its name, from input at 0 to internal at 8. The table test can't
// show this order, as it goes from code to kind to name without looking at the value. The kinds
// io, state, cancelled and internal occur in no row of kRows, so in these tests their names are
// checked only here.
TEST(WarningCodeTest, FindingKindsAreNamedInOrder) {
  // The position in this list is the expected value. A kind inserted in the middle would shift the
  // values of those after it, while one added at the end leaves the others as they are.
  const std::string_view names[] = {"input", "io",       "unsupported", "limit",   "security",
                                    "usage", "state", "cancelled",   "internal"};
  // Has to stop the test, not just report: the loop runs up to finding_kind_count, and with a
  // count above nine it would read past the end of the array.
  ASSERT_EQ(std::size(names), finding_kind_count);
  for (std::size_t i = 0; i < finding_kind_count; ++i) {
    EXPECT_EQ(finding_kind_name(static_cast<FindingKind>(i)), names[i]);
  }
}

// What a warning contributes to its identity, and which object it names.
TEST(WarningTest, IdentityTakesTheNumberAndDetailEachVariantNames) {
  // One warning with the parts its identity must show. An empty optional means that the part is
  // absent, which is not the same as zero: an object of 0 would name object 0. The expected parts
  // are written out per row because the variants differ in which of their fields count.
  struct Case {
    Warning warning;
    std::optional<std::uint32_t> object;
    // A figure that tells apart warnings with the same code and object: an offset for
    // XrefstmIgnored and ContentSyntax, a page index for InvalidBox and InvalidRotate. There is
    // room for one only, and not each numeric field qualifies. PageCountMismatch has the counts -4
    // and 9 and contributes neither, so a second mismatch on object 2 is a repeat whatever its
    // counts are.
    std::optional<WarningNumber> number;
    // The key for InvalidBox, InvalidDate and InvalidEntry, the reason for the two Xmp variants,
    // the category for ContentResourceMissing. Having a text field isn't enough: the reason of
    // ExtractStructTreeIgnored and the status of ExtractNeedsOcr stay out, so for these the page
    // index decides.
    std::optional<std::string_view> detail;
  };
  using N = WarningNumber;
  // For example, XmpInvalid with offset 40, object 8 and reason bad-tag must give object 8, number
  // 40 and detail bad-tag; the next row leaves offset and object empty, and only the detail
  // remains. The integer type inside N is spelled out because offsets and page indexes are
  // unsigned while a page label's start is signed, such as -2. A new variant deserves a row here:
  // a field wrongly left out of the identity makes the sink drop a different warning as a repeat.
  const Case cases[] = {
      {warning::MissingHeader{}, {}, {}, {}},
      {warning::XrefstmIgnored{.offset = 900}, {}, N{std::uint64_t{900}}, {}},
      {warning::StaleGeneration{.object = 12, .generation = 3}, 12, {}, {}},
      {warning::DictionaryKeySkipped{}, {}, {}, {}},
      {warning::PageCountMismatch{.object = 2, .declared = -4, .walked = 9}, 2, {}, {}},
      {warning::InvalidBox{.object = 7, .key = "CropBox", .page_index = 5}, 7,
       N{std::uint64_t{5}}, "CropBox"},
      {warning::InvalidRotate{.object = {}, .page_index = 1}, {}, N{std::uint64_t{1}}, {}},
      {warning::InvalidDate{.object = 3, .key = "ModDate"}, 3, {}, "ModDate"},
      {warning::XmpInvalid{.offset = 40, .object = 8, .reason = "bad-tag"}, 8,
       N{std::uint64_t{40}}, "bad-tag"},
      {warning::XmpInvalid{.offset = {}, .object = {}, .reason = "bad-tag"}, {}, {}, "bad-tag"},
      {warning::XmpRepaired{.object = 8, .reason = "undeclared-prefix"}, 8, {},
       "undeclared-prefix"},
      {warning::InvalidPageLabel{.start = -2}, {}, N{std::int64_t{-2}}, {}},
      {warning::InvalidEntry{.object = {}, .key = "OpenAction"}, {}, {}, "OpenAction"},
      {warning::ContentSyntax{.object = 4, .stream_offset = 77}, 4, N{std::uint64_t{77}}, {}},
      {warning::ContentResourceMissing{.object = {}, .category = "Font", .stream_offset = 6}, {},
       N{std::uint64_t{6}}, "Font"},
      {warning::XobjectCycle{.object = 15}, 15, {}, {}},
      {warning::ExtractTableLimit{.page_index = 2, .limit = 100}, {}, N{std::uint64_t{2}}, {}},
      {warning::ExtractStructTreeIgnored{.reason = "coverage", .page_index = 3}, {},
       N{std::uint64_t{3}}, {}},
      {warning::ExtractNeedsOcr{.status = "image", .page_index = 4}, {}, N{std::uint64_t{4}}, {}},
  };
  for (const Case& c : cases) {
    // Labels a failure with the code's text. The two XmpInvalid rows share this label, so there
    // the printed values have to tell which one failed.
    SCOPED_TRACE(c.warning.code_text());
    // Comparing optionals checks presence as well as value: where the row expects no object, a
    // warning that yields 0 fails.
    EXPECT_EQ(warning_object(c.warning), c.object);
    EXPECT_EQ(c.warning.number(), c.number);
    EXPECT_EQ(c.warning.detail(), c.detail);
    // The code is part of the identity, so warnings with the same object and offset but different
    // codes, such as ContentUnbalancedQ and ContentUnbalancedBt, are kept apart.
    EXPECT_EQ(c.warning.identity().code, c.warning.code_text());
  }
}

// Checks the link from a variant's type to its code, which the lookups by number and text don't
// touch.
TEST(WarningTest, VariantsCarryTheirCodesTexts) {
  const Warning w = warning::ObjstmIndexMismatch{.object = 9};
  EXPECT_EQ(w.code(), WarningCode::ObjstmIndexMismatch);
  // Row 10 of kRows expects the same text and the kind input, so the warning's own accessors have
  // to agree with the lookups by code.
  EXPECT_EQ(w.code_text(), "objstm-index-mismatch");
  EXPECT_EQ(w.kind(), FindingKind::Input);
  // No field is given here and the code is still known: it follows from the type, not from what
  // the fields hold.
  EXPECT_EQ(Warning(warning::ExtractColumnOrderUncertain{}).code(),
            WarningCode::ExtractColumnOrderUncertain);
}

}  // namespace
}  // namespace osmirapdf::cos
