/*
 * Checks how the engine keeps account of changes to a document's encryption. Operation logs are
 * written as JSON and decoded into heads, which the rules for protection operations then judge or
 * record in an OpenDocument. Recording feeds three lists: the passwords seen so far, the
 * protection logs applied, and the logs waiting for redo. The kept passwords matter when a
 * renderer is opened again, which the last test follows attempt by attempt with a backend that
 * notes each password it is given.
 */
#include "osmirapdf/engine/edits/protection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/render/error.hpp"

namespace osmirapdf::engine {
namespace {

// A log that does not decode fails the test but yields an empty list, so the caller can run on.
std::vector<OpHead> heads_of(std::string_view log) {
  auto heads = decode_op_log(log);
  EXPECT_TRUE(heads.has_value()) << log;
  return heads.value_or(std::vector<OpHead>{});
}

// Copies the secrets into plain strings, which can be compared and printed when a test fails.
std::vector<std::string> texts(const std::vector<syntax::SecretBytes>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.emplace_back(entry.data(), entry.size());
  return out;
}

syntax::SecretBytes secret(std::string_view text) {
  return syntax::SecretBytes(syntax::BytesView(text.data(), text.size()));
}

TEST(ProtectionTest, AProtectionOperationStandsAlone) {
  struct Case {
    std::string_view log;
    std::optional<ErrorCode> refusal;
  };
  // A protection operation may not share its log with another operation, not even a second
  // protection operation. Logs without one may be empty or hold several.
  const Case cases[] = {
      {R"({"ops":[{"op":"setEncryption"}]})", std::nullopt},
      {R"({"ops":[{"op":"removeEncryption"}]})", std::nullopt},
      {R"({"ops":[]})", std::nullopt},
      {R"({"ops":[{"op":"setInfo"},{"op":"rotatePage"}]})", std::nullopt},
      {R"({"ops":[{"op":"setEncryption"},{"op":"setInfo"}]})", ErrorCode::InvalidOp},
      {R"({"ops":[{"op":"removeEncryption"},{"op":"setEncryption"}]})", ErrorCode::InvalidOp},
  };
  for (const auto& c : cases) EXPECT_EQ(check_protection_ops(heads_of(c.log)), c.refusal) << c.log;
}

TEST(ProtectionTest, The65thProtectionChangeIsRefused) {
  const auto encrypt = heads_of(R"({"ops":[{"op":"setEncryption"}]})");
  const auto rotate = heads_of(R"({"ops":[{"op":"rotatePage"}]})");
  // The number is how many protection logs are there already: with 63 the new one becomes the 64th
  // and passes, with 64 it would be the 65th. A log without a protection operation passes even
  // then.
  EXPECT_EQ(check_protection_log_limit(63, encrypt), std::nullopt);
  EXPECT_EQ(check_protection_log_limit(64, encrypt), ErrorCode::LimitExceeded);
  EXPECT_EQ(check_protection_log_limit(64, rotate), std::nullopt);
  EXPECT_EQ(check_protection_log_limit(64, {}), std::nullopt);
}

TEST(ProtectionTest, KeepsEachPasswordOnce) {
  OpenDocument document;
  // Stands for the password the document was opened with; it keeps its place at the front.
  document.kept_passwords.push_back(secret("opened"));
  record_passwords(
      document,
      heads_of(R"({"ops":[{"op":"setEncryption","args":{"user":"same","owner":"same"}}]})"));
  // "same" is already on the list, so this log adds only "new". In the next one the empty user
  // password is skipped and only "o2" is added.
  record_passwords(
      document,
      heads_of(R"({"ops":[{"op":"setEncryption","args":{"user":"new","owner":"same"}}]})"));
  record_passwords(document,
                   heads_of(R"({"ops":[{"op":"setEncryption","args":{"user":"","owner":"o2"}}]})"));
  // Only setEncryption names passwords.
  record_passwords(document,
                   heads_of(R"({"ops":[{"op":"setInfo","args":{"user":"x","owner":"y"}}]})"));
  EXPECT_EQ(texts(document.kept_passwords),
            (std::vector<std::string>{"opened", "same", "new", "o2"}));
}

TEST(ProtectionTest, AnAppliedLogEmptiesTheRedoListAndKeepsProtectionLogs) {
  OpenDocument document;
  document.protection_redo.push_back(secret("withdrawn"));
  const std::string_view rotate = R"({"ops":[{"op":"rotatePage"}]})";
  // An ordinary edit empties the redo list too, but leaves no entry in the history.
  record_protection_log(document, rotate, heads_of(rotate));
  EXPECT_TRUE(document.protection_redo.empty());
  EXPECT_TRUE(document.protection_history.empty());

  const std::string_view encrypt = R"({"v":1,"ops":[{"op":"setEncryption"}]})";
  record_protection_log(document, encrypt, heads_of(encrypt));
  // The log is kept as its original text, "v" field included, not rebuilt from the decoded heads.
  EXPECT_EQ(texts(document.protection_history), std::vector<std::string>{std::string(encrypt)});
}

// A backend that opens only with one password, and counts what it was given.
class OnePasswordBackend final : public render::RenderBackend {
 public:
  explicit OnePasswordBackend(std::optional<std::string> password, bool fails_otherwise = false)
      : password_(std::move(password)), fails_otherwise_(fails_otherwise) {}

