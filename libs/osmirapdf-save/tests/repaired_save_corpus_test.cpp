// Saving real documents that opened damaged: what the document showed is what the
// saved file holds, as the trusted tools read it.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/damage.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/saves.hpp"
#include "support/session.hpp"

namespace osmirapdf::save {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

std::vector<syntax::ObjectId> page_objects(const cos::Reader& reader) {
  const auto tree = model::read_page_tree(reader);
  EXPECT_TRUE(tree.has_value()) << tree.error().message();
  std::vector<syntax::ObjectId> objects;
  if (!tree) return objects;
  for (const model::PageEntry& page : tree->pages)
    objects.push_back(page.object.value_or(syntax::ObjectId{}));
  return objects;
}

// Whether the root of the intact tree hands its pages nothing they would lose with it.
bool root_gives_nothing(const cos::Reader& reader) {
  const cos::NestingGuard operation(reader);
  const auto catalog = cos::catalog(reader);
  const syntax::Object* pages = catalog ? syntax::dict_get(**catalog, "Pages") : nullptr;
  if (pages == nullptr || !pages->is_reference()) return false;
  const auto root = cos::resolve_reference(reader, pages->as_reference()->number,
                                           pages->as_reference()->generation);
  if (!root || (*root)->as_dictionary() == nullptr) return false;
  for (const char* key : {"MediaBox", "CropBox", "Rotate", "Resources"})
    if (syntax::dict_contains(*(*root)->as_dictionary(), key)) return false;
  return true;
}

// A corpus file with its objects in the open, and the same bytes after its page tree
// lost its root, opened with the repair.
struct LostRoot {
  std::string intact;
  Document repaired;
  // Whether the repair shows the intact file's pages in its order, with nothing the
  // lost root gave them.
  bool same = false;
};

std::optional<LostRoot> lose_the_root(const fs::path& file, const DocumentServices& services) {
  std::string bytes = osmirapdf::testing::objects_in_the_open(file);
  const auto removed = osmirapdf::testing::page_tree_root_removed(bytes);
  EXPECT_TRUE(removed.has_value());
  auto intact = testing::open_store(bytes);
  EXPECT_TRUE(intact.has_value());
  if (!removed || !intact) return std::nullopt;
  auto document = open_document(osmirapdf::testing::memory_source(removed->bytes), {}, services);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  if (!document) return std::nullopt;
  EXPECT_TRUE(document->reader().repaired());
  const bool same =
      page_objects(document->reader()) == page_objects(intact->reader()) && root_gives_nothing(intact->reader());
  return LostRoot{std::move(bytes), std::move(*document), same};
}

// The saves below compare with the intact file where the repair shows its pages; some
// corpus file must take that road.
TEST(RepairedPagesCorpusTest, SomeFilesShowTheIntactPagesAfterTheirRootIsLost) {
  const testing::SavingSession session;
  const DocumentServices services{model::model_services(), session.edit, session.edit, session.save};
  std::size_t whole = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.stem().string());
    const auto lost = lose_the_root(file, services);
    ASSERT_TRUE(lost.has_value());
    whole += lost->same ? 1 : 0;
  }
  EXPECT_GT(whole, 0u);
}

// The corpus in four shards, so that each test stays short on a loaded machine.
constexpr std::size_t kShards = 4;

class RepairedSaveCorpusTest : public ::testing::TestWithParam<std::size_t> {};

// A file whose page tree lost its root shows the page objects the repair found; a
// save, whichever mode is asked, writes every one of them. Where those pages are the
// intact file's, in its order, with nothing the lost root gave them, the saved file
// has the intact file's page count, page sizes and text.
TEST_P(RepairedSaveCorpusTest, PagesRecoveredFromALostTreeAreSaved) {
  const TempDir folder;
  const testing::SavingSession session;
  const DocumentServices services{model::model_services(), session.edit, session.edit,
                                  session.save};
  for (const fs::path& file : osmirapdf::testing::corpus_shard(GetParam(), kShards)) {
    const std::string name = file.stem().string();
    SCOPED_TRACE(name);
    auto lost = lose_the_root(file, services);
    ASSERT_TRUE(lost.has_value());
    Document& document = lost->repaired;
    const fs::path intact_file = folder.path() / (name + "-intact.pdf");
    write_file(intact_file, lost->intact);
    const auto shown = document.page_count();
    ASSERT_TRUE(shown.has_value()) << shown.error().message();
    ASSERT_EQ(page_objects(document.reader()).size(), *shown);

    for (const bool full_rewrite : {true, false}) {
      SCOPED_TRACE(full_rewrite ? "full rewrite asked" : "mode left to the engine");
      SaveChoices request;
      request.full_rewrite = full_rewrite;
      const auto output = handle_save(document, request);
      ASSERT_TRUE(output.has_value()) << output.error().message();
      const auto written = written_save(*output);
      // A repaired base is never appended to.
      EXPECT_EQ(written->mode, records::SaveMode::FullRewrite);
      const std::string saved_name = name + (full_rewrite ? "-full.pdf" : "-auto.pdf");
      if (lost->same) {
        osmirapdf::testing::expect_saved_file_matches({intact_file, "", "", true},
                                                      *written->bytes, folder.path(),
                                                      saved_name);
        continue;
      }
      const fs::path saved = folder.path() / saved_name;
      write_file(saved, *written->bytes);
      const auto checked = cached_command({"qpdf", "--check", saved.string()});
      EXPECT_EQ(checked.exit_code, 0) << checked.output;
      EXPECT_EQ(osmirapdf::testing::qpdf_page_count(saved), static_cast<int>(*shown));
      EXPECT_EQ(osmirapdf::testing::pdfinfo_page_count(saved), static_cast<int>(*shown));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RepairedSaveCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace osmirapdf::save
