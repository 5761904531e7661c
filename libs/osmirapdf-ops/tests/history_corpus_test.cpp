/*
 * Replays one undo and one redo on a real PDF from the test corpus and checks the outcome in
 * memory and in a saved file read back by the qpdf command. The session is opened with edits that
 * hand history entries to replay_history_entry, so undo and redo run that function. The order
 * matters: a step is committed, a write outside any step follows, then come the undo, the save and
 * the redo. Pages are compared by their position in qpdf's JSON and not by object number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/history/apply_entry.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

using Json = nlohmann::json;
using records::Reversal;

struct ReplayingEdits final : ::osmirapdf::testing::TestEdits {
  std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const override {
    return replay_history_entry(document, entry);
  }
};

// Returns a copy, so changing it leaves the document alone until put_entry stores it. A missing
// object fails the test, and both that and a value of another type give an empty dictionary
// instead of a null dereference.
syntax::Dictionary dictionary_of(const Document& document, syntax::ObjectId id) {
  auto value = document.store().get_object(id);
  EXPECT_TRUE(value.has_value() && value->has_value());
  if (!value || !*value || (**value)->as_dictionary() == nullptr) return {};
  return *(**value)->as_dictionary();
}

// Reads the whole dictionary, changes one key and writes all of it back, so the other keys keep
// their values.
void put_entry(Document& document, syntax::ObjectId id, std::string_view key, syntax::Object value) {
  syntax::Dictionary dict = dictionary_of(document, id);
  syntax::dict_set_object(dict, key, std::move(value));
  ASSERT_TRUE(document.store().put_object(id, syntax::Object(std::move(dict))).has_value());
}

// qpdf's objects and pages of a file.
Json described(const std::filesystem::path& file) {
  const auto result =
      ::osmirapdf::testing::run_command({"qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", file.string()});
  EXPECT_TRUE(::osmirapdf::testing::qpdf_succeeded(result)) << file;
  return Json::parse(result.output);
}

// The second item of the qpdf array maps names such as "obj:12 0 R" to objects. The result refers
// into the description, which has to outlive it, and at() throws when a key is missing.
const Json& object_of(const Json& description, const std::string& reference) {
  return description.at("qpdf").at(1).at("obj:" + reference).at("value");
}

// The catalog with every reference written as R: a full rewrite numbers objects anew.
std::string catalog_text(const Json& description) {
  const std::string root = description.at("qpdf").at(1).at("trailer").at("value").at("/Root");
  static const std::regex reference("[0-9]+ [0-9]+ R");
  return std::regex_replace(object_of(description, root).dump(), reference, "R");
}

const Json& page_of(const Json& description, std::size_t index) {
  return object_of(description, description.at("pages").at(index).at("object"));
}

// A step sets the catalog's PageMode and page 3's Rotate; a later write sets page 3's
// Rotate again. The undo puts the catalog back and keeps the later Rotate, and the file
// a full rewrite saves says so; the redo brings the step's PageMode back.
TEST(HistoryCorpusTest, UndoOfTheAmcManualKeepsALaterRotate) {
  const auto source = ::osmirapdf::testing::corpus_file("auto-multiple-choice.en.pdf");
  auto edits = std::make_shared<ReplayingEdits>();
  auto opened = ::osmirapdf::testing::open_session(::osmirapdf::testing::read_file(source),
                                      DocumentServices{model::model_services(), edits, edits,
                                                       std::make_shared<save::SessionSaveServices>()});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  Document& document = *opened;
  const syntax::ObjectId catalog = *syntax::dict_get(document.store().trailer(), "Root")->as_reference();
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree.has_value() && tree->pages.size() > 3);
  const syntax::ObjectId page3 = *tree->pages[2].object;

  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  put_entry(document, catalog, "PageMode", syntax::Object(syntax::Name("UseAttachments")));
  put_entry(document, page3, "Rotate", syntax::Object(90));
  ASSERT_TRUE(commit(document).has_value());
  // Written outside begin and commit, so it belongs to no step. Rotate is now 180 where the step
  // left 90, and the undo has to notice the difference.
  put_entry(document, page3, "Rotate", syntax::Object(180));

  auto undone = undo(document);
  ASSERT_TRUE(undone.has_value() && undone->has_value()) << undone.error().message();
  // Partial, because PageMode goes back while Rotate, found at 180 and not at the step's 90,
  // stays.
  EXPECT_EQ((**undone)->reversal, Reversal::Partial);
  EXPECT_TRUE((**undone)->changed);

  osmirapdf::SaveChoices request;
  request.full_rewrite = true;
  auto written = handle_save(document, request);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  const ::osmirapdf::testing::TempDir folder;
  const auto saved = folder.path() / "undone.pdf";
  ::osmirapdf::testing::write_file(saved, *dynamic_cast<const save::WrittenSave&>(**written).bytes);
  EXPECT_EQ(::osmirapdf::testing::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);

  const Json original = described(source);
  const Json after = described(saved);
  EXPECT_EQ(catalog_text(after), catalog_text(original));
  EXPECT_EQ(page_of(after, 2).at("/Rotate"), 180);
  // The file had no Rotate before the step, so an undo that ignored the later write would have
  // removed the key.
  EXPECT_FALSE(page_of(original, 2).contains("/Rotate"));

  auto redone = redo(document);
  ASSERT_TRUE(redone.has_value() && redone->has_value());
  EXPECT_EQ((**redone)->reversal, Reversal::Applied);
  EXPECT_EQ(syntax::dict_get_name(dictionary_of(document, catalog), "PageMode"), "UseAttachments");
  // The redo brings back only what the undo reverted, so Rotate does not return to the step's 90.
  EXPECT_EQ(syntax::dict_get_int(dictionary_of(document, page3), "Rotate"), 180);
}

}  // namespace
}  // namespace osmirapdf::ops
