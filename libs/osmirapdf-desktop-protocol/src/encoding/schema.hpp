/*
 * Specialises the codec's Schema and enum_count templates, from which encode, decode, min_size and
 * holds_secret work out at compile time how to treat a type. Code that encodes or decodes one of
 * these types must see its specialisation first: without it the type is not a Record, and a
 * non-empty struct stops the build with "no wire form for this type". Encoder and decoder walk the
 * same list, so reordering one changes the bytes while both still agree with each other; only a
 * peer built with another order misreads them.
 */
#pragma once

// The wire schemas of every record of the protocol: its fields in wire order. The
// structs in the public headers declare their fields in the same order; the round
// trip tests fill every field, so a field left out here shows up there.

#include <tuple>

#include "encoding/codec.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/save.hpp"

// The arguments are expressions on the parameter r, such as r.req. As r is auto&, the one function
// gives const references when encoding and writable ones when decoding. std::tie takes only
// lvalues, so a temporary wrapper such as binary(...) has to go through the second macro.
#define OSMIRA_WIRE_RECORD(Type, ...)                                       \
  template <>                                                               \
  struct Schema<Type> {                                                     \
    static constexpr auto fields(auto& r) { return std::tie(__VA_ARGS__); } \
  }
// A record whose fields are given as a tuple (wire_fields).
#define OSMIRA_WIRE_RECORD_OF(Type, fields_tuple)                   \
  template <>                                                       \
  struct Schema<Type> {                                             \
    static constexpr auto fields(auto& r) { return fields_tuple; } \
  }

