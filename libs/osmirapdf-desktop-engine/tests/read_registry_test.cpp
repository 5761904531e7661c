#include "osmirapdf/engine/loop/read_registry.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "osmirapdf/engine/fonts/font_provider.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace event = protocol::event;
using std::chrono::milliseconds;

class ReadRegistryTest : public ::testing::Test {
 protected:
  // Runs an asker on its own thread; the answer comes through the future.
  std::future<std::expected<syntax::Bytes, AskFailure>> ask_range(std::uint64_t offset) {
    return std::async(std::launch::async, [this, offset] { return reads->read_range(3, offset, 4); });
  }
  testing::EventLog log;
  std::shared_ptr<ReadRegistry> reads = std::make_shared<ReadRegistry>(log.sink);
};

TEST_F(ReadRegistryTest, QuestionsAreNumberedFromOneAndAnswersFindTheirWaiter) {
  auto first = ask_range(100);
  auto second = std::async(std::launch::async, [&] { return reads->request_font(7); });
  // Answers for numbers nobody asked are dropped; each waiter gets its own.
  reads->deliver(99, syntax::Bytes("none"));
  // An answer that comes before its question is registered finds no waiter, so
  // both are delivered until both askers have theirs.
  while (first.wait_for(milliseconds(1)) != std::future_status::ready ||
         second.wait_for(milliseconds(0)) != std::future_status::ready) {
    reads->deliver(1, syntax::Bytes("abcd"));
    reads->deliver(2, std::unexpected("no font"));
  }
  auto range = first.get();
  auto font = second.get();
  const auto events = log.events();
  ASSERT_EQ(events.size(), 2u);
  // Which asker took 1, and which wrote first, depends on the threads; the numbers
  // are 1 and 2, and each asker got the answer sent under its own.
  const auto* asked_range = std::get_if<event::ReadRange>(&events[0]);
  const auto* asked_font = std::get_if<event::FontRequest>(&events[1]);
  if (asked_range == nullptr) {
    asked_range = std::get_if<event::ReadRange>(&events[1]);
    asked_font = std::get_if<event::FontRequest>(&events[0]);
  }
  ASSERT_NE(asked_range, nullptr);
  ASSERT_NE(asked_font, nullptr);
  EXPECT_EQ(asked_range->req + asked_font->req, 3u);
  EXPECT_EQ(*asked_range, (event::ReadRange{asked_range->req, 3, 100, 4}));
  EXPECT_EQ(asked_font->font, 7u);
  const syntax::Bytes data = "abcd";
  const auto failed = std::unexpected(AskFailure{AskFailure::Kind::Refused, "no font"});
  if (asked_range->req == 1) {
    EXPECT_EQ(range, data);
    EXPECT_EQ(font, failed);
  } else {
    EXPECT_EQ(font, data);
    EXPECT_EQ(range, failed);
  }
}

TEST_F(ReadRegistryTest, AWaiterThatGaveUpLeavesItsAnswerDropped) {
  EXPECT_EQ(reads->read_range(1, 0, 4, milliseconds(1)),
            std::unexpected(AskFailure{AskFailure::Kind::TimedOut, {}}));
  reads->deliver(1, syntax::Bytes("late"));
  auto next = ask_range(8);
  while (next.wait_for(milliseconds(1)) != std::future_status::ready) {
    reads->deliver(2, syntax::Bytes("wxyz"));
  }
  EXPECT_EQ(next.get(), syntax::Bytes("wxyz"));
}

TEST_F(ReadRegistryTest, CloseFailsEveryWaiterAtOnceAndEveryLaterQuestion) {
  auto first = ask_range(0);
  auto second = ask_range(4);
  // Most likely both wait by now; one that asks only after the close fails the same.
  std::this_thread::sleep_for(milliseconds(50));
  reads->close();
  const auto closed = std::unexpected(AskFailure{AskFailure::Kind::Closed, {}});
  EXPECT_EQ(first.get(), closed);
  EXPECT_EQ(second.get(), closed);
  EXPECT_EQ(reads->request_font(1), closed);
}

TEST(FontProviderTest, KeepsTheFirstListOnly) {
  testing::EventLog log;
  FontProvider fonts(std::make_shared<ReadRegistry>(log.sink));
  EXPECT_EQ(fonts.fonts(), std::nullopt);
  const protocol::FontFace serif{1, "Serif", "Regular", 400, false, 1};
  EXPECT_TRUE(fonts.store_fonts({serif}));
  EXPECT_FALSE(fonts.store_fonts({}));
  EXPECT_EQ(fonts.fonts(), std::vector<protocol::FontFace>{serif});
}

}  // namespace
}  // namespace osmirapdf::engine
