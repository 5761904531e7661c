#pragma once

// An operation log of many kinds, for the tests and the benchmark of tagged enums of
// hundreds of variants: every kind its own record type and table (made by the
// X-macro below), the operations held one object each rather than in a std::variant
// of every kind. The includer picks the number of kinds: 300 by default, 30 with
// OSMIRA_SYNTHETIC_KINDS_30 defined.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/json/read.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::json::synthetic {

struct Nested {
  std::string label;
  double weight = 0;
  friend bool operator==(const Nested&, const Nested&) = default;
};
// The order of the two entries matters: in the array form log_text writes ["Layer 5",0.5], with no
// keys to go by.
constexpr auto json_record(Tag<Nested>) {
  return record<Nested>("Nested", {.refuse_unknown = true}, required("label", &Nested::label),
                        required("weight", &Nested::weight));
}

// The five shapes of fields the kinds share: two to six fields of strings, numbers,
// a nested record, a list and patches.
struct Shape0 {
  std::uint32_t page = 0;
  std::string text;
  friend bool operator==(const Shape0&, const Shape0&) = default;
};
struct Shape1 {
  std::uint32_t page = 0;
  double x = 0;
  double y = 0;
  friend bool operator==(const Shape1&, const Shape1&) = default;
};
struct Shape2 {
  std::string name;
  std::uint64_t count = 0;
  Nested nested;
  // log_text writes null here when i is even and a text when it is odd. These kinds come up at i =
  // 1, 6, 11 and so on, so both cases occur.
  syntax::Patch<std::string> note;
  friend bool operator==(const Shape2&, const Shape2&) = default;
};
struct Shape3 {
  std::uint32_t page = 0;
  std::vector<std::uint32_t> pages;
  std::string title;
  syntax::Patch<double> scale;
  bool keep = false;
  friend bool operator==(const Shape3&, const Shape3&) = default;
};
struct Shape4 {
  std::uint32_t page = 0;
  std::string text;
  Nested nested;
  double size = 0;
  syntax::Patch<std::string> note;
  std::optional<std::string> author;
  friend bool operator==(const Shape4&, const Shape4&) = default;
};

// K is the kind's own type, which inherits the fields from its shape. The entries must stand in
// the order of the field calls in log_text, since the array form carries values without keys.
#define OSMIRA_SYNTHETIC_TABLE_0(K) required("page", &K::page), required("text", &K::text)
#define OSMIRA_SYNTHETIC_TABLE_1(K) required("page", &K::page), required("x", &K::x), required("y", &K::y)
#define OSMIRA_SYNTHETIC_TABLE_2(K)                                                              \
  required("name", &K::name), required("count", &K::count), required("nested", &K::nested), \
      defaulted("note", &K::note)
#define OSMIRA_SYNTHETIC_TABLE_3(K)                                                            \
  required("page", &K::page), required("pages", &K::pages), required("title", &K::title), \
      defaulted("scale", &K::scale), defaulted("keep", &K::keep)
#define OSMIRA_SYNTHETIC_TABLE_4(K)                                                                        \
  required("page", &K::page), required("text", &K::text), required("nested", &K::nested),               \
      required("size", &K::size), defaulted("note", &K::note), optional("author", &K::author)

// The shape of a kind is its last digit modulo five.
#define OSMIRA_SYNTHETIC_SHAPE_0 0
#define OSMIRA_SYNTHETIC_SHAPE_1 1
#define OSMIRA_SYNTHETIC_SHAPE_2 2
#define OSMIRA_SYNTHETIC_SHAPE_3 3
#define OSMIRA_SYNTHETIC_SHAPE_4 4
#define OSMIRA_SYNTHETIC_SHAPE_5 0
#define OSMIRA_SYNTHETIC_SHAPE_6 1
#define OSMIRA_SYNTHETIC_SHAPE_7 2
#define OSMIRA_SYNTHETIC_SHAPE_8 3
#define OSMIRA_SYNTHETIC_SHAPE_9 4
// Two steps are needed because an operand of ## is not expanded first. The outer macro turns
// OSMIRA_SYNTHETIC_SHAPE_7 into 2, and the inner one then joins it to make
// OSMIRA_SYNTHETIC_TABLE_2, which takes the (Kind) that follows as its argument.
#define OSMIRA_SYNTHETIC_CAT(a, b) OSMIRA_SYNTHETIC_CAT_(a, b)
#define OSMIRA_SYNTHETIC_CAT_(a, b) a##b

