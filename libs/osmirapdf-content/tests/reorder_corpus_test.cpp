// Objects of real pages moved in the painting order and given their own path again,
// written back, saved as an update and drawn by both trusted renderers. Each move
// passes only over objects whose bounds lie at least 2 pixels from the moved one's,
// so no pixel may change; nor may one when the object moves back from its new place,
// or when a path made of m, l, c and h is replaced by its own points.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/paths.hpp"
#include "osmirapdf/content/edit/reorder.hpp"
#include "support/object_edit.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace reorder_corpus {

using model::Rect;
using testing::drawn_after;
using testing::LocatedPage;
using testing::Sample;

// Two pixels or more between the rectangles on one axis.
bool apart(const Rect& a, const Rect& b) {
  constexpr double kGap = 2;
  return a.x2 + kGap <= b.x1 || b.x2 + kGap <= a.x1 || a.y2 + kGap <= b.y1 || b.y2 + kGap <= a.y1;
}

bool movable(const LocatedPage& page, const ContentObject& object) {
  return (object.kind == ContentObjectKind::Path || object.kind == ContentObjectKind::Image ||
          object.kind == ContentObjectKind::Form) &&
         object.bounds && !testing::shows_text_in_form(page, object) &&
         check_object_ops(page.content, object.id);
}

// Text has no bounds without a text device, so a move never passes over text.
bool passable(const LocatedPage& page, const ContentObject& object, const Rect& moved) {
  return object.kind != ContentObjectKind::Text && object.bounds && apart(*object.bounds, moved) &&
         !testing::shows_text_in_form(page, object);
}

struct Move {
  std::uint32_t id = 0;
  ReorderTarget target = ReorderTarget::Front;
  std::optional<std::uint32_t> other;
  // Back to where it was.
  ReorderTarget back = ReorderTarget::Front;
  std::uint32_t back_other = 0;
};

// Past the next or the previous object when that one is far enough, else to the front
// or the back when everything on the way is.
std::optional<Move> move_for(const LocatedPage& page, std::size_t i) {
  const auto& objects = page.content.objects;
  const ContentObject& object = objects[i];
  if (!movable(page, object)) return std::nullopt;
  const Rect& bounds = *object.bounds;
  const auto clear = [&](std::size_t first, std::size_t end) {
    return std::all_of(objects.begin() + static_cast<std::ptrdiff_t>(first),
                       objects.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](const ContentObject& other) { return passable(page, other, bounds); });
  };
  if (i + 1 < objects.size() && clear(i + 1, i + 2)) {
    return Move{object.id, ReorderTarget::After, objects[i + 1].id, ReorderTarget::Before, objects[i + 1].id};
  }
  if (i > 0 && clear(i - 1, i)) {
    return Move{object.id, ReorderTarget::Before, objects[i - 1].id, ReorderTarget::After, objects[i - 1].id};
  }
  if (i + 1 < objects.size() && clear(i + 1, objects.size())) {
    return Move{object.id, ReorderTarget::Front, std::nullopt, ReorderTarget::Before, objects[i + 1].id};
  }
  if (i > 0 && clear(0, i)) {
    return Move{object.id, ReorderTarget::Back, std::nullopt, ReorderTarget::After, objects[i - 1].id};
  }
  return std::nullopt;
}

// At most `count` moves, spread over the page.
std::vector<Move> moves_for(const LocatedPage& page, std::size_t count) {
  std::vector<Move> all;
  for (std::size_t i = 0; i < page.content.objects.size(); ++i) {
    if (auto move = move_for(page, i)) all.push_back(*move);
  }
  if (all.size() <= count) return all;
  std::vector<Move> spread;
  for (std::size_t k = 0; k < count; ++k) spread.push_back(all[k * all.size() / count]);
  return spread;
}

