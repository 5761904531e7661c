// The arguments of a signing, its lock and a signature field's seed values, read on
// both paths (an operation in object form and one in array form): equal records, or
// the same refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/tree_source.hpp"
#include "osmirapdf/ops/dispatch/reads.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// The JSON quotes are part of the constant, so it is pasted as a complete value with nothing added
// around it.
constexpr std::string_view kDate = R"("D:20240301120000Z")";
constexpr std::string_view kTarget = R"({"kind":"field","field":"f7.0"})";

// Here params is the whole JSON value, braces or brackets included, so a row can give it in object
// form, in array form or with a wrong type.
std::string sign_with(std::string_view params) {
  return R"({"target":)" + std::string(kTarget) + R"(,"params":)" + std::string(params) + "}";
}
// The counterpart of sign_with: the target varies while the parameters hold just the claimed time,
// so a refusal can only concern the target.
std::string sign_aimed_at(std::string_view target) {
  return R"({"target":)" + std::string(target) + R"(,"params":{"claimedTime":)" + std::string(kDate) + "}}";
}

// A refusal both paths give alike.
struct SignRow {
  std::string args;
  // An empty string means both paths accept the arguments.
  std::string refusal;
};
// expect_both_paths takes one expected refusal per path, and the same text is passed for both.
// Rows where the paths word a refusal differently call it directly instead.
void expect_sign_rows(const std::vector<SignRow>& rows) {
  for (const SignRow& row : rows) expect_both_paths("sign", {{row.args, row.refusal, row.refusal}});
}

// The same moment as kDate, with zone 0 for its Z and the minute and second left at their
// defaults. Designated initializers must follow the order in which the members are declared, so
// zone stays first.
syntax::PdfDate claimed_date() { return {.zone = 0, .year = 2024, .month = 3, .day = 1, .hour = 12}; }

TEST(SignRecordsTest, TargetsOfEitherKind) {
  const std::string new_field = "struct variant SignTarget::NewField";
  // In array form the kind comes first and is not counted in the length: ["field"] has length 0
  // and ["newField","p1.0"] has length 1. An unknown key is reported ahead of missing ones, as the
  // newField row with a field key also lacks page and rect. The rectangle has two wordings of its
  // own, one for too few elements and one for too many.
  expect_sign_rows({
      {sign_aimed_at(kTarget), ""},
      {sign_aimed_at(R"(["field","f7.0"])"), ""},
      {sign_aimed_at(R"({"kind":"newField","page":"p1.0","rect":{"x0":10,"y0":20,"x1":0,"y1":5},"name":"Sig"})"), ""},
      {sign_aimed_at(R"(["newField","p1.0",[10,20,0,5],"Sig"])"), ""},
      {sign_aimed_at(R"({"kind":"field","field":"f7.0","page":"p1.0"})"), "unknown field `page`, expected `field`"},
      {sign_aimed_at(R"({"field":"f7.0"})"), "missing field `kind`"},
      {sign_aimed_at("[]"), "missing field `kind`"},
      {sign_aimed_at(R"({"kind":"Field","field":"f7.0"})"), "unknown variant `Field`, expected `field` or `newField`"},
      {sign_aimed_at(R"("field")"), R"(invalid type: string "field", expected internally tagged enum SignTarget)"},
      {sign_aimed_at(R"({"kind":"field"})"), "missing field `field`"},
      {sign_aimed_at(R"(["field"])"), "invalid length 0, expected struct variant SignTarget::Field with 1 element"},
      {sign_aimed_at(R"({"kind":"newField","page":"f7.0","rect":[0,0,1,1],"name":"Sig"})"),
       "expected a Page ID, found a Field ID"},
      {sign_aimed_at(R"({"kind":"newField","page":"p1.0","name":"Sig"})"), "missing field `rect`"},
      {sign_aimed_at(R"({"kind":"newField","name":"Sig","field":"f7.0"})"),
       "unknown field `field`, expected one of `page`, `rect`, `name`"},
      {sign_aimed_at(R"(["newField","p1.0"])"), "invalid length 1, expected " + new_field + " with 3 elements"},
      {sign_aimed_at(R"(["newField","p1.0",[1,2,3],"Sig"])"), "invalid length 3, expected struct Wire with 4 elements"},
      {sign_aimed_at(R"(["newField","p1.0",[1,2,3,4,5],"Sig"])"), "invalid length 5, expected 4 elements in sequence"},
      {sign_aimed_at(R"(["newField","p1.0",{"x0":1,"x1":2,"y1":3},"Sig"])"), "missing field `y0`"},
      {sign_aimed_at(R"(["newField","p1.0",[1,2,"3",4],"Sig"])"), R"(invalid type: string "3", expected f64)"},
      {R"({"target":)" + std::string(kTarget) + "}", "missing field `params`"},
      {"{}", "missing field `target`"},
      {R"([["field","f7.0"]])", "invalid length 1, expected struct Sign with 2 elements"},
      {"null", "invalid type: null, expected struct Sign"},
  });

  // Both forms give the same normalised corners.
  const Sign read = read_args<OpKind::Sign>(sign_aimed_at(R"(["newField","p1.0",[10,20,0,5],"Sig"])"));
  // get_if gives null when the variant holds the other kind of target, so the pointer is checked
  // before use. It points into read, which must stay alive.
  const auto* made = std::get_if<sign_target::NewField>(&read.target);
  ASSERT_NE(made, nullptr);
  // The corners arrive as x 10 to 0 and y 20 to 5 and come out sorted, the smaller x and y first:
  // 0, 5, 10, 20.
  EXPECT_EQ(made->rect, (WireRect{0, 5, 10, 20}));
  EXPECT_EQ(made->name, "Sig");
  // Whole records are compared, and the object form puts name before rect, so the order of keys
  // must not matter.
  EXPECT_EQ(read_args<OpKind::Sign>(sign_aimed_at(R"({"kind":"newField","page":"p1.0","name":"Sig",)"
                                                R"("rect":{"x0":10,"y0":20,"x1":0,"y1":5}})")),
            read);

  // The signature checks read the target and the certification from the record.
  auto log = parse_op_log(testing::array_form_log("sign", sign_aimed_at(R"(["field","f7.0"])")));
  ASSERT_TRUE(log);
  // The id f7.0 stands for object 7, generation 0, and the list has that one entry because the
  // target is an existing field.
  EXPECT_EQ(fields_named(*log->ops.at(0)), std::vector<ElementId>{ElementId::of_object(IdKind::Field, {7, 0})});
  // With certify left out the signing is an approval; the next test has the opposite case.
  EXPECT_FALSE(certifies(*log->ops.at(0)));
}

