#include "osmirapdf/cos/warning.hpp"

#include <array>
#include <tuple>

namespace osmirapdf::cos {

namespace {

struct CodeEntry {
  std::string_view text;
  FindingKind kind;
  std::string_view message;
  std::string_view hint;
};

// "Osmira PDF" in these texts is the product's name.
constexpr std::array<CodeEntry, warning_code_count> kCodes{{
    {"missing-header", FindingKind::Input,
     "no %PDF-x.y header in the first 1,024 bytes; parsing went ahead",
     "nothing to do if the document reads correctly; open in strict mode to refuse such files"},
    {"xref-repaired", FindingKind::Input,
     "the stored cross-reference data was unusable and was rebuilt by scanning",
     "check the result; save with a full rewrite, since an incremental update refuses a repaired base"},
    {"xrefstm-ignored", FindingKind::Input,
     "a hybrid file's /XRefStm could not be read and was ignored",
     "nothing to do; the classic xref table is used instead"},
    {"stream-length-recovered", FindingKind::Input,
     "a stream's /Length was wrong, so its end was found by scanning for endstream",
     "nothing to do; a full rewrite writes the correct length"},
    {"dictionary-key-skipped", FindingKind::Input,
     "a dictionary had something other than a name where a key belongs, and it was skipped",
     "nothing to do if the document reads correctly; open in strict mode to refuse such files"},
    {"stale-generation", FindingKind::Input,
     "a reference's generation did not match its xref entry, so it resolved to null",
     "nothing to do; the reference is treated as missing"},
    {"page-tree-node-skipped", FindingKind::Input,
     "a page-tree node was missing, malformed or too deep, and was skipped",
     "check the page count: pages under the skipped node are missing"},
    {"page-count-mismatch", FindingKind::Input,
     "the page tree's /Count differs from the number of pages walked",
     "nothing to do; Osmira PDF uses the walked page count"},
    {"flate-truncated", FindingKind::Input,
     "Flate data was truncated or had a bad checksum; the partial output was kept",
     "check the affected content: the end of the stream may be missing"},
    {"filter-characters-skipped", FindingKind::Input,
     "ASCIIHex or ASCII85 data held characters outside the filter's alphabet; they were skipped",
     "check the affected content: the stream is damaged, and what decoded may differ from what was written"},
    {"objstm-index-mismatch", FindingKind::Input,
     "an object stream's index was stale and the object was found by searching",
     "nothing to do; a full rewrite writes a correct index"},
    {"object-number-out-of-range", FindingKind::Limit,
     "an xref entry above max_object_number was dropped",
     "raise max_object_number in Limits only if you trust the input"},
    {"aes-padding-invalid", FindingKind::Security,
     "AES-encrypted data had a bad length or padding and was kept as stored",
     "treat the affected strings and streams as suspect: they may have been tampered with"},
    {"perms-mismatch", FindingKind::Security,
     "an R5/R6 document's /Perms does not match its /P and /EncryptMetadata",
     "treat the document's permissions as untrusted"},
    {"warnings-truncated", FindingKind::Limit,
     "more than max_warnings warnings were raised and the rest were dropped",
     "raise max_warnings in Limits if you need the full list"},
    {"invalid-box", FindingKind::Input,
     "a page boundary box is not four numbers and reads as absent",
     "nothing to do; the page uses the next box in the fallback chain"},
    {"invalid-rotate", FindingKind::Input,
     "a page's /Rotate is not a multiple of 90 and reads as 0",
     "set the page rotation explicitly if 0 is wrong"},
    {"name-tree-node-skipped", FindingKind::Input,
     "a name- or number-tree node was malformed, repeated or too deep, and was skipped",
     "check the tree's entries: those under the skipped node are missing"},
    {"outline-cycle", FindingKind::Input,
     "an outline item was reached twice; that branch of the walk stopped",
     "nothing to do; the outline is read without the loop"},
    {"outline-item-skipped", FindingKind::Input,
     "an outline item was missing, not a dictionary or too deep, and was skipped with its subtree",
     "check the outline: the skipped item and its children are missing"},
    {"invalid-date", FindingKind::Input,
     "an Info date is not a valid PDF date; the raw string is kept",
     "read the raw value from the Info view if you need it"},
    {"xmp-invalid", FindingKind::Input,
     "the XMP metadata packet is not readable XMP and reads as absent",
     "nothing to do; a metadata edit asks before replacing it"},
    {"annot-name-duplicate", FindingKind::Input,
     "two annotations on one page have the same name (/NM), which should be unique on its page",
     "nothing to do; both are kept, and annotations are told apart by their own IDs"},
    {"xmp-repaired", FindingKind::Input,
     "the XMP metadata packet had damage other readers read past, and was read the same way",
     "nothing to do; a metadata edit writes the declarations the packet left out"},
    {"invalid-page-label", FindingKind::Input,
     "a /PageLabels entry is malformed; the malformed part is dropped",
     "nothing to do; affected pages fall back to decimal labels"},
    {"invalid-entry", FindingKind::Input,
     "an entry a view reads is unreadable or of the wrong type and reads as absent",
     "nothing to do; the view uses the entry's default"},
    {"content-unknown-operator", FindingKind::Input,
     "an operator the spec does not define was skipped outside a BX/EX section",
     "nothing to do; check the page's rendering if the operator mattered"},
    {"content-bad-operands", FindingKind::Input,
     "an operator had too few operands or operands of the wrong type, or extra ones",
     "nothing to do; the operator was skipped or used its last operands"},
    {"content-unbalanced-q", FindingKind::Input,
     "a Q without a matching q was ignored, or saved graphics states were left open",
     "nothing to do; the graphics state was restored as the spec intends"},
    {"content-unbalanced-bt", FindingKind::Input,
     "a text object was opened twice, closed outside one, or left open",
     "nothing to do; text operators outside a text object were handled tolerantly"},
    {"content-unbalanced-marked", FindingKind::Input,
     "an EMC without a matching BMC or BDC was ignored, or marked content was left open",
     "check tagged-content results: marked-content sequences were closed for you"},
    {"content-syntax", FindingKind::Input,
     "content-stream bytes that are not a token were skipped",
     "check the page's content: the bytes around the reported offset were skipped"},
    {"content-resource-missing", FindingKind::Input,
     "an operator named a resource that is missing, of the wrong type or unreadable",
     "check the page's resources: the operator ran without the resource or was skipped"},
    {"inline-image-unterminated", FindingKind::Input,
     "no EI ends an inline image; the rest of the content was skipped",
     "check the page's content: everything after the inline image is missing"},
    {"xobject-cycle", FindingKind::Input,
     "a Form XObject draws itself, directly or through other forms",
     "nothing to do; the inner Do was skipped"},
    {"content-path-unpainted", FindingKind::Input,
     "a content stream ended with a path no painting operator ended",
     "nothing to do; the unpainted path was dropped as the spec intends"},
    {"font-invalid", FindingKind::Input,
     "a font dictionary has a missing or malformed entry, so its text was decoded with defaults",
     "nothing to do; extracted text or positions for that font may be off"},
    {"cmap-invalid", FindingKind::Input,
     "a font's CMap or ToUnicode CMap is malformed or names a predefined CMap Osmira PDF has no table for",
     "nothing to do; the bad entries were skipped and the rest of the CMap is used"},
    {"unmapped-glyph", FindingKind::Input,
     "a font shows glyphs that nothing maps to text",
     "nothing to do; those glyphs extract as U+FFFD (the file needs a ToUnicode CMap)"},
    {"extract-limit-blocks", FindingKind::Limit,
     "a page had more runs of text than the extraction block limit; the runs past it were left out",
     "raise ExtractLimits::max_blocks_per_page if the page really has that many blocks"},
    {"extract-reading-order-ambiguous", FindingKind::Unsupported,
     "a page mixes horizontal and vertical writing, so the order of its blocks is a guess",
     "nothing to do; check the order of that page's blocks, or ask for content order"},
    {"extract-table-ambiguous", FindingKind::Unsupported,
     "a table's rules marked out merged cells that aren't rectangles, so its cells were kept unmerged",
     "nothing to do; check that table's cells, whose text may be split across neighbours"},
    {"extract-table-limit", FindingKind::Limit,
     "a page's ruling lines would make a table bigger than the extraction's cell limit; those lines gave no table",
     "raise ExtractLimits::max_table_cells if the page really has a table that big"},
    {"extract-struct-tree-ignored", FindingKind::Input,
     "a tagged page's structure tree covered too little of its text, or its order jumped back across columns too often, so the layout gave the reading order",
     "nothing to do; ReadingOrder::Tagged uses the tree anyway"},
    {"extract-untagged-content", FindingKind::Input,
     "a page read in structure-tree order has visible text that is neither in the tree nor an artifact; it follows the tree's blocks, in layout order",
     "nothing to do; tag that text in the file to give it a place in the reading order"},
    {"extract-needs-ocr", FindingKind::Unsupported,
     "a page has no usable text layer: it is an image (with or without an invisible OCR layer), outlined glyphs, or glyphs without Unicode, so its extracted text is empty or unreliable",
     "run OCR or a vision model on this page; the page's textLayer in the JSON says which case it is"},
    {"extract-column-order-uncertain", FindingKind::Unsupported,
     "the layout rules had to guess how a page's columns are read, so its blocks may be in the wrong order; the blocks concerned have a lower confidence",
     "check the page, or send it to a layout model; the warning's reason says which guess was made"},
    {"pdfa-one-author", FindingKind::Usage,
     "the file claims PDF/A-1, which allows one author, and its metadata lists more",
     "keep one author (join the names into one), or save knowing the file no longer meets PDF/A-1"},
    {"pdfua-title-missing", FindingKind::Usage,
     "the file claims PDF/UA-1, which requires a title in its metadata, and it has none",
     "give the document a title before saving, or save knowing the file no longer meets PDF/UA-1"},
    {"pdfa-info-mismatch", FindingKind::Input,
     "the file claims PDF/A, which requires the Info dictionary and the XMP packet to agree, and they differ",
     "edit the metadata with setMetadata, which writes both, or remove the Info entries that differ"},
    {"duplicate-tags-incomplete", FindingKind::Usage,
     "a duplicated page's content is partly untagged, which breaks the PDF/UA claim of the document's metadata",
     "retag the copy, or duplicate pages whose tagged elements lie on the page alone"},
    {"imported-tags-dropped", FindingKind::Usage,
     "pages copied in from another document came without their tags, which breaks the PDF/UA claim of the document's metadata",
     "tag the copied pages in a tagging tool, or copy pages from a document without tags"},
    {"imported-pdfa-unchecked", FindingKind::Usage,
     "pages copied in from a document that doesn't claim the same PDF/A level may break the PDF/A claim of the document's metadata",
     "check the saved file with a PDF/A validator such as veraPDF, or copy pages from a document that claims the same level"},
    {"imported-pdfua-unchecked", FindingKind::Usage,
     "pages copied in from a document that doesn't claim PDF/UA-1 may break the PDF/UA claim of the document's metadata",
     "check the saved file's tags, alternate text and reading order with a PDF/UA checker such as veraPDF, or copy pages from a document that claims PDF/UA-1"},
    {"annot-without-contents", FindingKind::Usage,
     "a new or changed annotation has no description, which breaks the document's PDF/UA claim",
     "give the annotation a description: the text it marks, or what the mark means"},
    {"annot-not-tagged", FindingKind::Usage,
     "a new annotation isn't in the structure tree, which breaks the document's PDF/UA claim",
     "tag the document first, or add the annotation to a copy that doesn't claim PDF/UA"},
    {"field-label-missing", FindingKind::Usage,
     "a new form field has no label for screen readers, which breaks the document's PDF/UA claim",
     "give the field a tooltip: the name a screen reader says"},
    {"pdfa-annot-flags", FindingKind::Usage,
     "an annotation doesn't print or is hidden, which breaks the document's PDF/A claim",
     "keep the annotation's Print flag and clear Hidden, Invisible, NoView and ToggleNoView"},
    {"pdfa-transparency", FindingKind::Usage,
     "an annotation, or an object added to a page, is translucent or blends, or is an image with an alpha channel, which PDF/A-1 forbids",
     "make the mark or object opaque, use an image without transparency, or use an underline instead of a highlight"},
    {"pdfa-font-not-embedded", FindingKind::Usage,
     "the file claims PDF/A, and an edited annotation or page uses a font that isn't embedded, such as a text box in a standard 14 font",
     "give a text box a font by its bytes (add them with addBlob), which Osmira PDF embeds as a subset; before flattening, embed the font in the annotation's appearance with the app that made it, or flatten a copy"},
    {"flatten-untagged", FindingKind::Usage,
     "the file claims PDF/UA-1, and flattening took comments or form fields out of the structure tree: their text is no longer read out",
     "save knowing the file no longer meets PDF/UA-1, or keep the comments and fields as they are and flatten a copy"},
    {"figure-without-alt", FindingKind::Usage,
     "the file claims PDF/UA, and an edit replaced a figure's image: the figure's alternative text described the old image and was removed",
     "undo the image replacement, or add alternative text with an accessibility tool and open the file again; or save without the PDF/UA claim (removeConformanceClaims)"},
    {"content-tags-broken", FindingKind::Input,
     "the file claims PDF/UA, and edited pages draw content their tags don't cover, often because the file's tags were already incomplete",
     "undo the edit, or save without the PDF/UA claim (removeConformanceClaims) and tag the page again with an accessibility tool"},
    {"pdfa-attachment-forbidden", FindingKind::Usage,
     "the file claims PDF/A-1 or PDF/A-2, which allow no attached files but PDF/A ones, and the edits attached a file",
     "attach the file to a copy saved without the PDF/A claim, or save knowing the file may no longer meet its PDF/A level"},
    {"pdfa-attachment-incomplete", FindingKind::Usage,
     "the file claims PDF/A-3, and an attached file lacks an association with the document, a page or an annotation, a modification date or a MIME type",
     "attach the file to the document, a page or an annotation, with its modification date and MIME type"},
    {"pdfa-color-space", FindingKind::Usage,
     "the file claims PDF/A, and something the edits added paints in a device colour space its output intent doesn't allow, such as a CMYK photo in a file with an RGB intent",
     "convert the image to the output intent's colour space (RGB for an RGB intent, CMYK for a CMYK intent), or give it an ICC profile, before you add it; or save without the PDF/A claim (removeConformanceClaims)"},
    {"pdfa-optional-content", FindingKind::Usage,
     "the file claims PDF/A-1, and a watermark or background the edits added is in an optional content group, which PDF/A-1 forbids",
     "add the mark without hideable, or save without the PDF/A claim (removeConformanceClaims)"},
    {"field-formatting-removed", FindingKind::Usage,
     "a sanitise removed form fields' format and keystroke scripts with the rest of the active content, so their values no longer format as typed",
     "tell the person; fill those fields with values already formatted, or keep the active content"},
    {"xfa-only-content-removed", FindingKind::Usage,
     "a sanitise removed an XFA form that had no AcroForm fields to fall back on, so the form no longer shows as it did",
     "keep the active content to keep the form, or convert the form before sanitising"},
    {"conformance-claim-removed", FindingKind::Usage,
     "a sanitise removed the XMP metadata and with it the file's PDF/A or PDF/UA claim",
     "keep the metadata if the file must keep its claim, or say the file no longer claims conformance"},
    {"redaction-marks-kept", FindingKind::Usage,
     "a sanitise kept redaction marks that were never applied, so the text under them is still in the file",
     "apply the redactions first, then sanitise"},
    {"hidden-content-kept", FindingKind::Unsupported,
     "a sanitise left hidden content in place: this build edits no page content, so it couldn't remove layers that are off, content outside the page or hidden text",
     "sanitise again in a build that edits page content, and check the file with the osmirapdf reveal command"},
    {"tounicode-conflict", FindingKind::Usage,
     "one glyph was used for two different texts; ToUnicode keeps the first",
     "mark the second occurrence with /ActualText so extraction gets its text"},
    {"whole-font-rebuilt", FindingKind::Usage,
     "a font that forbids subsetting was rebuilt with every glyph kept",
     "check that the font's licence allows this, or use a static TrueType or CFF version"},
    {"flow-keep-broken", FindingKind::Usage,
     "blocks kept together are taller than a page, so the flow split them",
     "split the keep group or drop keep-with-next on a heading chain, or use a taller page"},
    {"markdown-html-ignored", FindingKind::Unsupported,
     "the Markdown holds raw HTML, which the PDF leaves out",
     "write the content in Markdown instead of HTML, or remove the HTML"},
    {"markdown-image-missing", FindingKind::Usage,
     "the Markdown names an image that wasn't supplied, so the PDF leaves it out",
     "pass the image's bytes with MarkdownBuildOptions::with_image under the path the Markdown uses"},
    {"interchange-skipped", FindingKind::Unsupported,
     "the import leaves out a comment or field it can't make: a sound, a link, a form field's value, a comment for a page the document doesn't have, or a reply to a missing comment",
     "nothing to do: the rest of the file is imported; form data is imported with the form tools"},
    {"interchange-document-mismatch", FindingKind::Input,
     "the exchange file was made for another PDF (its /ID or file name differs), so its comments may land in the wrong places",
     "check that the file belongs to this document before importing it"},
    {"covered-text", FindingKind::Security,
     "a page draws text and then paints a shape, an image or an annotation over it, so the text is hidden but still in the file",
     "remove the text itself with a tool that deletes what a redaction covers, then save a full rewrite"},
    {"redaction-not-applied", FindingKind::Security,
     "a page has redaction marks that were never applied, so the text under them is still in the file",
     "apply the redactions in a tool that removes what they cover, then save a full rewrite"},
    {"text-in-earlier-revision", FindingKind::Security,
     "an earlier revision of the file holds text that the latest revision no longer has",
     "save the file as a full rewrite, which keeps only the latest revision"},
    {"rich-text-simplified", FindingKind::Usage,
     "an edit changed a text box whose rich text had styles Osmira PDF doesn't keep, such as a size or colour per word, so the box now has one size and colour",
     "check how the box looks; bold and italic are kept, and the box's own font, size, colour and alignment apply to all of its text"},
    {"flatten-no-appearance", FindingKind::Unsupported,
     "flattening left some annotations in place: they have no appearance, and Osmira PDF can't draw one for their kind",
     "nothing to do if they should stay; otherwise give them an appearance in the app that made them, or delete them"},
    {"attachment-still-held", FindingKind::Usage,
     "a deleted attachment stays in the document because a file attachment annotation still holds it",
     "delete the annotation too to take the file out of the document"},
    {"xfa-removed", FindingKind::Unsupported,
     "flattening removed the form's XFA part, so apps that read XFA forms show the fields that are left as a plain PDF form",
     "nothing to do: the flattened answers are on the page, and the fields left stay fillable as a plain PDF form; anything only the XFA part did is gone"},
    {"field-name-still-used", FindingKind::Usage,
     "a deleted or renamed form field's name, or a split field's object, is still used: a button's or a signed field's lock list names it, or a calculation reads it; or a list names a group the renamed field left",
     "change the list or the calculation that still names the field or the group"},
    {"field-script-replaced", FindingKind::Usage,
     "a field's format, validation or calculation script that isn't one of Acrobat's helper calls was replaced by the helper call written",
     "nothing to do if the helper call is what you meant; undo the change to keep the script"},
    {"summary-page-not-drawn", FindingKind::Unsupported,
     "a comment summary lists a page's comments without drawing the page, because the page uses a font the file doesn't embed, which PDF/UA-1 forbids, has content Osmira PDF can't read to its end, or belongs to a protected file whose open password forbids copying",
     "nothing to do if the list is enough; to see the page beside its comments, embed its fonts first, for example by printing the document to PDF again, or give a protected file's permissions password, then make the summary again"},
}};

constexpr std::array<std::string_view, finding_kind_count> kKindNames{
    "input", "io", "unsupported", "limit", "security", "usage", "state", "cancelled", "internal"};

const CodeEntry& entry(WarningCode code) {
  const auto n = static_cast<std::size_t>(code);
  return kCodes[n < kCodes.size() ? n : static_cast<std::size_t>(WarningCode::InvalidEntry)];
}

}  // namespace

std::string_view finding_kind_name(FindingKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kKindNames.size() ? kKindNames[n] : kKindNames.back();
}

std::string_view warning_code_text(WarningCode code) { return entry(code).text; }
std::string_view warning_message(WarningCode code) { return entry(code).message; }
std::string_view warning_hint(WarningCode code) { return entry(code).hint; }
FindingKind warning_kind(WarningCode code) { return entry(code).kind; }

std::optional<std::string_view> warning_code_name(std::uint32_t number) {
  if (number >= warning_code_count) return std::nullopt;
  return warning_code_text(static_cast<WarningCode>(number));
}

std::optional<std::string_view> warning_code_hint(std::uint32_t number) {
  if (number >= warning_code_count) return std::nullopt;
  return warning_hint(static_cast<WarningCode>(number));
}

std::optional<WarningCode> find_warning_code(std::string_view text) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i].text == text) return static_cast<WarningCode>(i);
  }
  return std::nullopt;
}