// The path's own construction in view space, when it has nothing but m, l, c and h.
std::optional<std::vector<PathStep>> own_steps(const PathFrame& frame) {
  std::vector<PathStep> steps;
  const auto point = [&](const std::vector<double>& n, std::size_t at) {
    return model::transform_point(frame.to_view, {n[at], n[at + 1]});
  };
  for (const ContentOp& op : frame.ops) {
    if (!op.op().is_path_construction()) continue;
    const auto numbers = numbers_of_operands(op.operands);
    if (!numbers) return std::nullopt;
    const syntax::BytesView text = op.operator_text;
    const std::size_t count = numbers->size();
    if ((text == "m" || text == "l") && count == 2) {
      const model::Point p = point(*numbers, 0);
      steps.push_back(text == "m" ? PathStep(path_step::Move{p.x, p.y}) : PathStep(path_step::Line{p.x, p.y}));
    } else if (text == "c" && count == 6) {
      const model::Point a = point(*numbers, 0), b = point(*numbers, 2), c = point(*numbers, 4);
      steps.push_back(path_step::Curve{a.x, a.y, b.x, b.y, c.x, c.y});
    } else if (text == "h" && count == 0) {
      steps.push_back(path_step::Close{});
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

void expect_unchanged(const Sample& sample, const std::optional<std::vector<std::optional<osmirapdf::testing::Pixmap>>>& after) {
  ASSERT_TRUE(after);
  testing::expect_changed_only_in(sample, *after, {});
}

void check_page(const Sample& sample, const LocatedPage& located) {
  for (const Move& move : moves_for(located, 3)) {
    SCOPED_TRACE("move object " + std::to_string(move.id) + " to " +
                 std::to_string(static_cast<int>(move.target)));
    // Objects drawn under other clips or transparency than where they would go stay.
    bool refused = false;
    const auto moved = drawn_after(sample, [&](LocatedPage& page) {
      const ContentEditResult done = reorder_object(page.content, move.id, move.target, move.other);
      if (!done) {
        EXPECT_EQ(done.error(), ContentEditRefusal::StateMismatch);
        refused = true;
      }
      return done.has_value();
    });
    if (refused) continue;
    expect_unchanged(sample, moved);
    expect_unchanged(sample, drawn_after(sample, [&](LocatedPage& page) {
                       EXPECT_TRUE(reorder_object(page.content, move.id, move.target, move.other));
                       const ContentEditResult back =
                           reorder_object(page.content, move.id, move.back, move.back_other);
                       EXPECT_TRUE(back);
                       return back.has_value();
                     }));
  }

  SCOPED_TRACE("every path replaced by its own points");
  std::size_t replaced = 0;
  const auto edited = drawn_after(sample, [&](LocatedPage& page) {
    for (const ContentObject& object : located.content.objects) {
      const auto frame = path_object_frame(page.content, object.id, located.geometry);
      if (!frame) continue;
      const auto steps = own_steps(*frame);
      if (!steps || steps->empty()) continue;
      EXPECT_TRUE(edit_path(page.content, object.id, *steps, located.geometry)) << "object " << object.id;
      ++replaced;
    }
    return replaced > 0;
  });
  if (replaced > 0) expect_unchanged(sample, edited);
}

// The middle page, and the first page that holds an image or a form.
std::vector<std::size_t> pages_to_edit(const cos::Reader& reader, const model::PageTree& tree) {
  std::vector<std::size_t> chosen;
  if (tree.page_count() == 0) return chosen;
  chosen.push_back(tree.page_count() / 2);
  for (std::size_t i = 0; i < tree.page_count() && i < 12; ++i) {
    auto page = testing::locate_page(reader, tree, i, tree.pages[i].dict);
    if (!page) continue;
    const auto& objects = page->content.objects;
    if (std::any_of(objects.begin(), objects.end(), [](const ContentObject& object) {
          return object.kind == ContentObjectKind::Image || object.kind == ContentObjectKind::Form;
        })) {
      if (i != chosen.front()) chosen.push_back(i);
      break;
    }
  }
  return chosen;
}

void check_file(const std::filesystem::path& source) {
  Sample sample = testing::flattened_sample(source);
  cos::ObjectStore store = testing::open_store(sample.base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();
  for (const std::size_t index : pages_to_edit(store.reader(), *tree)) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    auto located = testing::locate_page(store.reader(), *tree, index, tree->pages[index].dict);
    if (!located || !tree->pages[index].object || located->geometry.user_unit != 1) continue;
    testing::draw_before(sample, index);
    check_page(sample, *located);
  }
}

constexpr std::size_t kShards = 8;

class ReorderCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReorderCorpusTest, MovedObjectsAndTheirOwnPathsDrawAsBefore) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReorderCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace reorder_corpus
}  // namespace
}  // namespace osmirapdf::content