TEST(SignRecordsTest, ParamsDefaultsNullsAndWidths) {
  const std::string date = std::string(kDate);
  // The expectation shared by the rows for arrays that are too short, one element for each
  // parameter.
  const std::string ten = "struct SignParams with 10 elements";
  // Both [] and ["bb"] are refused with length 6, since the claimed time sits at index 6 and is
  // the first element without a default. Whatever follows it may be left out, as the accepted
  // seven-element row shows. Null is fine for level, reserve, certify and lock, but not for
  // subfilter or digest, which have a default value and no empty state. 4294967296 is one more
  // than a u32 can hold.
  expect_sign_rows({
      {sign_with(R"({"claimedTime":)" + date + "}"), ""},
      {sign_with(R"([null,"cadesDetached","sha256",null,null,null,)" + date + "]"), ""},
      {sign_with(R"({"level":"bb","subfilter":{"pkcs7Detached":null},"digest":"sha384","reason":"ok",)"
                   R"("location":"here","contact":"me","claimedTime":)" +
                   date + R"(,"reserve":0,"certify":"formFill","lock":{"action":"all"}})"),
       ""},
      {sign_with("{}"), "missing field `claimedTime`"},
      {sign_with("[]"), "invalid length 6, expected " + ten},
      {sign_with(R"(["bb"])"), "invalid length 6, expected " + ten},
      {sign_with(R"({"claimedTime":null})"), "invalid type: null, expected a string"},
      {sign_with(R"({"claimedTime":"yesterday"})"), "not a PDF date"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"subfilter":null})"), "invalid type: null, expected string or map"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"digest":null})"), "invalid type: null, expected string or map"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"certify":null,"level":null,"lock":null,"reserve":null})"), ""},
      {sign_with(R"({"claimedTime":)" + date + R"(,"reserve":2000000})"), ""},
      {sign_with(R"({"claimedTime":)" + date + R"(,"reserve":-1})"), "invalid value: integer `-1`, expected u32"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"reserve":1.5})"),
       "invalid type: floating point `1.5`, expected u32"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"reserve":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"level":"BB"})"), "unknown variant `BB`, expected `bb` or `none`"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"digest":"md5"})"),
       "unknown variant `md5`, expected one of `sha256`, `sha384`, `sha512`"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"certify":{}})"),
       "invalid value: map, expected map with a single key"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"certify":5})"), "invalid type: integer `5`, expected string or map"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"reason":5})"), "invalid type: integer `5`, expected a string"},
      {sign_with(R"({"claimedTime":)" + date + R"(,"zeta":1,"alpha":2})"),
       "unknown field `alpha`, expected one of `level`, `subfilter`, `digest`, `reason`, `location`, `contact`, "
       "`claimedTime`, `reserve`, `certify`, `lock`"},
  });
  // Eleven elements are one too many. The two paths notice this at different points and word it
  // differently, so each gets its own expected text.
  expect_both_paths("sign", {{sign_with(R"(["bb","cadesDetached","sha256","a","b","c",)" + date + R"(,0,"annotate",null,1])"),
                              "invalid length 11, expected 10 elements in sequence",
                              "invalid length 11, expected fewer elements in array"}});

  // Only the claimed time given: every default.
  const SignParams only_time = read_args<OpKind::Sign>(sign_with(R"({"claimedTime":)" + date + "}")).params;
  // Comparing with a record where only the time is set ties the reader's defaults to those of the
  // struct; the two lines below then pin what the sub-filter and digest defaults are.
  EXPECT_EQ(only_time, (SignParams{.claimed_time = claimed_date()}));
  EXPECT_EQ(only_time.subfilter, SubFilter::CadesDetached);
  EXPECT_EQ(only_time.digest, DigestAlgorithm::Sha256);
  // A null level and an absent one are alike; "none" is a level of its own.
  EXPECT_EQ(read_args<OpKind::Sign>(sign_with(R"({"level":null,"claimedTime":)" + date + "}")).params, only_time);
  // "none" says outright that no PAdES level is wanted, while null leaves the choice open. They
  // must stay apart, because applying a signing with the default sub-filter refuses "none" but
  // accepts an absent level.
  EXPECT_EQ(read_args<OpKind::Sign>(sign_with(R"({"level":"none","claimedTime":)" + date + "}")).params.level,
            SignLevel::None);
  // A key written twice counts with its later value.
  EXPECT_EQ(read_args<OpKind::Sign>(sign_with(R"({"digest":"sha256","digest":"sha512","claimedTime":)" + date + "}"))
                .params.digest,
            DigestAlgorithm::Sha512);
  // Reading only checks that the number fits a u32 and keeps it unchanged. The 1 MiB limit is
  // enforced later, when the operation is applied.
  EXPECT_EQ(read_args<OpKind::Sign>(sign_with(R"({"claimedTime":)" + date + R"(,"reserve":2000000})")).params.reserve,
            2000000u);
  // The lock is written in array form inside parameters in object form, so the two forms can be
  // mixed from one level to the next.
  const SignParams full = read_args<OpKind::Sign>(
                              sign_with(R"({"claimedTime":)" + date + R"(,"certify":"annotate","lock":["exclude",["a.b"],2]})"))
                              .params;
  EXPECT_EQ(full.certify, CertifyPermission::Annotate);
  // The array's elements are the action, the fields and the permission, in that order.
  EXPECT_EQ(full.lock, (LockSpec{LockAction::Exclude, {"a.b"}, 2}));

  auto log = parse_op_log(testing::object_form_log("sign", sign_with(R"({"claimedTime":)" + date + R"(,"certify":"noChanges"})")));
  ASSERT_TRUE(log);
  // Even noChanges, the strictest level, counts as certifying; what matters is that certify is
  // given.
  EXPECT_TRUE(certifies(*log->ops.at(0)));
}

