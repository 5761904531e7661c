#pragma once

// The document-information object of the properties answer, written as compact JSON
// with its keys in a fixed order; an absent value leaves its key out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/records/permissions.hpp"

namespace osmirapdf::engine {

struct DocumentEncryption {
  std::uint8_t revision = 0;
  std::uint16_t key_bits = 0;
  std::string cipher;
  // Only the eight flags are written.
  std::optional<records::PermissionSummary> permissions;
};

struct DocumentFont {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  bool embedded = false;
  bool subset = false;
};

struct DocumentContents {
  bool javascript = false;
  std::uint32_t attachments = 0;
  bool forms = false;
};

struct DocumentInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> created;
  std::optional<std::string> modified;
  std::optional<std::string> xmp;
  std::optional<std::string> version;
  std::uint32_t page_count = 0;
  std::uint64_t file_size = 0;
  bool linearized = false;
  bool tagged = false;
  std::optional<DocumentEncryption> encryption;
  std::vector<DocumentFont> fonts;
  std::uint32_t signatures = 0;
  DocumentContents contains;
};

// Appends the object to `buffer`.
void write_document_info(const DocumentInfo& info, std::string& buffer);

}  // namespace osmirapdf::engine
