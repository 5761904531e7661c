#pragma once

// What the engine does with the session's documents, behind a header that names the
// document only by declaration, so the jobs, which speak the protocol, need not pull
// in the whole session.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/syntax/bytes.hpp"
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

// The open failed with this engine code.
struct FailedCode {
  ErrorCode code = ErrorCode::Source;
};

using OpenedOrFailed = std::variant<OpenedFile, FailedCode>;

// Opens the file with the engine's services and counts its pages; `on_opened` runs once
// the file has opened, before its pages are counted.
[[nodiscard]] OpenedOrFailed open_file(std::shared_ptr<const cos::ByteSource> source,
                                       const cos::Limits& limits,
                                       const syntax::SecretBytes* password,
                                       const std::function<void()>& on_opened = {});

struct PageRow {
  double width = 0;   // points, rotation applied
  double height = 0;
  std::uint32_t rotation = 0;  // degrees
  std::string id;  // the page's element id in its text form
};

// One row per page in order, or the failure's code.
[[nodiscard]] std::expected<std::vector<PageRow>, ErrorCode> page_rows(const Document& document);

// The SHA-256 digest of bytes: the id of a blob and of a source.
[[nodiscard]] std::array<std::uint8_t, 32> digest_of(syntax::BytesView bytes);

// A digest in lower-case hexadecimal, as the protocol and the operation logs name it.
[[nodiscard]] std::string digest_text(const std::array<std::uint8_t, 32>& digest);

// Makes the file's bytes a source of `target` and gives the element ids of its pages,
// or the failure's code (see register_source for when a known source is kept).
[[nodiscard]] std::expected<std::vector<std::string>, ErrorCode> add_source_file(
    Document& target, syntax::Bytes bytes, const std::optional<syntax::SecretBytes>& password);

}  // namespace osmirapdf::engine::session