TEST(SignRecordsTest, LockAndSeedValues) {
  const std::string date = std::string(kDate);
  // The lock is pasted in as a whole JSON value, so rows can also try an array or a plain true.
  const auto locked_by = [&](std::string_view lock) {
    return sign_with(R"({"claimedTime":)" + date + R"(,"lock":)" + std::string(lock) + "}");
  };
  const std::string lock_keys = "expected one of `action`, `fields`, `permission`";
  // Only shape and width are checked here: permissions 0 and 4 pass because they fit a u8, and 256
  // does not. The action is read as a plain string, so {"all":null} is refused although subfilter
  // accepts that map form. Of two unknown keys the one first in the alphabet is named, so alpha is
  // reported although zeta is written first.
  expect_sign_rows({
      {locked_by(R"({"action":"include"})"), ""},
      {locked_by(R"(["exclude",["a","","a"],2])"), ""},
      {locked_by(R"({"action":"Include"})"), "unknown lock action `Include`, expected one of all, include, exclude"},
      {locked_by(R"({"action":{"all":null}})"), "invalid type: map, expected a string"},
      {locked_by(R"({"action":null})"), "invalid type: null, expected a string"},
      {locked_by(R"({"action":"all","fields":null})"), "invalid type: null, expected a sequence"},
      {locked_by(R"({"action":"all","permission":4})"), ""},
      {locked_by(R"({"action":"all","permission":0})"), ""},
      {locked_by(R"({"action":"all","permission":256})"), "invalid value: integer `256`, expected u8"},
      {locked_by(R"({"fields":[]})"), "missing field `action`"},
      {locked_by("[]"), "invalid length 0, expected struct LockSpec with 3 elements"},
      {locked_by(R"({"action":"all","zeta":1,"alpha":2})"), "unknown field `alpha`, " + lock_keys},
      {locked_by("true"), "invalid type: boolean `true`, expected struct LockSpec"},
  });
  // As with the parameters, one element too many is worded differently on each path.
  expect_both_paths("sign", {{locked_by(R"(["all",[],null,1])"), "invalid length 4, expected 3 elements in sequence",
                              "invalid length 4, expected fewer elements in array"}});
  // An absent permission stays unset and does not become 0, which is a value a lock could carry.
  EXPECT_EQ(read_args<OpKind::Sign>(locked_by(R"({"action":"include"})")).params.lock,
            (LockSpec{LockAction::Include, {}, std::nullopt}));
  // Order, repeats and the empty name all survive reading; nothing is sorted or merged.
  EXPECT_EQ(read_args<OpKind::Sign>(locked_by(R"(["exclude",["a","","a"],2])")).params.lock,
            (LockSpec{LockAction::Exclude, {"a", "", "a"}, 2}));

  // A seed value stands in the field records; here read as the layer reads it, on
  // both tree paths.
  struct SeedRow {
    std::string text;
    std::string refusal;
    // Left empty in rows that expect a refusal, where there is no value to compare.
    std::optional<SeedValue> read;
    // The default copies refusal, which works because members are initialised in the order they
    // are declared; this one has to stay below it.
    std::string value_refusal = refusal;  // where the value path says it otherwise
  };
  // Unlike a lock, a seed value has no required part, so {} and [] both read as the default. In
  // array form the order is filter, sub-filters, reasons, mdp, required. Null clears filter and
  // mdp, but a list must be a sequence. Repeats in required are kept, as the filter, filter row
  // shows.
  const std::vector<SeedRow> seeds = {
      {"{}", "", SeedValue{}},
      {"[]", "", SeedValue{}},
      {R"({"required":["filter","filter"]})", "",
       SeedValue{.required = {model::SeedEntry::Filter, model::SeedEntry::Filter}}},
      {R"({"required":["reasons","filter","reasons"]})", "",
       SeedValue{.required = {model::SeedEntry::Reasons, model::SeedEntry::Filter, model::SeedEntry::Reasons}}},
      {R"(["adbe",["a"],["why"],2,["subFilter"]])", "",
       SeedValue{"adbe", {"a"}, {"why"}, 2, {model::SeedEntry::SubFilter}}},
      {R"({"filter":null,"mdp":null})", "", SeedValue{}},
      {R"({"required":["filter","subFilters"]})", "unknown seed entry `subFilters`, expected one of filter, subFilter, reasons",
       std::nullopt},
      // Every element is looked at as a string before any name.
      {R"({"required":["bogus",1]})", "invalid type: integer `1`, expected a string", std::nullopt},
      {R"({"required":null})", "invalid type: null, expected a sequence", std::nullopt},
      {R"({"subFilters":null})", "invalid type: null, expected a sequence", std::nullopt},
      {R"({"mdp":256})", "invalid value: integer `256`, expected u8", std::nullopt},
      {R"({"alpha":2})",
       "unknown field `alpha`, expected one of `filter`, `subFilters`, `reasons`, `mdp`, `required`", std::nullopt},
      {"[null,[],[],null,[],1]", "invalid length 6, expected 5 elements in sequence", std::nullopt,
       "invalid length 6, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct SeedValue", std::nullopt},
  };
  for (const SeedRow& row : seeds) {
    SCOPED_TRACE(row.text);
    // The text is parsed once and both sources read the same tree, so a difference between the
    // passes comes from the reading.
    auto parsed = json::parse(row.text);
    ASSERT_TRUE(parsed);
    for (const bool buffered : {true, false}) {
      // Declared inside the loop so that a value read on the first path cannot satisfy the check
      // on the second.
      std::optional<SeedValue> read;
      json::ReadResult<void> result;
      if (buffered) {
        json::BufferedSource source(*parsed);
        result = json::Form<std::optional<SeedValue>>::read(source, read);
      } else {
        // Same target type and same call as in the other branch; only the source differs, which is
        // what makes the two results comparable.
        json::ValueSource source(*parsed);
        result = json::Form<std::optional<SeedValue>>::read(source, read);
      }
      // A successful read counts as an empty message, so this one line covers accepted and refused
      // rows alike.
      EXPECT_EQ(result ? "" : result.error().message, buffered ? row.refusal : row.value_refusal);
      // The value is compared only after a successful read and only where the row gives one.
      if (result && row.read) { EXPECT_EQ(read, row.read); }
    }
  }
  // Null stands for no seed value.
  auto null = json::parse("null");
  ASSERT_TRUE(null);
  json::BufferedSource source(*null);
  // It starts out filled on purpose: a reader that merely left the value alone on null would fail
  // the check below.
  std::optional<SeedValue> none = SeedValue{};
  ASSERT_TRUE((json::Form<std::optional<SeedValue>>::read(source, none)));
  EXPECT_EQ(none, std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::ops
