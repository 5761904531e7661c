#include "osmirapdf/content/edit/resource_usage.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "osmirapdf/content/lexer.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

// Colour space names an inline image may give that need no resource entry.
constexpr std::array<std::string_view, 8> kInlineDeviceSpaces = {
    "G", "I", "RGB", "CMYK", "Indexed", "DeviceGray", "DeviceRGB", "DeviceCMYK"};

std::optional<syntax::Bytes> resource_space(const Object& value) {
  const syntax::Name* name = value.as_name();
  if (name == nullptr) return std::nullopt;
  for (const std::string_view device : kInlineDeviceSpaces) {
    if (name->bytes() == device) return std::nullopt;
  }
  return name->to_bytes();
}

// The colour space resource an inline image draws in. Its dictionary is read again
// with the content lexer, so that a string or a name holding "ID" cannot cut it short;
// an indexed space names its base as a resource when that is not a device space.
std::optional<syntax::Bytes> inline_image_space(syntax::BytesView stored) {
  ContentLexer lexer(stored, cos::Limits{});
  for (;;) {
    LexItem item = lexer.read_next_op();
    if (std::holds_alternative<lex::End>(item) || std::holds_alternative<lex::Failed>(item)) {
      return std::nullopt;
    }
    const auto* operation = std::get_if<lex::Operation>(&item);
    if (operation == nullptr || !operation->inline_image) continue;
    for (const syntax::DictEntry& entry : operation->inline_image->dict) {
      if (entry.key != "ColorSpace" && entry.key != "CS") continue;
      const syntax::Array* array = entry.value.as_array();
      if (array == nullptr) return resource_space(entry.value);
      if (array->size() < 2) return std::nullopt;
      const syntax::Name* family = array->front().as_name();
      if (family == nullptr || (family->bytes() != "I" && family->bytes() != "Indexed")) {
        return std::nullopt;
      }
      return resource_space((*array)[1]);
    }
    return std::nullopt;
  }
}

struct OperandRule {
  std::string_view op;
  std::string_view category;
  int operand;  // 0 the first, 1 the second, -1 the last
};

constexpr std::array<OperandRule, 10> kRules = {{
    {"CS", "ColorSpace", 0},
    {"cs", "ColorSpace", 0},
    {"SCN", "Pattern", -1},
    {"scn", "Pattern", -1},
    {"Do", "XObject", 0},
    {"Tf", "Font", 0},
    {"gs", "ExtGState", 0},
    {"sh", "Shading", 0},
    {"DP", "Properties", 1},
    {"BDC", "Properties", 1},
}};

}  // namespace

ResourceUsage resource_usage(std::span<const ContentOp> ops) {
  ResourceUsage usage;
  for (const ContentOp& op : ops) {
    if (op.inline_image) {
      if (auto space = inline_image_space(*op.inline_image)) usage.emplace("ColorSpace", std::move(*space));
      continue;
    }
    for (const OperandRule& rule : kRules) {
      if (op.operator_text != rule.op) continue;
      const std::size_t count = op.operands.size();
      const std::size_t needed = rule.operand < 0 ? 1 : static_cast<std::size_t>(rule.operand) + 1;
      if (count < needed) break;
      const Object& operand = rule.operand < 0 ? op.operands.back() : op.operands[static_cast<std::size_t>(rule.operand)];
      if (const syntax::Name* name = operand.as_name()) usage.emplace(syntax::Bytes(rule.category), name->to_bytes());
      break;
    }
  }
  return usage;
}

ResourceUsage object_resource_usage(const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || object->end_op < object->first_op || object->end_op > content.ops.size()) {
    return {};
  }
  return resource_usage(std::span(content.ops).subspan(object->first_op, object->end_op - object->first_op));
}

}  // namespace osmirapdf::content