WarningCode warning_code_for_text(std::string_view text) {
  return find_warning_code(text).value_or(WarningCode::InvalidEntry);
}

namespace {

static_assert(std::variant_size_v<warning::Payload> == reader_finding_count);

template <std::size_t... I>
constexpr bool indices_match_codes(std::index_sequence<I...>) {
  return ((static_cast<std::size_t>(std::variant_alternative_t<I, warning::Payload>::code) == I) &&
          ...);
}
static_assert(indices_match_codes(std::make_index_sequence<reader_finding_count>{}),
              "each payload alternative must sit at its code's number");

template <class T>
std::optional<std::uint32_t> object_of(const T& p) {
  if constexpr (requires { p.object; }) {
    return p.object;
  } else {
    return std::nullopt;
  }
}

// The number that takes part in a warning's identity, per variant.
template <class T>
std::optional<WarningNumber> number_of(const T& p) {
  using namespace warning;
  if constexpr (std::is_same_v<T, XrefstmIgnored>) {
    return WarningNumber{p.offset};
  } else if constexpr (std::is_same_v<T, InvalidBox> || std::is_same_v<T, InvalidRotate>) {
    return WarningNumber{p.page_index};
  } else if constexpr (std::is_same_v<T, XmpInvalid>) {
    if (p.offset) return WarningNumber{*p.offset};
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, InvalidPageLabel>) {
    return WarningNumber{p.start};
  } else if constexpr (requires { p.stream_offset; }) {
    return WarningNumber{p.stream_offset};
  } else if constexpr (requires { p.page_index; }) {
    // The extraction findings.
    return WarningNumber{p.page_index};
  } else {
    return std::nullopt;
  }
}

// The detail text that takes part in a warning's identity, per variant. The
// extraction findings' reason and status do not.
template <class T>
std::optional<std::string_view> detail_of(const T& p) {
  using namespace warning;
  if constexpr (std::is_same_v<T, InvalidBox> || std::is_same_v<T, InvalidDate> ||
                std::is_same_v<T, InvalidEntry>) {
    return p.key;
  } else if constexpr (std::is_same_v<T, XmpInvalid> || std::is_same_v<T, XmpRepaired>) {
    return p.reason;
  } else if constexpr (std::is_same_v<T, ContentResourceMissing>) {
    return p.category;
  } else {
    return std::nullopt;
  }
}

}  // namespace

bool operator<(const WarningIdentity& a, const WarningIdentity& b) {
  return std::tie(a.code, a.object, a.number, a.detail) <
         std::tie(b.code, b.object, b.number, b.detail);
}

std::optional<std::uint32_t> Warning::object() const {
  return std::visit([](const auto& p) { return object_of(p); }, payload_);
}

std::optional<WarningNumber> Warning::number() const {
  return std::visit([](const auto& p) { return number_of(p); }, payload_);
}

std::optional<std::string_view> Warning::detail() const {
  return std::visit([](const auto& p) { return detail_of(p); }, payload_);
}

WarningIdentity Warning::identity() const {
  return WarningIdentity{code_text(), object(), number(), detail()};
}

}  // namespace osmirapdf::cos
