/*
 * Feeds operation logs as text to decode_op_log and checks which are refused and what is kept of
 * the others: each operation's name and at most five of its arguments. A log may be written with
 * objects or with positional arrays, also mixed, and both forms must give equal heads. Further
 * tests fix the nesting limit and use a wipe observer to see that password text passes through
 * storage that is wiped on release.
 */
#include "osmirapdf/engine/edits/op_log_heads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/syntax/wipe_observer.hpp"

namespace osmirapdf::engine {
namespace {

// With levels at 127 this writes 123 pairs of brackets after the four outer levels. Levels must be
// at least 5: at 4 no value would follow "target", and below that the negative count would turn
// into a huge string length.
std::string nested_target(int levels) {
  // The log's object, `ops`, the head and `args` are four levels; the target the rest.
  const int inner = levels - 4;
  return R"({"ops":[{"op":"sign","args":{"target":)" + std::string(inner, '[') +
         std::string(inner, ']') + "}}]}";
}

TEST(OpLogHeadsTest, UnreadableLogsGiveNoHeads) {
  // Besides broken syntax, these cover wrong types in the parts that are read, keys given twice at
  // each level, an operation without a name, and a byte that is not UTF-8. In the case with "args"
  // before "op", the array can only be judged once the name is known, and it must still be refused
  // for its second element.
  const std::string_view cases[] = {
      "",
      "  \n",
      R"({"ops":null})",
      R"({"ops":{}})",
      R"({"ops":[{"args":{}}]})",
      R"({"ops":[{"op":5}]})",
      R"({"ops":[{"op":"setEncryption","args":{"user":5}}]})",
      R"({"ops":[{"op":"setEncryption","args":{"owner":[]}}]})",
      R"({"ops":[{"op":"a","op":"b"}]})",
      R"({"ops":[],"ops":[]})",
      R"({"ops":[{"op":"a","args":{"user":"x","user":"y"}}]})",
      R"({"ops":[{"op":"a","args":{},"args":{}}]})",
      R"({"ops":[{"op":"a","args":5}]})",
      R"({"ops":[]}x)",
      R"({"ops":[],"v":})",
      R"("ops")",
      R"([[["setEncryption",[5]]]])",
      R"({"ops":[{"args":[null,["o"]],"op":"setEncryption"}]})",
      R"([[[]]])",
      R"([[],1])",
      "{\"ops\":[{\"op\":\"a\xff\"}]}",
  };
  for (const std::string_view text : cases) {
    EXPECT_FALSE(decode_op_log(text).has_value()) << text;
  }
}

TEST(OpLogHeadsTest, ReadsOnlyTheHeadsAndSkipsTheRest) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> ops;
  };
  // Parts outside the heads may have odd types, such as a string for "v", and unknown operation
  // names are kept as they stand. An empty object or array is a readable log with no operations,
  // which differs from the refusals above.
  const Case cases[] = {
      {R"({"v":1,"ops":[]})", {}},
      {"{}", {}},
      {"[]", {}},
      {R"({"v":"x","ops":[{"op":"setInfo","args":{"title":"a"}}]})", {"setInfo"}},
      {R"({"ops":[{"op":"rotatePages"}],"extra":{"deep":[1,{"a":null}]}})", {"rotatePages"}},
      {R"({"ops":[{"op":"noSuchOperation","x":1},{"op":"setInfo"}]})",
       {"noSuchOperation", "setInfo"}},
      {" \t{\"ops\":[{\"op\":\"a\"}]}\r\n  \n", {"a"}},
      {R"([[["a"],["b",{}]]])", {"a", "b"}},
      // An operation's array form holds its own record's elements, as many as it has.
      {R"([[["rotatePage",["p3.0",90]],["addOutlineItem",[null,"first","T",{"uri":"x"}]]]])",
       {"rotatePage", "addOutlineItem"}},
      {R"([[["attachFile",["a","b","c",null,null,null,"document","data"]]]])", {"attachFile"}},
      {R"([[["sign",[null,null,null,null]]]])", {"sign"}},
  };
  for (const auto& c : cases) {
    const auto heads = decode_op_log(c.text);
    ASSERT_TRUE(heads.has_value()) << c.text;
    std::vector<std::string_view> ops;
    // The names are gathered as views, so each head is taken by reference and heads must live
    // until the comparison after the loop.
    for (const auto& head : *heads) {
      ops.push_back(head.op);
      // Arguments such as setInfo's title or attachFile's strings must leave no trace, so the head
      // equals a default one. For sign, the null in the target's place also counts as nothing.
      if (head.op != "setEncryption") {
        EXPECT_EQ(head.args, ArgsHead{});
      }
    }
    EXPECT_EQ(ops, c.ops) << c.text;
  }
}

