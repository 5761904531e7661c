// Three corpus files and their variants made by qpdf (object streams, linearized,
// QDF, encrypted three ways), rewritten in every mode: classic table or stream,
// numbers kept or renumbered, encryption kept, new or removed.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/syntax/equivalence.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/saves.hpp"

namespace osmirapdf::save {
namespace {

using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using syntax::Object;
using testing::corpus_file;
using testing::open_store;
using testing::rewrite;
using testing::rewrite_options;

// Rewrites each pairing of a sample file and a qpdf-made variant in four modes, then checks the
// result with qpdf and against the objects of the variant it came from. The test parameters are
// indexes into the two lists here; make_variant turns them into a file, and one store opened from
// it serves all four rewrites. Renumbered output is compared by ParallelWalk through the
// renumbering map, while output with kept numbers is compared number by number. Encrypted variants
// must also keep their revision, permissions and owner password.
const std::vector<std::string>& sample_files() {
  static const std::vector<std::string> files{"icccm.pdf", "xlfd.pdf", "License.pdf"};
  return files;
}

struct Variant {
  std::string name;
  std::vector<std::string> qpdf_args;  // empty: the file itself
  std::string password;                // the user password of the variant
};

// A non-empty password also marks a variant as encrypted, both when it is made and when its output
// is checked. Each encrypted variant has the owner password "o", which the test uses by name. The
// lone "--" closes qpdf's list of encryption options, and qpdf wants explicit consent before it
// writes RC4.
const std::vector<Variant>& variants() {
  static const std::vector<Variant> all{
      {"plain", {}, ""},
      {"objstm", {"--object-streams=generate"}, ""},
      {"linearized", {"--linearize"}, ""},
      {"qdf", {"--qdf"}, ""},
      {"aes256", {"--encrypt", "u", "o", "256", "--"}, "u"},
      {"aes128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u"},
      {"rc4", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, "u"},
  };
  return all;
}

std::filesystem::path make_variant(const std::filesystem::path& source, const Variant& variant,
                                   const std::filesystem::path& folder) {
  // The plain variant is the corpus file itself, so no tool runs and nothing is copied.
  if (variant.qpdf_args.empty()) return source;
  const std::string name = variant.name + ".pdf";
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), variant.qpdf_args.begin(), variant.qpdf_args.end());
  argv.push_back(source.string());
  // Encryption draws a fresh salt and key each time, so its copies are made anew.
  const bool encrypted = !variant.password.empty();
  // An encrypted copy goes straight into the caller's folder. For the others "<out>" stands for a
  // folder that cached_files provides, which is why the result path is built from made.folder and
  // not from the argument.
  argv.push_back(encrypted ? (folder / name).string() : "<out>/" + name);
  const auto made = encrypted ? osmirapdf::testing::ToolFiles{folder, run_command(argv)}
                              : osmirapdf::testing::cached_files(argv);
  const int code = made.result.exit_code;
  // qpdf exits with 3 when it succeeded with warnings, so that counts as made. An ASSERT cannot be
  // used here because the function returns a value; after a failure the path is still returned.
  EXPECT_TRUE(code == 0 || code == 3) << "qpdf could not make " << variant.name;
  return made.folder / name;
}

// Walks both files from their trailers in parallel: every reference of the source
// that leads to an object appears in the output under its new number.
class ParallelWalk {
 public:
  // The stores and the map are held by reference and must outlive the walk.
  ParallelWalk(const cos::ObjectStore& source, const cos::ObjectStore& saved,
               const std::map<std::uint32_t, std::uint32_t>& renumbering)
      : source_(source), saved_(saved), renumbering_(renumbering) {}

