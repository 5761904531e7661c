/*
 * Turns engine events and save answers into text of the form Name { field: value }. debug_text
 * starts with an empty string and passes it down a family of put_debug overloads, which append to
 * it. Records go through DebugFields, which writes the braces and commas and calls put_debug again
 * for each field, so nested records, optionals and vectors come out by recursion. The printer is
 * chosen at compile time from the field's type, so the type a value is passed as decides how it
 * looks. sandbox_report stands apart and joins layer names with spaces.
 */
#include "osmirapdf/desktop/process/engine_debug.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {
namespace {

namespace event = protocol::event;
namespace layer = protocol::layer;

// Numbers that print under their type's name.
struct DebugReq {
  // Wrapping the number selects the overload that prints ReqId(4), where a plain integer 4 would
  // print as 4.
  protocol::ReqId value;
};
struct DebugDoc {
  protocol::DocId value;
};

void put_debug(std::string& out, bool value) { out += value ? "true" : "false"; }
void put_debug(std::string& out, float value) { out += syntax::write_float(value); }
void put_debug(std::string& out, DebugReq number) { out += fmt::format("ReqId({})", number.value); }
void put_debug(std::string& out, DebugDoc number) { out += fmt::format("DocId({})", number.value); }

// bool is kept out and goes to its own overload, which prints true or false.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void put_debug(std::string& out, T value) {
  // The plus promotes narrow types to int: a char holding 65 prints as 65, not as A.
  out += fmt::format("{}", +value);
}

// Quoted, with the quote, the backslash and control characters escaped.
void put_debug(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          // Bytes from 0x80 up are copied as they are, so UTF-8 sequences stay whole.
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}
// Text has to arrive as std::string or std::string_view. A bare char pointer would choose the bool
// overload, since that built-in conversion ranks above the one to string_view, and would print as
// true.
void put_debug(std::string& out, const std::string& text) { put_debug(out, std::string_view(text)); }

// Both container templates are declared before either body, so an optional can hold a vector and a
// vector can hold optionals.
template <class T>
void put_debug(std::string& out, const std::optional<T>& value);
template <class T>
void put_debug(std::string& out, const std::vector<T>& values);
// Declared ahead of the templates, which find them by ordinary lookup only.
void put_debug(std::string& out, protocol::ErrorKind kind);
// A new record or enum that is printed as a field or inside a container needs a line in this list
// too. EngineEvent has none because only debug_text prints it, and that comes after its
// definition.
void put_debug(std::string& out, protocol::PixelFormat format);
void put_debug(std::string& out, records::Reversal reversal);
void put_debug(std::string& out, records::SaveMode mode);
void put_debug(std::string& out, records::SaveConstraint constraint);
void put_debug(std::string& out, records::SignatureKind kind);
void put_debug(std::string& out, const protocol::SandboxLayer& sandbox_layer);
void put_debug(std::string& out, const records::PageDimensions& size);
void put_debug(std::string& out, const records::EditedPage& page);
void put_debug(std::string& out, const records::EditReport& report);
void put_debug(std::string& out, const protocol::SourceLocation& location);
void put_debug(std::string& out, const protocol::NativeFrame& frame);
void put_debug(std::string& out, const protocol::PanicSummary& summary);
void put_debug(std::string& out, const records::PlanSignature& signature);
void put_debug(std::string& out, const records::PlanReport& report);
void put_debug(std::string& out, const records::SaveWritten& written);
void put_debug(std::string& out, const records::SaveAnswer& answer);