TEST(OpLogHeadsTest, KeepsTheFiveArgumentsInBothForms) {
  const auto object = decode_op_log(
      R"({"ops":[{"op":"setEncryption","args":{"user":"u","owner":"o","permissions":{"copy":false},)"
      R"("encryptMetadata":false,"target":null,"other":[1]}}]})");
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->size(), 1u);
  // Refers into object, which stays alive to the end of the test, because the array forms below
  // are compared with these same arguments.
  const ArgsHead& args = object->front().args;
  EXPECT_EQ(args.user, json::Text("u"));
  EXPECT_EQ(args.owner, json::Text("o"));
  EXPECT_EQ(args.permissions, json::parse(R"({"copy":false})").value());
  EXPECT_EQ(args.encrypt_metadata, json::Value(false));
  // A null argument is stored as absent, and the unknown key "other" beside it does no harm.
  EXPECT_FALSE(args.target.has_value());

  // In array form the elements stand in the order of the operation's own record,
  // wherever "args" stands beside "op".
  const auto positional = decode_op_log(R"([[["sign",[{"kind":"field"},{}]]]])");
  ASSERT_TRUE(positional.has_value());
  ASSERT_EQ(positional->size(), 1u);
  EXPECT_EQ(positional->front().op, "sign");
  EXPECT_EQ(positional->front().args.target, json::parse(R"({"kind":"field"})").value());
  // The first log has a positional operation inside an object log; the second has a positional
  // "args" placed before "op". Both must equal the arguments read from the object form.
  for (const std::string_view log : {R"({"ops":[["setEncryption",["u","o",{"copy":false},false]]]})",
                                     R"({"ops":[{"args":["u","o",{"copy":false},false],"op":"setEncryption"}]})"}) {
    const auto encryption = decode_op_log(log);
    ASSERT_TRUE(encryption.has_value()) << log;
    EXPECT_EQ(encryption->front().args, args) << log;
  }
  // A shorter array leaves the remaining arguments absent, and a null holds its place: "o" is
  // still the owner and does not slide into the user's position.
  const auto partly = decode_op_log(R"([[["setEncryption",[null,"o"]]]])");
  ASSERT_TRUE(partly.has_value());
  EXPECT_FALSE(partly->front().args.user.has_value());
  EXPECT_EQ(partly->front().args.owner, json::Text("o"));

  const auto null_user = decode_op_log(R"({"ops":[{"op":"setEncryption","args":{"user":null}}]})");
  ASSERT_TRUE(null_user.has_value());
  EXPECT_FALSE(null_user->front().args.user.has_value());
}

TEST(OpLogHeadsTest, NestsAtMost127Levels) {
  // The brackets sit inside an argument, so the depth counts from the log's outermost value and
  // not from each argument anew: 123 inner pairs pass, 124 fail.
  EXPECT_TRUE(decode_op_log(nested_target(127)).has_value());
  EXPECT_FALSE(decode_op_log(nested_target(128)).has_value());
}

// What the wiping release saw, for the test below.
std::string* wiped_bytes = nullptr;

// A plain function that cannot capture, hence the global pointer it appends through. It does not
// check that pointer, so wiped_bytes must be set whenever this observer is installed. The bytes
// arrive while they still hold their text, which is what makes the search below possible.
void note_wiped(const void* data, std::size_t size) noexcept {
  wiped_bytes->append(static_cast<const char*>(data), size);
}

TEST(OpLogHeadsTest, PasswordsGoThroughWipedStorageAlsoWhenReadingFails) {
  constexpr std::string_view kPassword = "correct-horse-battery-staple";
  const std::string readable =
      R"({"ops":[{"op":"setEncryption","args":{"user":")" + std::string(kPassword) + R"("}}]})";
  // The number for "user" comes after the password, so reading fails only once the password has
  // been taken in. The positional log does the same with its second element.
  const std::string failing = R"({"ops":[{"op":"setEncryption","args":{"owner":")" +
                              std::string(kPassword) + R"(","user":7}}]})";
  const std::string positional = R"([[["setEncryption",[")" + std::string(kPassword) + R"(",7]]]])";
  for (const std::string* log : {&readable, &failing, &positional}) {
    std::string seen;
    // Set before the observer goes in and cleared after it comes out, so a release at any moment
    // finds a valid target.
    wiped_bytes = &seen;
    syntax::set_wipe_observer(note_wiped);
    // The decoded result is a temporary that dies at the end of this statement, while the observer
    // is still installed. Kept in a named variable, it would be released later and its wipe would
    // go unseen.
    const bool read = decode_op_log(*log).has_value();
    syntax::set_wipe_observer(nullptr);
    wiped_bytes = nullptr;
    EXPECT_EQ(read, log == &readable);
    // Both the reader's scratch and the kept text were wiped when they went.
    EXPECT_NE(seen.find(kPassword), std::string::npos) << *log;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