  // Here a belongs to the source and b to the output, and the order matters: references in a are
  // looked up in the source and translated through the map, those in b are loaded from the output.
  bool same(const Object& a, const Object& b, int depth = 0) {
    // Bounds the recursion. Nesting beyond 200 counts as a difference, so it shows up as a failed
    // test and not as a stack overflow.
    if (depth > 200) return false;
    if (const auto* ref = a.as_reference()) {
      auto target = source_.get_object(*ref);
      // A reference to a missing or deleted object has no new number; the rewrite writes a direct
      // null in its place.
      if (!target || !*target) return b.is_null();
      const auto found = renumbering_.find(ref->number);
      const syntax::ObjectId* out = b.as_reference();
      // The output must have a reference too, with the mapped number and generation 0, since
      // renumbered objects all start at that generation.
      if (found == renumbering_.end() || out == nullptr || out->number != found->second ||
          out->generation != 0)
        return false;
      // The number is recorded before its target is entered, which ends cycles such as a page and
      // its Parent. The mapping was checked just above, so a repeated reference still has its own
      // number verified and only the second descent is saved.
      if (!seen_.insert(ref->number).second) return true;
      auto mine = saved_.load_base_object(out->number);
      return mine && same(***target, **mine, depth + 1);
    }
    // Past this point both values are of one kind, so the accessors on b can be dereferenced
    // without another test.
    if (a.kind() != b.kind()) return syntax::objects_equivalent(a, b);
    if (const auto* items = a.as_array()) {
      const auto& others = *b.as_array();
      if (items->size() != others.size()) return false;
      for (std::size_t i = 0; i < items->size(); ++i)
        if (!same((*items)[i], others[i], depth + 1)) return false;
      return true;
    }
    if (a.is_dictionary()) return same_dict(*a.as_dictionary(), *b.as_dictionary(), depth, false);
    if (a.is_stream())
      return a.as_stream()->data() == b.as_stream()->data() &&
             same_dict(a.as_stream()->dict(), b.as_stream()->dict(), depth, true);
    return syntax::objects_equivalent(a, b);
  }

 private:
  // Checks one direction: each key of the source must be in the output with a matching value. Keys
  // found only in the output do not count as a difference.
  bool same_dict(const syntax::Dictionary& a, const syntax::Dictionary& b, int depth,
                 bool stream) {
    for (const auto& entry : a) {
      // Length can differ in form, for example a direct number where the source had a reference.
      // Comparing the data already covers the size.
      if (stream && entry.key == syntax::BytesView("Length")) continue;
      const Object* other = syntax::dict_get(b, entry.key.bytes());
      if (other == nullptr) return false;
      if (!same(entry.value, *other, depth + 1)) return false;
    }
    return true;
  }

  const cos::ObjectStore& source_;
  const cos::ObjectStore& saved_;
  const std::map<std::uint32_t, std::uint32_t>& renumbering_;
  // Source numbers already entered. The set lasts as long as the walk, so later calls to same skip
  // them too.
  std::set<std::uint32_t> seen_;
};

std::string show_encryption(const std::filesystem::path& file, const std::string& password) {
  std::vector<std::string> argv{"qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back("--show-encryption");
  argv.push_back(file.string());
  return cached_command(argv).output;
}

// Returns the text from the first match up to the end of its line: "P = " in "R = 6\nP = -4\n"
// gives "P = -4". Without a match it returns an empty string, and without a closing newline it
// runs to the end of the text.
std::string line_of(const std::string& text, const std::string& prefix) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return {};
  return text.substr(at, text.find('\n', at) - at);
}