// A record's name and its named fields; a record without fields is its name alone.
class DebugFields {
 public:
  DebugFields(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  // Copying is barred because each copy would write a closing brace of its own.
  DebugFields(const DebugFields&) = delete;
  DebugFields& operator=(const DebugFields&) = delete;
  // The class is used as a temporary, so the closing brace is written at the end of the statement
  // that lists the fields. A named object would close only at the end of its scope, after whatever
  // was appended in between.
  ~DebugFields() {
    if (any_) out_ += " }";
  }

  // Returns the object itself so that calls chain; the fields appear in the order of the calls.
  template <class T>
  DebugFields& field(std::string_view name, const T& value) {
    // The first field opens the brace and later ones add a comma: req 4 and doc 2 give
    // NeedsPassword { req: ReqId(4), doc: DocId(2) }.
    out_ += any_ ? ", " : " { ";
    any_ = true;
    out_ += name;
    out_ += ": ";
    // A nested record is complete, closing brace included, when this returns, so the next field
    // continues the outer record.
    put_debug(out_, value);
    return *this;
  }

 private:
  // The caller's string, which must outlive this object because the destructor still appends to
  // it.
  std::string& out_;
  bool any_ = false;
};

// A kind with one unnamed field: "Name(value)".
template <class T>
void put_debug_wrapped(std::string& out, std::string_view name, const T& value) {
  out += name;
  out.push_back('(');
  put_debug(out, value);
  out.push_back(')');
}

template <class T>
void put_debug(std::string& out, const std::optional<T>& value) {
  // An optional holding 3 prints as Some(3) and an empty one as None, so an empty text, printed as
  // Some(""), can be told from no text at all.
  if (value) {
    put_debug_wrapped(out, "Some", *value);
  } else {
    out += "None";
  }
}

template <class T>
void put_debug(std::string& out, const std::vector<T>& values) {
  // Values 1, 2 and 3 print as [1, 2, 3] and an empty vector as []. The whole vector is printed,
  // however long it is.
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    put_debug(out, values[i]);
  }
  out.push_back(']');
}

// Uses the enumerator's numeric value as the index into names, so the names must follow the
// enumerators' values from 0 without gaps. Nothing here checks the order: a name in the wrong
// place prints for the wrong enumerator, while a value past the end prints a question mark.
template <class E, std::size_t N>
void put_debug_name(std::string& out, E value, const std::array<std::string_view, N>& names) {
  // A negative value becomes a huge index here, so one comparison covers both ends of the range.
  const auto index = static_cast<std::size_t>(value);
  out += index < N ? names[index] : std::string_view("?");
}

void put_debug(std::string& out, protocol::ErrorKind kind) {
  // Value 0 prints as Io and 14 as Protocol; 15 has no entry and prints as a question mark. A new
  // kind needs its name at the position of its value.
  put_debug_name(out, kind, std::to_array<std::string_view>(
                          {"Io", "Timeout", "WrongPassword", "Invalid", "Limit", "UnknownDocument",
                           "PageOutOfRange", "TooLarge", "Cancelled", "EditRefused", "SaveRefused",
                           "EditDiverged", "RenderUnavailable", "RenderFailed", "Protocol"}));
}
void put_debug(std::string& out, protocol::PixelFormat format) {
  put_debug_name(out, format, std::to_array<std::string_view>({"Rgba8", "Bgra8"}));
}
void put_debug(std::string& out, records::Reversal reversal) {
  put_debug_name(out, reversal, std::to_array<std::string_view>({"Applied", "Partial", "Skipped"}));
}
void put_debug(std::string& out, records::SaveMode mode) {
  put_debug_name(out, mode, std::to_array<std::string_view>({"Incremental", "FullRewrite"}));
}
void put_debug(std::string& out, records::SaveConstraint constraint) {
  put_debug_name(out, constraint,
           std::to_array<std::string_view>({"Free", "AppendOnly", "RequiresRewrite", "Conflict"}));
}
void put_debug(std::string& out, records::SignatureKind kind) {
  put_debug_name(out, kind,
           std::to_array<std::string_view>({"Approval", "Certification", "DocTimeStamp", "UsageRights"}));
}

void put_debug(std::string& out, const protocol::SandboxLayer& sandbox_layer) {
  // The position is the variant's index, so index 2 prints as Seccomp. Landlock is handled
  // separately below, but its entry must stay to keep the later names in place and the count
  // right.
  constexpr auto kNames = std::to_array<std::string_view>(
      {"Off", "NoNewPrivs", "Seccomp", "Landlock", "MemoryLimit", "Seatbelt", "Job", "LowIntegrity",
       "RestrictedToken", "NoChildProcesses", "SignedImagesOnly", "NoDynamicCode", "AppSandbox",
       "NoNewDescriptors"});
  // Catches a layer added to the variant without a name here, but not two names in the wrong
  // order.
  static_assert(kNames.size() == std::variant_size_v<protocol::SandboxLayer>);
  // Landlock is the one layer printed with its data; the early return keeps the lookup below from
  // adding its name a second time.
  if (const auto* landlock = std::get_if<layer::Landlock>(&sandbox_layer)) {
    DebugFields(out, "Landlock").field("abi", landlock->abi).field("full", landlock->full);
    return;
  }
  out += kNames[sandbox_layer.index()];
}

