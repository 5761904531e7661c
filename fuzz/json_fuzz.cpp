// Drives the JSON reader over arbitrary bytes: the tree under both key orders, its
// compact text read back, and one record read by the text path and, when the text
// parses, by the value and buffered paths. Besides the sanitizers, it traps when a
// written tree reads back differently, when the text and value paths disagree on
// whether the record reads, or when any two paths that both read it read it
// differently (the buffered path takes more: an index as a tag, {} as unit), when
// the engine's direct reading takes a text the sorted tree reads otherwise, or when
// the text source counts an array's elements other than the tree holds them. The
// same bytes are read as a content-object spec and as a page-mark spec: what reads
// is written back, and the written text must read again into the same spec.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/json/write.hpp"

namespace json_fuzz {

namespace fuzz_records {

using namespace osmirapdf::json;

enum class Mode { fast, slow };
constexpr auto json_enum(Tag<Mode>) { return plain_enum<Mode>({{"fast", Mode::fast}, {"slow", Mode::slow}}); }

struct Pair {
  std::string value;
  std::int32_t weight = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};
constexpr auto json_record(Tag<Pair>) {
  return record<Pair>("Pair", {}, required("value", &Pair::value), defaulted("weight", &Pair::weight));
}

struct Idle : UnitVariant {};
struct Busy {
  std::uint8_t level = 0;
  friend bool operator==(const Busy&, const Busy&) = default;
};
constexpr auto json_record(Tag<Busy>) {
  return record<Busy>("State::Busy", {.variant = true}, required("level", &Busy::level));
}
using State = std::variant<Idle, Busy>;
constexpr auto json_enum(Tag<State>) { return internally_tagged<State>("State", "state", {"idle", "busy"}); }

struct FuzzRecord {
  std::string name;
  std::uint32_t count = 0;
  std::optional<double> ratio;
  std::vector<Pair> items;
  std::optional<Mode> mode;
  State state;
  osmirapdf::syntax::Patch<std::int64_t> patch;
  Value any;
  friend bool operator==(const FuzzRecord&, const FuzzRecord&) = default;
};
constexpr auto json_record(Tag<FuzzRecord>) {
  return record<FuzzRecord>("FuzzRecord", {}, required("name", &FuzzRecord::name),
                            defaulted("count", &FuzzRecord::count), optional("ratio", &FuzzRecord::ratio),
                            defaulted("items", &FuzzRecord::items), optional("mode", &FuzzRecord::mode),
                            defaulted("state", &FuzzRecord::state), defaulted("patch", &FuzzRecord::patch),
                            defaulted("any", &FuzzRecord::any));
}

}  // namespace fuzz_records

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A spec that reads is written, and what is written reads back equal, unless it
// holds a number that is not finite (written as null, refused on reading).
template <auto read, auto write>
void check_spec(std::string_view text) {
  const auto spec = read(text);
  if (!spec) return;
  const std::string written = write(*spec);
  const auto again = read(written);
  if (!again) {
    check(written.find("null") != std::string::npos);
    return;
  }
  check(*again == *spec);
  check(write(*again) == written);
}

}  // namespace

OSMIRA_FUZZ_TARGET(json)(const std::uint8_t* data, std::size_t size) {
  using namespace osmirapdf::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_spec<&osmirapdf::build::read_content_object_spec, &osmirapdf::build::write_content_object_spec>(text);
  check_spec<&osmirapdf::build::read_page_mark_spec, &osmirapdf::build::write_page_mark_spec>(text);

  const auto as_written = parse(text);
  const auto sorted = parse(text, {.key_order = KeyOrder::sorted_last_wins});
  check(as_written.has_value() == sorted.has_value());
  if (!as_written) check(as_written.error() == sorted.error());
  for (const auto* tree : {&as_written, &sorted}) {
    if (!tree->has_value()) continue;
    const auto again = parse(to_json(**tree));
    check(again.has_value() && *again == **tree);
  }

  const auto by_text = read_text<fuzz_records::FuzzRecord>(text);
  if (!as_written) {
    check(!by_text.has_value());
    return 0;
  }
  // The count that sizes a list's reserve, where the text source gives one.
  TextSource counter(text);
  if (const auto kind = counter.peek(); kind && *kind == Kind::array) {
    if (const auto size = counter.array_size()) check(as_written->as_array()->size() == *size);
  }
  // The value path reads the tree as written, repeats included, so the only
  // differences left are the refusal texts.
  const auto by_value = read_value<fuzz_records::FuzzRecord>(*as_written);
  check(by_text.has_value() == by_value.has_value());
  if (by_text) check(*by_text == *by_value);
  const auto by_buffered = read_buffered<fuzz_records::FuzzRecord>(*as_written);
  if (by_buffered && by_value) check(*by_buffered == *by_value);
  // A tree given to the reader is moved from, not copied: the same record again.
  auto owned = *as_written;
  const auto by_moved = read_value<fuzz_records::FuzzRecord>(std::move(owned));
  check(by_moved.has_value() == by_value.has_value());
  if (by_moved) check(*by_moved == *by_value);
  // Whatever is read straight from the text as the sorted tree, the sorted tree reads alike.
  if (const auto direct = read_sorted_text<fuzz_records::FuzzRecord>(text)) {
    check(sorted.has_value());
    const auto by_sorted = read_value<fuzz_records::FuzzRecord>(*sorted);
    check(by_sorted.has_value() && *direct == *by_sorted);
  }
  return 0;
}

}  // namespace json_fuzz
