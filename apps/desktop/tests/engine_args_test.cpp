/*
 * Reads the save options and merge modes out of a command's arguments, and checks both the values
 * and the full refusal texts. The save option tests turn each outcome into one short string, so a
 * table row is just arguments and expected text. Refusals share a prefix that names the argument
 * and the command.
 */
#include "osmirapdf/desktop/args/engine_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace osmirapdf::desktop {
namespace {

CommandArgs args_of(std::string_view text) {
  auto args = CommandArgs::parse(text);
  EXPECT_TRUE(args) << text;
  // A text that doesn't parse is recorded as a failure, and the test goes on with a bytes payload
  // instead of dereferencing an empty result.
  return args ? std::move(*args) : CommandArgs::bytes_payload();
}

// A refusal gives its message. Success gives the first flag as "rewrite" or "keep", then whatever
// else is set: rewrite off, invalidation on and the date "D:1" read as "keep invalidate date=D:1".
std::string save_options_outcome(std::string_view text) {
  const auto read = read_save_request_arg(args_of(text), "plan_save");
  if (!read) return read.error().message;
  std::string out = read->rewrite ? "rewrite" : "keep";
  out += read->invalidate_signatures ? " invalidate" : "";
  out += read->metadata_date ? " date=" + *read->metadata_date : "";
  // Shows the first and last of the 16 bytes, which is enough to catch a reversed or shifted id.
  if (read->instance_id) out += " id=" + std::to_string((*read->instance_id)[0]) + ".." +
                                std::to_string((*read->instance_id)[15]);
  return out;
}

TEST(EngineArgsTest, SaveOptionsReadAsObjectOrShortArray) {
  // The ends differ, and 255 is the largest value a byte can hold, so the outcome must be
  // "255..0".
  const std::string id = "[255,1,2,3,4,5,6,7,8,9,10,11,12,13,14,0]";
  // In the array form the position decides: rewrite, invalidate, date, id. Missing trailing
  // elements keep their defaults, so [true] sets just the first. In the object form unknown keys
  // such as "other" are skipped, and null counts as not given.
  const struct {
    std::string args;
    std::string outcome;
  } cases[] = {
      {R"({"options":{}})", "keep"},
      {R"({"options":{"rewrite":true,"other":[1,2],"metadataDate":"D:2026"}})", "rewrite date=D:2026"},
      {R"({"options":{"invalidateSignatures":true,"metadataDate":null,"instanceId":null}})", "keep invalidate"},
      {R"({"options":{"instanceId":)" + id + "}}", "keep id=255..0"},
      {R"({"options":[]})", "keep"},
      {R"({"options":[true]})", "rewrite"},
      {R"({"options":[false,true,"D:1",)" + id + "]}", "keep invalidate date=D:1 id=255..0"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_options_outcome(c.args), c.outcome) << c.args;
}

TEST(EngineArgsTest, SaveOptionsRefusalsNameTheKeyAndTheCommand) {
  const std::string prefix = "invalid args `options` for command `plan_save`: ";
  const std::string fifteen = "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]";
  // The id is tested one byte short, and one step beyond each end of the byte range. In the array
  // of five the first four elements are acceptable, so it is the surplus one that causes the
  // refusal.
  const struct {
    std::string args;
    std::string reason;
  } cases[] = {
      {"{}", "command plan_save missing required key options"},
      {R"({"options":{"rewrite":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"options":{"rewrite":true,"rewrite":false}})", "duplicate field `rewrite`"},
      {R"({"options":{"metadataDate":3}})", "invalid type: integer `3`, expected a string"},
      {R"({"options":{"instanceId":)" + fifteen + "}}", "invalid length 15, expected an array of length 16"},
      {R"({"options":{"instanceId":[256,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"options":{"instanceId":[-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"options":[false,false,null,null,1]})", "invalid length 5, expected fewer elements in array"},
      {R"({"options":"rewrite"})", "invalid type: string \"rewrite\", expected struct SaveRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_options_outcome(c.args), prefix + c.reason) << c.args;
  // A call whose payload is raw bytes has no keys to look up. It gets its own reason, different
  // from that of a missing key.
  EXPECT_EQ(read_save_request_arg(CommandArgs::bytes_payload(), "save_document").error().message,
            "invalid args `options` for command `save_document`: command save_document expected a value for key "
            "options but the IPC call used a bytes payload");
}

TEST(EngineArgsTest, MergeModesReadTheirSpellings) {
  const auto args = args_of(R"({"fields":"link","outline":"perFile"})");
  // The merge readers take no command name: their refusals below name merge_into_new_file
  // themselves.
  EXPECT_EQ(read_merge_fields_arg(args), protocol::MergeFields::Link);
  EXPECT_EQ(read_merge_outline_arg(args), protocol::MergeOutline::PerFile);
  EXPECT_EQ(read_merge_outline_arg(args_of(R"({"outline":"none"})")), protocol::MergeOutline::None);

  // Spellings are case-sensitive, so the enumerator's own name is no substitute for "rename".
  const auto unknown = read_merge_fields_arg(args_of(R"({"fields":"Rename"})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "invalid args `fields` for command `merge_into_new_file`: unknown variant `Rename`, expected "
            "`rename` or `link`");
  const auto missing = read_merge_outline_arg(args_of("{}"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "invalid args `outline` for command `merge_into_new_file`: command merge_into_new_file missing "
            "required key outline");
}

}  // namespace
}  // namespace osmirapdf::desktop