void put_debug(std::string& out, const records::PageDimensions& size) {
  DebugFields(out, "PageDimensions").field("width", size.width).field("height", size.height).field("rotate", size.rotate);
}
void put_debug(std::string& out, const records::EditedPage& page) {
  DebugFields(out, "EditedPage").field("id", page.id).field("size", page.size);
}
void put_debug(std::string& out, const records::EditReport& report) {
  // The labels are texts of their own, not derived from the members: page_order prints as
  // pageOrder here, while PlanReport prints would_invalidate with its underscore. Renaming a
  // member therefore leaves the output as it was.
  DebugFields(out, "EditReport")
      .field("changed", report.changed)
      .field("reversal", report.reversal)
      .field("touched", report.touched)
      .field("pageOrder", report.page_order)
      .field("pages", report.pages)
      .field("createdOutlineItems", report.created_outline_items)
      .field("createdAnnotations", report.created_annotations)
      .field("outlineRepaired", report.outline_repaired)
      .field("sanitised", report.sanitised)
      .field("security", report.security);
}
void put_debug(std::string& out, const protocol::SourceLocation& location) {
  DebugFields(out, "SourceLocation").field("file", location.file).field("line", location.line).field("column", location.column);
}
void put_debug(std::string& out, const protocol::NativeFrame& frame) {
  DebugFields(out, "NativeFrame").field("module", frame.module).field("offset", frame.offset).field("function", frame.function);
}
void put_debug(std::string& out, const protocol::PanicSummary& summary) {
  DebugFields(out, "PanicSummary")
      .field("message", summary.message)
      .field("location", summary.location)
      .field("frames", summary.frames);
}

void put_debug(std::string& out, const records::PlanSignature& signature) {
  DebugFields(out, "PlanSignature").field("kind", signature.kind).field("field", signature.field);
}
void put_debug(std::string& out, const records::PlanReport& report) {
  DebugFields(out, "PlanReport")
      .field("mode", report.mode)
      .field("refusal", report.refusal)
      .field("constraint", report.constraint)
      .field("signatures", report.signatures)
      .field("would_invalidate", report.would_invalidate)
      .field("conformance_warnings", report.conformance_warnings)
      .field("unchanged", report.unchanged);
}
void put_debug(std::string& out, const records::SaveWritten& written) {
  DebugFields(out, "SaveWritten")
      .field("mode", written.mode)
      .field("len", written.len)
      .field("history_cleared", written.history_cleared)
      .field("metadata_not_updated", written.metadata_not_updated);
}
void put_debug(std::string& out, const records::SaveAnswer& answer) {
  // Planned and Written put their report in parentheses after the answer's name, as in
  // Written(SaveWritten { ... }). The other answers print their name alone, and anything they
  // carry is left out. Each alternative needs a lambda here, or std::visit does not compile.
  std::visit(syntax::Overloaded{
                 [&](const records::answer::Planned& planned) { put_debug_wrapped(out, "Planned", planned.report); },
                 [&](const records::answer::Written& written) { put_debug_wrapped(out, "Written", written.written); },
                 [&](const records::answer::Bytes&) { out += "Bytes"; },
                 [&](const records::answer::Adopted&) { out += "Adopted"; },
                 [&](const records::answer::Dropped&) { out += "Dropped"; },
             },
             answer);
}