// The first parameter picks the sample file, the second the variant.
class FullRewriteVariantsTest
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FullRewriteVariantsTest, EveryModePassesTheToolsAndKeepsTheObjects) {
  {
    const std::string& file = sample_files()[std::get<0>(GetParam())];
    const auto source = corpus_file(file);
    TempDir dir;
    {
      const Variant& variant = variants()[std::get<1>(GetParam())];
      const auto path = make_variant(source, variant, dir.path());
      const std::string bytes = read_file(path);
      auto store = open_store(bytes, variant.password);
      ASSERT_TRUE(store) << file << " " << variant.name;
      const bool encrypted = !variant.password.empty();
      for (const bool classic : {false, true}) {
        for (const bool renumber : {false, true}) {
          const std::string label = file + " " + variant.name + (classic ? " classic" : " stream") +
                                    (renumber ? " renumbered" : "");
          SCOPED_TRACE(label);
          FullRewriteOutput output;
          // The context is left empty, so an encrypted variant must keep its own encryption and a
          // plain one must stay plain.
          const auto saved = rewrite(*store, rewrite_options(classic, renumber), {}, &output);
          ASSERT_TRUE(saved);
          EXPECT_EQ(output.encrypted, encrypted);
          // The mode is part of the file name, as in "aes256-c-r.pdf", so the four outputs do not
          // overwrite each other in the shared folder.
          const auto written = osmirapdf::testing::expect_saved_file_matches(
              {source, "", variant.password, true}, *saved, dir.path(),
              variant.name + (classic ? "-c" : "-s") + (renumber ? "-r" : "") + ".pdf");
          if (encrypted) {
            const std::string before = show_encryption(path, variant.password);
            const std::string after = show_encryption(written, variant.password);
            EXPECT_EQ(line_of(after, "R = "), line_of(before, "R = "));
            EXPECT_EQ(line_of(after, "P = "), line_of(before, "P = "));
            // The rewrite was opened with the user password only, yet the owner password must go
            // on working, so the password entries have to survive unchanged in effect.
            const auto owner_check = cached_command({"qpdf", "--password=o", "--check", written.string()});
            EXPECT_EQ(owner_check.exit_code, 0) << owner_check.output;
          }
          auto reopened = open_store(*saved, variant.password);
          ASSERT_TRUE(reopened);
          EXPECT_FALSE(reopened->reader().repaired());
          std::map<std::uint32_t, std::uint32_t> numbers;
          if (output.renumbering) {
            numbers = *output.renumbering;
          } else {
            for (const auto& [number, entry] : store->reader().entries()) numbers.emplace(number, number);
          }
          // Numbers kept: generations too. The walk checks renumbered output only.
          if (renumber) {
            ParallelWalk walk(*store, *reopened, numbers);
            // The comparison begins at Root under both trailers and covers what can be reached
            // from there.
            const Object* root = syntax::dict_get(store->trailer(), "Root");
            const Object* new_root = syntax::dict_get(reopened->trailer(), "Root");
            ASSERT_TRUE(root && new_root);
            EXPECT_TRUE(walk.same(*root, *new_root));
          } else {
            for (const auto& [number, entry] : reopened->reader().entries()) {
              // Only objects stored directly are compared here. Those packed into object streams
              // have a different kind of entry and are passed over.
              if (!std::holds_alternative<cos::XrefInUse>(entry)) continue;
              auto ours = reopened->load_base_object(number);
              ASSERT_TRUE(ours);
              if ((*ours)->is_stream()) {
                const auto type = syntax::dict_get_name((*ours)->as_stream()->dict(), "Type");
                // These streams belong to the file structure of the output and have no counterpart
                // in the source under the same number.
                if (type && (*type == "ObjStm" || *type == "XRef")) continue;
              }
              // The Encrypt dictionary is recognised by its Standard filter. The rewrite allocates
              // its number anew, so the source need not have the same object there.
              if (encrypted && (*ours)->is_dictionary() &&
                  syntax::dict_get_name(*(*ours)->as_dictionary(), "Filter") ==
                      std::optional<syntax::BytesView>("Standard"))
                continue;
              auto theirs = store->load_base_object(number);
              ASSERT_TRUE(theirs);
              EXPECT_TRUE(syntax::objects_equivalent(**ours, **theirs)) << "object " << number;
            }
          }
        }
      }
    }
  }
}

// Three files times seven variants give 21 tests. The ranges must match the lengths of
// sample_files and variants: a longer range would index past the end, and a shorter one would
// leave entries untested.
INSTANTIATE_TEST_SUITE_P(FilesAndVariants, FullRewriteVariantsTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 3),
                                            ::testing::Range<std::size_t>(0, 7)));

}  // namespace
}  // namespace osmirapdf::save