  std::string_view name() const override { return "test"; }
  std::string_view version() const override { return "0"; }
  std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError> open(
      std::shared_ptr<const cos::SharedSource>,
      const render::RenderOpenOptions& options) const override {
    tried.push_back(options.password
                        ? std::string(options.password->data(), options.password->size())
                        : std::string("<none>"));
    // Fails with an error that has nothing to do with the password, but only once a password is
    // given, so that the first attempt still asks for one.
    if (fails_otherwise_ && options.password) {
      return std::unexpected(render::RendererError(render::RendererError::Invalid{"broken"}));
    }
    // A null document inside the expected counts as success here; the tests look only at has_value
    // and at the attempts.
    if (!password_ && !options.password) return nullptr;
    if (password_ && options.password && options.password->view() == *password_) return nullptr;
    if (!options.password)
      return std::unexpected(render::RendererError(render::RendererError::PasswordRequired{}));
    return std::unexpected(render::RendererError(render::RendererError::WrongPassword{}));
  }

  mutable std::vector<std::string> tried;

 private:
  std::optional<std::string> password_;
  bool fails_otherwise_;
};

TEST(ProtectionTest, ReopensTheRendererWithTheFirstKeptPasswordThatFits) {
  const std::vector<syntax::SecretBytes> kept{secret("a"), secret("b"), secret("c")};
  const render::RenderOpenOptions options;

  const OnePasswordBackend needs_b("b");
  EXPECT_TRUE(open_renderer_with_kept_passwords(needs_b, nullptr, options, kept).has_value());
  // The first attempt goes without a password, then the kept ones follow in order. The search ends
  // at "b", and "c" is not tried.
  EXPECT_EQ(needs_b.tried, (std::vector<std::string>{"<none>", "a", "b"}));

  const OnePasswordBackend needs_z("z");
  auto none_fits = open_renderer_with_kept_passwords(needs_z, nullptr, options, kept);
  ASSERT_FALSE(none_fits.has_value());
  // The backend's last answer was WrongPassword, but what the caller sees is PasswordRequired,
  // after one attempt without a password and three with one.
  EXPECT_EQ(render::render_error_code(none_fits.error()), ErrorCode::PasswordRequired);
  EXPECT_EQ(needs_z.tried.size(), 4u);

  const OnePasswordBackend broken("z", true);
  auto failed = open_renderer_with_kept_passwords(broken, nullptr, options, kept);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(render::render_error_code(failed.error()), ErrorCode::InvalidArgument);
  // "a" meets the Invalid error, which ends the search at once: other passwords could not help.
  EXPECT_EQ(broken.tried.size(), 2u);

  const OnePasswordBackend open(std::nullopt);
  EXPECT_TRUE(open_renderer_with_kept_passwords(open, nullptr, options, kept).has_value());
  EXPECT_EQ(open.tried.size(), 1u);
}

}  // namespace
}  // namespace osmirapdf::engine
