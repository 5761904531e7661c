/*
 * Appends a document's properties to a buffer as one JSON object. Members writes the opening brace
 * when it is made and the closing one when it is destroyed, so the nesting of scopes is the
 * nesting of the JSON. Nested objects and the font list write into the same string, so an inner
 * one must end before the outer one gets its next key.
 */
#include "osmirapdf/engine/queries/document_info.hpp"

#include <charconv>
#include <string_view>

#include "osmirapdf/json/escape.hpp"

namespace osmirapdf::engine {

namespace {

// The members of one object: the first opens it without a comma. Strings go through
// the one escaper byte for byte, as the document gave them.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  // A copy would write a second closing brace.
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() { out_ += '}'; }

  // Returns the buffer just after the colon, and the caller must append exactly one value there.
  // The name isn't escaped, so it has to be plain text.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void string(std::string_view name, std::string_view value) { quoted(key(name), value); }
  // An absent value leaves out the key as well; an empty string is still written as "".
  void text(std::string_view name, const std::optional<std::string>& value) {
    if (value) string(name, *value);
  }
  void number(std::string_view name, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always
    // fits.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    key(name).append(digits, end);
  }
  void flag(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }

  static void quoted(std::string& out, std::string_view value) {
    out += '"';
    json::write_json_string(out, value);
    out += '"';
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_encryption(const DocumentEncryption& encryption, std::string& out) {
  Members members(out);
  members.number("revision", encryption.revision);
  members.number("keyBits", encryption.key_bits);
  members.string("cipher", encryption.cipher);
  // Without known permissions the key is left out, rather than written with every flag false.
  if (const auto& allowed = encryption.permissions) {
    Members permissions(members.key("permissions"));
    // Each entry pairs a JSON name with a pointer to the member that holds the flag.
    for (const auto& [name, granted] : records::kPermissionFlags)
      permissions.flag(name, (*allowed).*granted);
  }
}

}  // namespace

void write_document_info(const DocumentInfo& info, std::string& buffer) {
  Members members(buffer);
  members.text("title", info.title);
  members.text("author", info.author);
  members.text("subject", info.subject);
  members.text("keywords", info.keywords);
  members.text("creator", info.creator);
  members.text("producer", info.producer);
  members.text("created", info.created);
  members.text("modified", info.modified);
  members.text("xmp", info.xmp);
  members.text("version", info.version);
  members.number("pageCount", info.page_count);
  members.number("fileSize", info.file_size);
  members.flag("linearized", info.linearized);
  members.flag("tagged", info.tagged);
  if (info.encryption) write_encryption(*info.encryption, members.key("encryption"));
  // Another name for the buffer itself: until the closing bracket, nothing may go through
  // `members`.
  std::string& fonts = members.key("fonts");
  fonts += '[';
  for (std::size_t i = 0; i < info.fonts.size(); ++i) {
    if (i > 0) fonts += ',';
    // Destroyed at the end of each pass, so its brace comes before the next comma: two fonts give
    // [{...},{...}].
    Members font(fonts);
    font.text("name", info.fonts[i].name);
    font.text("kind", info.fonts[i].kind);
    font.flag("embedded", info.fonts[i].embedded);
    font.flag("subset", info.fonts[i].subset);
  }
  fonts += ']';
  members.number("signatures", info.signatures);
  {
    Members contains(members.key("contains"));
    contains.flag("javascript", info.contains.javascript);
    contains.number("attachments", info.contains.attachments);
    contains.flag("forms", info.contains.forms);
  }
}

}  // namespace osmirapdf::engine