// The digits stay separate tokens so that X can paste them into names and turn them into strings
// with their leading zeros. (X, 0, 2) gives kinds 020 to 029 in rising order, which the name list
// relies on.
#define OSMIRA_SYNTHETIC_UNITS(X, h, t) \
  X(h, t, 0) X(h, t, 1) X(h, t, 2) X(h, t, 3) X(h, t, 4) X(h, t, 5) X(h, t, 6) X(h, t, 7) X(h, t, 8) X(h, t, 9)
#define OSMIRA_SYNTHETIC_TENS(X, h)                                                                        \
  OSMIRA_SYNTHETIC_UNITS(X, h, 0) OSMIRA_SYNTHETIC_UNITS(X, h, 1) OSMIRA_SYNTHETIC_UNITS(X, h, 2)         \
  OSMIRA_SYNTHETIC_UNITS(X, h, 3) OSMIRA_SYNTHETIC_UNITS(X, h, 4) OSMIRA_SYNTHETIC_UNITS(X, h, 5)         \
  OSMIRA_SYNTHETIC_UNITS(X, h, 6) OSMIRA_SYNTHETIC_UNITS(X, h, 7) OSMIRA_SYNTHETIC_UNITS(X, h, 8)         \
  OSMIRA_SYNTHETIC_UNITS(X, h, 9)
#ifdef OSMIRA_SYNTHETIC_KINDS_30
#define OSMIRA_SYNTHETIC_KINDS(X) \
  OSMIRA_SYNTHETIC_UNITS(X, 0, 0) OSMIRA_SYNTHETIC_UNITS(X, 0, 1) OSMIRA_SYNTHETIC_UNITS(X, 0, 2)
// Must equal the number of kinds the list above yields: log_text picks kinds modulo this number,
// and KindAt is defined just for the listed ones.
inline constexpr std::size_t kKinds = 30;
#else
#define OSMIRA_SYNTHETIC_KINDS(X) OSMIRA_SYNTHETIC_TENS(X, 0) OSMIRA_SYNTHETIC_TENS(X, 1) OSMIRA_SYNTHETIC_TENS(X, 2)
inline constexpr std::size_t kKinds = 300;
#endif

// Left undefined on purpose of the lookup: the macro below specializes it for each listed kind,
// and an index outside the list fails to compile.
template <std::size_t I>
struct KindAt;

// Each kind in a namespace of its own, as the records of one subsystem are: a
// lookup of its table then meets only its own.
#define OSMIRA_SYNTHETIC_KIND(h, t, u)                                                                  \
  namespace kind##h##t##u {                                                                             \
  struct Kind : Shape##u##_ {                                                                           \
    using Shape = Shape##u##_;                                                                          \
  };                                                                                                    \
  constexpr auto json_record(Tag<Kind>) {                                                               \
    return record<Kind>("Kind" #h #t #u, {.refuse_unknown = true},                                      \
                        OSMIRA_SYNTHETIC_CAT(OSMIRA_SYNTHETIC_TABLE_, OSMIRA_SYNTHETIC_SHAPE_##u)(Kind)); \
  }                                                                                                     \
  }                                                                                                     \
  template <>                                                                                           \
  struct KindAt<(h) * 100 + (t) * 10 + (u)> {                                                           \
    using type = kind##h##t##u::Kind;                                                                   \
  };

// Shape##u##_ names the kind's shape by its last digit.
using Shape0_ = Shape0;
using Shape1_ = Shape1;
using Shape2_ = Shape2;
using Shape3_ = Shape3;
using Shape4_ = Shape4;
using Shape5_ = Shape0;
using Shape6_ = Shape1;
using Shape7_ = Shape2;
using Shape8_ = Shape3;
using Shape9_ = Shape4;

// For the digits 0, 2, 7 this makes kind027::Kind, derived from Shape7_ and so from Shape2, with
// table 2, the record name "Kind027" and the entry KindAt<27>. It has to follow the ShapeN_
// aliases, which the expansion names as base classes.
OSMIRA_SYNTHETIC_KINDS(OSMIRA_SYNTHETIC_KIND)

using Args = std::variant<Shape0, Shape1, Shape2, Shape3, Shape4>;

// One operation: its kind and its fields.
struct Op {
  // The index in the list of kinds. Kinds 2 and 7 both store a Shape2, so args alone cannot tell
  // them apart and equality needs both members.
  std::uint16_t kind = 0;
  Args args;
  friend bool operator==(const Op&, const Op&) = default;
};

}  // namespace osmirapdf::json::synthetic

