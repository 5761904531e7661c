#pragma once

// What the form tests share over the engine's pipes: the Python checks that sit
// beside the form fill check, a log applied as one step, undo and redo expected to
// apply, and the pixels a change paints inside a rectangle.

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::testing {

// The script's output without its last newline; a failing script fails the test.
inline std::string form_check(std::string_view script, const std::vector<std::string>& args) {
  const std::filesystem::path path = std::filesystem::path(OSMIRA_FORM_FILL_CHECK).parent_path() / script;
  std::vector<std::string> argv = {osmirapdf::testing::python3(), path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = osmirapdf::testing::run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
}

inline std::vector<int> numbers_in(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> out;
  for (int n = 0; in >> n;) out.push_back(n);
  return out;
}

// The object number of an element ID naming an object ("a12.0" gives 12).
inline int object_number(const std::string& id) { return std::stoi(id.substr(1, id.find('.') - 1)); }

class EngineFormSession : public EngineEditSession {
 protected:
  records::EditReport apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    const records::EditReport done = report(doc, protocol::edit::Apply{secret_text(log_of(ops))});
    EXPECT_TRUE(done.changed);
    return done;
  }
  void undo(protocol::DocId doc) {
    EXPECT_EQ(report(doc, protocol::edit::Undo{}).reversal, records::Reversal::Applied);
  }
  void redo(protocol::DocId doc) {
    EXPECT_EQ(report(doc, protocol::edit::Redo{}).reversal, records::Reversal::Applied);
  }
  // Changed pixels inside the rectangle (PDF points) of the page, as pdftoppm and
  // mutool draw both files.
  std::vector<int> painted(const std::filesystem::path& before, const std::filesystem::path& after, int page,
                           const std::vector<double>& rect) {
    std::vector<std::string> args = {"painted", before.string(), after.string(), std::to_string(page)};
    for (const double v : rect) args.push_back(std::to_string(v));
    return numbers_in(form_check("create_field_check.py", args));
  }
};

}  // namespace osmirapdf::engine::testing
