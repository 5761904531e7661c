#pragma once

// What the engine does with the session's documents, behind a header that names the
// document only by declaration, so the jobs, which speak the protocol, need not pull
// in the whole session.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf {
class Document;
}  // namespace osmirapdf

namespace osmirapdf::engine::session {

struct OpenedFile {
  std::shared_ptr<Document> document;
  std::uint32_t page_count = 0;  // saturated at 32 bits
  bool encrypted = false;
  // Something was recorded while reading or counting the pages.
  bool repaired = false;
};

// The open failed with this engine code, by its kebab-case name.
struct FailedCode {
  std::string code;
};

using OpenedOrFailed = std::variant<OpenedFile, FailedCode>;

// Opens the file with the engine's services and counts its pages.
[[nodiscard]] OpenedOrFailed open_file(std::shared_ptr<const cos::ByteSource> source,
                                       const cos::Limits& limits,
                                       const syntax::SecretBytes* password);

struct PageRow {
  double width = 0;   // points, rotation applied
  double height = 0;
  std::uint32_t rotation = 0;  // degrees
  std::string id;  // the page's element id in its text form
};

// One row per page in order, or the failure's code name.
[[nodiscard]] std::expected<std::vector<PageRow>, std::string> page_rows(const Document& document);

}  // namespace osmirapdf::engine::session