namespace osmirapdf::json {
// A specialization cannot be declared inside the nested synthetic namespace, so that namespace is
// closed before this and reopened after it.
template <>
struct Alternatives<synthetic::Op> {
  static constexpr std::size_t size = synthetic::kKinds;
  template <std::size_t I>
  using type = typename synthetic::KindAt<I>::type;
  template <std::size_t I>
  static void set(synthetic::Op& out, type<I>&& kind) {
    out.kind = static_cast<std::uint16_t>(I);
    // The cast moves just the base part, so kinds 2, 7 and 12 all land in the Shape2 alternative.
    // Nothing is lost, as a Kind adds no data to its shape.
    out.args = static_cast<typename type<I>::Shape&&>(kind);
  }
};

}  // namespace osmirapdf::json

namespace osmirapdf::json::synthetic {

// Adjacent literals join, so 0, 2, 7 gives "kind027", and the trailing comma separates the names.
// log_text must build the same spelling.
#define OSMIRA_SYNTHETIC_NAME(h, t, u) "kind" #h #t #u,
constexpr auto json_enum(Tag<Op>) {
  return adjacently_tagged<Op>("Op", "op", "args", {OSMIRA_SYNTHETIC_KINDS(OSMIRA_SYNTHETIC_NAME)},
                               {.array_form = true,
                                .unknown_keys = AdjacentOptions::UnknownKeys::refuse,
                                .tag = AdjacentOptions::TagForm::plain_name});
}

struct Log {
  std::uint32_t v = 0;
  std::vector<Op> ops;
  friend bool operator==(const Log&, const Log&) = default;
};
constexpr auto json_record(Tag<Log>) {
  return record<Log>("OpLog", {.refuse_unknown = true}, required("v", &Log::v), required("ops", &Log::ops));
}

// The text of a log of `count` operations, the kinds in a stride over all of them,
// each operation as {"op": name, "args": {...}} or, in the array form, [name, [...]].
inline std::string log_text(std::size_t count, bool array_form) {
  std::string log = R"({"v":1,"ops":[)";
  // The value goes in as it is, so callers pass finished JSON with quotes included. In the array
  // form the key is dropped, and the order of the calls alone says which field is meant.
  const auto field = [&](std::string_view key, const std::string& value, bool first = false) {
    if (!first) log += ',';
    if (!array_form) {
      log += '"';
      log += key;
      log += "\":";
    }
    log += value;
  };
  for (std::size_t i = 0; i < count; ++i) {
    // 7 shares no factor with 30 or 300, so the first kKinds operations hit each kind once: 0, 7,
    // 14, 21, 28, and with 30 kinds then 5.
    const std::size_t kind = (i * 7) % kKinds;
    const std::string n = std::to_string(i);
    std::string name = std::to_string(kind);
    // Pads to three digits, 7 becoming "kind007". Numbers must stay below 1000, or the unsigned
    // subtraction would wrap.
    name = "kind" + std::string(3 - name.size(), '0') + name;
    if (i > 0) log += ',';
    log += array_form ? "[\"" + name + "\",[" : R"({"op":")" + name + R"(","args":{)";
    const std::string nested = array_form ? R"(["Layer )" + n + R"(",0.5])"
                                          : R"({"label":"Layer )" + n + R"(","weight":0.5})";
    // Agrees with the choice by last digit in the macros because 10 is a multiple of 5: kind 27
    // gives 2, and so does its last digit 7.
    switch (kind % 5) {
      case 0:
        field("page", n, true);
        field("text", R"("Approved for release \u00e9dition )" + n + '"');
        break;
      case 1:
        field("page", n, true);
        field("x", "72.5");
        field("y", "700.25");
        break;
      case 2:
        field("name", R"("Quarterly \"QA\" report )" + n + '"', true);
        field("count", n);
        field("nested", nested);
        field("note", i % 2 == 0 ? "null" : R"("checked")");
        break;
      case 3:
        field("page", n, true);
        // Operation 4, of kind 28, gets [4,41,42].
        field("pages", "[" + n + "," + n + "1," + n + "2]");
        field("title", R"("Chapter )" + n + '"');
        field("scale", "1.25");
        field("keep", "true");
        break;
      default:
        field("page", n, true);
        field("text", R"("Draft stamp )" + n + '"');
        field("nested", nested);
        field("size", "11.5");
        field("note", R"("seen")");
        field("author", R"("Osmira team")");
    }
    log += array_form ? "]]" : "}}";
  }
  // A count of zero gives {"v":1,"ops":[]}.
  return log + "]}";
}

}  // namespace osmirapdf::json::synthetic
