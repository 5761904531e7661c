/*
 * Gives GoogleTest readable text for protocol events and error kinds, so that a failed assertion
 * shows fields instead of raw bytes. GoogleTest finds a PrintTo by the namespace of its argument's
 * type, which is why the overloads sit in protocol and in protocol::event. Most of the event
 * printers start with head, which leaves the brace open, then add their own fields and close it.
 * Bulky content such as pixels is left out or given as a count.
 */
#include <ostream>
#include <string_view>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/testing/printers.hpp"

namespace osmirapdf::protocol {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// kind added later.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io:
      return "Io";
    case ErrorKind::Timeout:
      return "Timeout";
    case ErrorKind::WrongPassword:
      return "WrongPassword";
    case ErrorKind::Invalid:
      return "Invalid";
    case ErrorKind::Limit:
      return "Limit";
    case ErrorKind::UnknownDocument:
      return "UnknownDocument";
    case ErrorKind::PageOutOfRange:
      return "PageOutOfRange";
    case ErrorKind::TooLarge:
      return "TooLarge";
    case ErrorKind::Cancelled:
      return "Cancelled";
    case ErrorKind::EditRefused:
      return "EditRefused";
    case ErrorKind::SaveRefused:
      return "SaveRefused";
    case ErrorKind::EditDiverged:
      return "EditDiverged";
    case ErrorKind::RenderUnavailable:
      return "RenderUnavailable";
    case ErrorKind::RenderFailed:
      return "RenderFailed";
    case ErrorKind::Protocol:
      return "Protocol";
  }
  // Reached only by a value that matches none of the cases, for example one cast from an integer.
  return "ErrorKind?";
}

std::string_view format_name(PixelFormat format) {
  // Any format other than Rgba8 prints as "Bgra8", so a third format would need its own case here.
  return format == PixelFormat::Rgba8 ? "Rgba8" : "Bgra8";
}

// "Name{req 1, doc 2": the caller adds its fields and the brace.
std::ostream& head(std::ostream& out, std::string_view name, ReqId req, DocId doc) {
  // Returning the stream lets a caller go on with << in the same expression.
  return out << name << "{req " << req << ", doc " << doc;
}

void list(std::ostream& out, const std::vector<std::string>& texts) {
  out << '[';
  // The separator goes before each text but the first: two texts give ["a", "b"] and none give [].
  // Quotes inside a text are not escaped.
  for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? ", " : "") << '"' << texts[i] << '"';
  out << ']';
}

}  // namespace

void PrintTo(ErrorKind kind, std::ostream* out) { *out << kind_name(kind); }

namespace event {

void PrintTo(const Ready& e, std::ostream* out) {
  *out << "Ready{version " << e.version << ", pid " << e.pid << ", layers";
  // Each layer brings its own leading space, so an empty list ends in "layers}".
  for (const auto& layer : e.sandboxed.layers) *out << ' ' << sandbox_layer_name(layer);
  *out << '}';
}

void PrintTo(const ReadRange& e, std::ostream* out) {
  // The length comes before the offset: 512 bytes from offset 1024 read "512 at 1024".
  head(*out, "ReadRange", e.req, e.doc) << ", " << e.len << " at " << e.offset << '}';
}

void PrintTo(const Opened& e, std::ostream* out) {
  head(*out, "Opened", e.req, e.doc)
      << ", pages " << e.page_count << ", encrypted " << e.encrypted << ", needs_password "
      << e.needs_password << ", repaired " << e.repaired << '}';
}

void PrintTo(const NeedsPassword& e, std::ostream* out) {
  head(*out, "NeedsPassword", e.req, e.doc) << '}';
}

void PrintTo(const Unlocked& e, std::ostream* out) {
  head(*out, "Unlocked", e.req, e.doc)
      << ", pages " << e.page_count << ", repaired " << e.repaired << '}';
}

void PrintTo(const PageInfo& e, std::ostream* out) {
  head(*out, "PageInfo", e.req, e.doc) << ", sizes";
  // A page of 612 by 792 with rotation 90 reads "612×792/90".
  for (const auto& size : e.sizes)
    *out << ' ' << size.width << "×" << size.height << '/' << size.rotate;
  *out << ", ids ";
  list(*out, e.ids);
  *out << '}';
}

void PrintTo(const Properties& e, std::ostream* out) {
  // The JSON is written as it stands, without quotes or shortening.
  head(*out, "Properties", e.req, e.doc) << ", " << e.json << '}';
}

void PrintTo(const Answer& e, std::ostream* out) {
  head(*out, "Answer", e.req, e.doc) << ", " << e.json << '}';
}

void PrintTo(const SourceAdded& e, std::ostream* out) {
  head(*out, "SourceAdded", e.req, e.doc) << ", " << e.source_id << ", pages ";
  list(*out, e.pages);
  *out << '}';
}

void PrintTo(const BlobAdded& e, std::ostream* out) {
  head(*out, "BlobAdded", e.req, e.doc) << ", " << e.blob << '}';
}

void PrintTo(const Edited& e, std::ostream* out) {
  const records::EditReport& report = e.report;
  head(*out, "Edited", e.req, e.doc) << ", changed " << report.changed << ", touched ";
  // The touched entries are listed in full, but the pages only as a count, to keep the line short.
  list(*out, report.touched);
  *out << ", " << report.pages.size() << " pages";
  // Security is optional and is left out altogether when unset, so its absence can be told from an
  // empty value.
  if (report.security) *out << ", security " << *report.security;
  *out << '}';
}

void PrintTo(const Saved& e, std::ostream* out) { head(*out, "Saved", e.req, e.doc) << '}'; }

void PrintTo(const Tile& e, std::ostream* out) {
  *out << "Tile{req " << e.req << ", " << e.w << "×" << e.h << ' ' << format_name(e.format) << '}';
}

void PrintTo(const Error& e, std::ostream* out) {
  *out << "Error{req ";
  // This tests whether a request is present, not its number; an error tied to no request prints
  // "req none".
  if (e.req) {
    *out << *e.req;
  } else {
    *out << "none";
  }
  *out << ", " << kind_name(e.kind) << ", \"" << e.message << "\"}";
}

void PrintTo(const Heartbeat&, std::ostream* out) { *out << "Heartbeat{}"; }

void PrintTo(const Panic& e, std::ostream* out) {
  *out << "Panic{\"" << e.summary.message << "\"}";
}

void PrintTo(const FontRequest& e, std::ostream* out) {
  *out << "FontRequest{req " << e.req << ", font " << e.font << '}';
}

void PrintTo(const PrintBand& e, std::ostream* out) {
  *out << "PrintBand{req " << e.req << ", dpi " << e.dpi << ", " << e.width << "×" << e.height
       << ", y " << e.y << ", rows " << e.rows << ", bands " << e.bands << ' '
       << format_name(e.format) << '}';
}

}  // namespace event
}  // namespace osmirapdf::protocol