namespace osmirapdf::protocol::codec {

// decode refuses an index equal to or above the count: with 15, indexes 0 to 14 are read and 15
// gives unknown_variant. encode does not compare with the count, so an enumerator added without
// raising it here would be written and then refused by the reader.
template <>
inline constexpr std::uint32_t enum_count<ErrorKind> = 15;
template <>
inline constexpr std::uint32_t enum_count<PixelFormat> = 2;
template <>
inline constexpr std::uint32_t enum_count<Rotation> = 4;
template <>
inline constexpr std::uint32_t enum_count<TilePriority> = 2;
template <>
inline constexpr std::uint32_t enum_count<MergeOutline> = 3;
template <>
inline constexpr std::uint32_t enum_count<MergeFields> = 2;
template <>
inline constexpr std::uint32_t enum_count<records::Reversal> = 3;
template <>
inline constexpr std::uint32_t enum_count<records::SaveMode> = 2;
template <>
inline constexpr std::uint32_t enum_count<records::SaveConstraint> = 4;
template <>
inline constexpr std::uint32_t enum_count<records::SignatureKind> = 4;

// Each enumerator checked here must have the index one below its count, as 14 is for 15. Inserting
// one before it breaks the build; one appended after it does not, so the count must be raised by
// hand.
static_assert(static_cast<int>(ErrorKind::Protocol) == 14);
static_assert(static_cast<int>(Rotation::ThreeQuarters) == 3);
static_assert(static_cast<int>(MergeOutline::None) == 2);
static_assert(static_cast<int>(records::SignatureKind::UsageRights) == 3);
static_assert(static_cast<int>(records::SaveConstraint::Conflict) == 3);
// A variant's wire index is the position of the alternative, so moving Dropped would change the
// bytes. With no fields to list, it is written as its index alone, the single byte 4.
static_assert(variant_index<records::SaveAnswer, records::answer::Dropped>() == 4);

// Saving.
OSMIRA_WIRE_RECORD(records::SaveRequest, r.rewrite, r.invalidate_signatures, r.metadata_date,
                   r.instance_id);
OSMIRA_WIRE_RECORD(records::PlanSignature, r.kind, r.field);
OSMIRA_WIRE_RECORD(records::PlanReport, r.mode, r.refusal, r.constraint, r.signatures,
                   r.would_invalidate, r.conformance_warnings, r.unchanged);
OSMIRA_WIRE_RECORD(records::SaveWritten, r.mode, r.len, r.history_cleared, r.metadata_not_updated);
// A nested record adds no length or tag: the bytes of Planned are exactly those of its report.
OSMIRA_WIRE_RECORD(records::answer::Planned, r.report);
OSMIRA_WIRE_RECORD(records::answer::Written, r.written);

// Records nested in requests.
OSMIRA_WIRE_RECORD(HelloLimits, r.max_nesting_depth, r.max_decoded_stream_bytes, r.decode_budget,
                   r.max_filters, r.max_reference_depth, r.max_page_tree_depth, r.max_tree_depth,
                   r.max_token_bytes, r.max_xref_sections, r.max_object_number, r.max_warnings,
                   r.field_11, r.field_12, r.field_13, r.max_read_window, r.field_15,
                   r.max_render_pixels, r.max_render_side, r.max_input_bytes);
OSMIRA_WIRE_RECORD(query::WouldViolate, r.log);
// PageBoxes, PageText and PageLinks each list just an index, so their own bytes cannot tell them
// apart; that takes the variant index encode writes in front of the alternative.
OSMIRA_WIRE_RECORD(query::PageBoxes, r.index);
OSMIRA_WIRE_RECORD(query::NamedDestination, r.name);
OSMIRA_WIRE_RECORD(query::PageText, r.index);
OSMIRA_WIRE_RECORD(query::AttachmentChecksum, r.id);
OSMIRA_WIRE_RECORD(query::PageLinks, r.index);
OSMIRA_WIRE_RECORD(edit::Apply, r.log);
OSMIRA_WIRE_RECORD(edit::PreviewSanitise, r.categories);
OSMIRA_WIRE_RECORD(edit::AuthenticateOwner, r.password);
OSMIRA_WIRE_RECORD(MergeFile, r.doc, r.password, r.name);
OSMIRA_WIRE_RECORD(save_job::Plan, r.request);
OSMIRA_WIRE_RECORD(save_job::Write, r.request);
OSMIRA_WIRE_RECORD(save_job::Merge, r.title, r.files, r.outline, r.fields);
OSMIRA_WIRE_RECORD(save_job::WriteWithLog, r.log, r.options);
OSMIRA_WIRE_RECORD(save_job::Part, r.pages);
OSMIRA_WIRE_RECORD(save_job::ExportAttachment, r.id);
OSMIRA_WIRE_RECORD(save_job::Fetch, r.offset, r.len);
// The PKCS#12 file is binary, not text.
OSMIRA_WIRE_RECORD_OF(save_job::WriteSigned, wire_fields(r.request, binary(r.pkcs12), r.password));
// In r.r the first r is the macro's parameter and the second the record's field.
OSMIRA_WIRE_RECORD(Rgba, r.r, r.g, r.b, r.a);
OSMIRA_WIRE_RECORD(appearance::HighContrast, r.ink, r.paper);
OSMIRA_WIRE_RECORD(FontFace, r.id, r.family, r.style, r.weight, r.italic, r.charsets);

// Requests.
OSMIRA_WIRE_RECORD(request::Hello, r.version, r.limits);
OSMIRA_WIRE_RECORD(request::Open, r.req, r.doc, r.size);
OSMIRA_WIRE_RECORD(request::Unlock, r.req, r.doc, r.password);
// Only these two fields are encoded; the bytes of the range are no part of the record.
OSMIRA_WIRE_RECORD(request::RangeData, r.req, r.offset);
OSMIRA_WIRE_RECORD(request::RangeFailed, r.req, r.kind, r.message);
OSMIRA_WIRE_RECORD(request::DescribePages, r.req, r.doc);
OSMIRA_WIRE_RECORD(request::DescribeDocument, r.req, r.doc);
OSMIRA_WIRE_RECORD(request::Query, r.req, r.doc, r.query);
OSMIRA_WIRE_RECORD(request::AddSource, r.req, r.doc, r.source, r.password);
OSMIRA_WIRE_RECORD(request::AddBlob, r.req, r.doc);
OSMIRA_WIRE_RECORD(request::RenderTile, r.req, r.doc, r.page, r.scale, r.rotation, r.appearance,
                   r.x, r.y, r.w, r.h, r.format, r.priority);
OSMIRA_WIRE_RECORD(request::Edit, r.req, r.doc, r.request);
// Storage is chosen by type, not by value: if one alternative reachable through job can hold a
// secret, every Save is encoded into wiping storage, whichever job it carries.
OSMIRA_WIRE_RECORD(request::Save, r.req, r.doc, r.job);
OSMIRA_WIRE_RECORD(request::Cancel, r.target);
OSMIRA_WIRE_RECORD(request::Close, r.doc);
OSMIRA_WIRE_RECORD(request::Fonts, r.faces);
OSMIRA_WIRE_RECORD(request::FontData, r.req);
OSMIRA_WIRE_RECORD(request::FontFailed, r.req, r.message);
OSMIRA_WIRE_RECORD(request::RenderBand, r.req, r.doc, r.page, r.dpi, r.band, r.format);

// Records nested in events.
OSMIRA_WIRE_RECORD(layer::Landlock, r.abi, r.full);
OSMIRA_WIRE_RECORD(SandboxLevel, r.layers);
OSMIRA_WIRE_RECORD(records::PageDimensions, r.width, r.height, r.rotate);
OSMIRA_WIRE_RECORD(records::EditedPage, r.id, r.size);
// Fields are decoded from left to right up to the first failure, which can leave the struct partly
// filled; decode_message then returns the error in place of the record.
OSMIRA_WIRE_RECORD(records::EditReport, r.changed, r.reversal, r.touched, r.page_order, r.pages,
                   r.created_outline_items, r.created_annotations, r.outline_repaired,
                   r.sanitised, r.security, r.warnings, r.outline_items_left_out);
OSMIRA_WIRE_RECORD(SourceLocation, r.file, r.line, r.column);
OSMIRA_WIRE_RECORD(NativeFrame, r.module, r.offset, r.function);
OSMIRA_WIRE_RECORD(PanicSummary, r.message, r.location, r.frames);

// Events.
OSMIRA_WIRE_RECORD(event::Ready, r.version, r.pid, r.sandboxed);
OSMIRA_WIRE_RECORD(event::ReadRange, r.req, r.doc, r.offset, r.len);
OSMIRA_WIRE_RECORD(event::Opened, r.req, r.doc, r.page_count, r.encrypted, r.needs_password,
                   r.repaired);
OSMIRA_WIRE_RECORD(event::NeedsPassword, r.req, r.doc);
OSMIRA_WIRE_RECORD(event::Unlocked, r.req, r.doc, r.page_count, r.repaired);
OSMIRA_WIRE_RECORD(event::PageInfo, r.req, r.doc, r.sizes, r.ids);
OSMIRA_WIRE_RECORD(event::Properties, r.req, r.doc, r.json);
OSMIRA_WIRE_RECORD(event::Answer, r.req, r.doc, r.json);
OSMIRA_WIRE_RECORD(event::SourceAdded, r.req, r.doc, r.source_id, r.pages);
OSMIRA_WIRE_RECORD(event::BlobAdded, r.req, r.doc, r.blob);
OSMIRA_WIRE_RECORD(event::Edited, r.req, r.doc, r.report);
OSMIRA_WIRE_RECORD(event::Saved, r.req, r.doc, r.answer);
// Describes the tile only; its pixels are not among the encoded fields.
OSMIRA_WIRE_RECORD(event::Tile, r.req, r.w, r.h, r.format);
OSMIRA_WIRE_RECORD(event::Error, r.req, r.kind, r.message);
OSMIRA_WIRE_RECORD(event::Panic, r.summary);
OSMIRA_WIRE_RECORD(event::FontRequest, r.req, r.font);
OSMIRA_WIRE_RECORD(event::PrintBand, r.req, r.dpi, r.width, r.height, r.y, r.rows, r.bands,
                   r.format);

}  // namespace osmirapdf::protocol::codec

#undef OSMIRA_WIRE_RECORD