void put_debug(std::string& out, const protocol::EngineEvent& engine_event) {
  // Each event type has its own lambda, and std::visit does not compile if one is missing. A
  // missing field is not caught that way: one added to an event stays out of the text until its
  // lambda lists it.
  std::visit(
      syntax::Overloaded{
          [&](const event::Ready& e) {
            // Here sandboxed is printed as its bare list of layers, without a record name around
            // it.
            DebugFields(out, "Ready").field("version", e.version).field("pid", e.pid).field("sandboxed", e.sandboxed.layers);
          },
          [&](const event::ReadRange& e) {
            // Request and document numbers are wrapped in each event that prints them, so the two
            // cannot be mixed up in the text; offset and len print without a type name.
            DebugFields(out, "ReadRange")
                .field("req", DebugReq{e.req})
                .field("doc", DebugDoc{e.doc})
                .field("offset", e.offset)
                .field("len", e.len);
          },
          [&](const event::Opened& e) {
            DebugFields(out, "Opened")
                .field("req", DebugReq{e.req})
                .field("doc", DebugDoc{e.doc})
                .field("page_count", e.page_count)
                .field("encrypted", e.encrypted)
                .field("needs_password", e.needs_password)
                .field("repaired", e.repaired);
          },
          [&](const event::NeedsPassword& e) {
            DebugFields(out, "NeedsPassword").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc});
          },
          [&](const event::Unlocked& e) {
            DebugFields(out, "Unlocked")
                .field("req", DebugReq{e.req})
                .field("doc", DebugDoc{e.doc})
                .field("page_count", e.page_count)
                .field("repaired", e.repaired);
          },
          [&](const event::PageInfo& e) {
            DebugFields(out, "PageInfo")
                .field("req", DebugReq{e.req})
                .field("doc", DebugDoc{e.doc})
                .field("sizes", e.sizes)
                .field("ids", e.ids);
          },
          [&](const event::Properties& e) {
            DebugFields(out, "Properties").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc}).field("json", e.json);
          },
          [&](const event::Answer& e) {
            DebugFields(out, "Answer").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc}).field("json", e.json);
          },
          [&](const event::SourceAdded& e) {
            DebugFields(out, "SourceAdded")
                .field("req", DebugReq{e.req})
                .field("doc", DebugDoc{e.doc})
                .field("source_id", e.source_id)
                .field("pages", e.pages);
          },
          [&](const event::BlobAdded& e) {
            DebugFields(out, "BlobAdded").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc}).field("blob", e.blob);
          },
          [&](const event::Edited& e) {
            DebugFields(out, "Edited").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc}).field("report", e.report);
          },
          [&](const event::Saved& e) {
            DebugFields(out, "Saved").field("req", DebugReq{e.req}).field("doc", DebugDoc{e.doc}).field("answer", e.answer);
          },
          [&](const event::Tile& e) {
            DebugFields(out, "Tile").field("req", DebugReq{e.req}).field("w", e.w).field("h", e.h).field("format", e.format);
          },
          [&](const event::Error& e) {
            // An error may belong to no request. The number is wrapped inside the optional, so
            // request 7 prints as Some(ReqId(7)) and an error without a request as None.
            const std::optional<DebugReq> req =
                e.req ? std::optional<DebugReq>(DebugReq{*e.req}) : std::nullopt;
            DebugFields(out, "Error").field("req", req).field("kind", e.kind).field("message", e.message);
          },
          [&](const event::Heartbeat&) { out += "Heartbeat"; },
          [&](const event::Panic& e) { put_debug_wrapped(out, "Panic", e.summary); },
          [&](const event::FontRequest& e) {
            DebugFields(out, "FontRequest").field("req", DebugReq{e.req}).field("font", e.font);
          },
          [&](const event::PrintBand& e) {
            DebugFields(out, "PrintBand")
                .field("req", DebugReq{e.req})
                .field("dpi", e.dpi)
                .field("width", e.width)
                .field("height", e.height)
                .field("y", e.y)
                .field("rows", e.rows)
                .field("bands", e.bands)
                .field("format", e.format);
          },
      },
      engine_event);
}

}  // namespace

std::string debug_text(const protocol::EngineEvent& event) {
  // put_debug only appends, so each call has to start from an empty string.
  std::string out;
  put_debug(out, event);
  return out;
}

std::string debug_text(const records::SaveAnswer& answer) {
  std::string out;
  put_debug(out, answer);
  return out;
}

// Takes the names from protocol::sandbox_layer_name, not from the table put_debug uses, so a
// change to one list does not reach the other. The order of the span is kept, and a layer that
// occurs twice is named twice.
std::string sandbox_report(std::span<const protocol::SandboxLayer> layers) {
  // No layers gives the word none instead of an empty text.
  if (layers.empty()) return "none";
  std::string report;
  for (const auto& sandbox_layer : layers) {
    // The space goes in front of a layer once the report has text, so three names are parted by
    // two spaces with none at either end.
    if (!report.empty()) report.push_back(' ');
    report += protocol::sandbox_layer_name(sandbox_layer);
  }
  return report;
}

}  // namespace osmirapdf::desktop
