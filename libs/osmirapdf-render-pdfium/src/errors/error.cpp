/*
 * Turns a RendererError into the public error code and into a readable message. The code comes
 * from a switch over the kind and the text from a visit of the payload, so a new kind of error
 * needs a branch in both.
 */
#include "osmirapdf/render/error.hpp"

#include <string>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::render {

ErrorCode render_error_code(const RendererError& error) {
  switch (error.kind()) {
    case RendererError::Kind::TooLarge: return ErrorCode::RenderTooLarge;
    // A bad request and a buffer of the wrong size are both the caller's mistake and share one
    // code; the message still tells them apart.
    case RendererError::Kind::Invalid:
    case RendererError::Kind::BufferSize: return ErrorCode::InvalidArgument;
    case RendererError::Kind::PageOutOfRange: return ErrorCode::PageIndexOutOfRange;
    case RendererError::Kind::PasswordRequired: return ErrorCode::PasswordRequired;
    case RendererError::Kind::WrongPassword: return ErrorCode::WrongPassword;
    case RendererError::Kind::DataPending: return ErrorCode::DataPending;
    case RendererError::Kind::Source: return ErrorCode::Source;
    case RendererError::Kind::Backend: return ErrorCode::RenderFailed;
    case RendererError::Kind::Unavailable: return ErrorCode::RenderBackendUnavailable;
    case RendererError::Kind::Cancelled: return ErrorCode::Cancelled;
  }
  // Reached by a value outside the cases above. With no default label in the switch, a compiler
  // can warn about a kind left out.
  return ErrorCode::RenderFailed;
}

std::string RendererError::message() const {
  using std::to_string;
  // The visitors must all return the same type, which is why the fixed texts are wrapped in
  // std::string; a bare literal would be a const char* and the visit would not compile.
  return std::visit(
      syntax::Overloaded{
          [](const TooLarge& e) {
            return to_string(e.width) + " × " + to_string(e.height) + " exceeds the limit of " +
                   to_string(e.limit) + " " + e.what;
          },
          [](const Invalid& e) { return e.message; },
          [](const BufferSize& e) {
            return "the buffer holds " + to_string(e.given) + " bytes where " +
                   to_string(e.expected) + " are needed";
          },
          [](const PageOutOfRange& e) {
            return "page " + to_string(e.page) + " is not below the page count " +
                   to_string(e.page_count);
          },
          [](const PasswordRequired&) { return std::string("the document needs a password"); },
          [](const WrongPassword&) { return std::string("the password is wrong"); },
          [](const DataPending& e) {
            // Each range is added as length, then offset: 1024 bytes at 0 and 512 at 4096 read
            // "bytes not delivered yet: 1024 at 0 512 at 4096". With no ranges the text ends at
            // the colon.
            std::string text = "bytes not delivered yet:";
            for (const cos::ByteRange& range : e.ranges) {
              text += " " + to_string(range.length) + " at " + to_string(range.offset);
            }
            return text;
          },
          [](const Source& e) { return "the byte source failed: " + e.failure.message; },
          [](const Backend& e) {
            // The operation is worded to follow "failed to", as in "render" or "show annotation".
            // The number depends on who reports: the tile renderer gives the page index,
            // rasterise_page gives 0.
            return e.backend + " failed to " + e.operation + " (" + to_string(e.number) + ")";
          },
          [](const Unavailable& e) { return e.backend + " is not available"; },
          [](const Cancelled&) { return std::string("cancelled"); },
      },
      payload_);
}

}  // namespace osmirapdf::render
