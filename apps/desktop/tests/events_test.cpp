/*
 * Checks that notify_file_changed sends a single event to the named window through a recording
 * sink, and that tab_arrived_event builds the exact payload for a moved tab.
 */
#include "osmirapdf/desktop/commands/events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "recording_sink.hpp"

namespace osmirapdf::desktop {
namespace {

TEST(DesktopEventsTest, FileChangeGoesToTheOneWindowAndAFailureIsOnlyLogged) {
  RecordingSink sink;
  notify_file_changed(sink, "w2", "document://missing", 12);
  ASSERT_EQ(sink.sent.size(), 1U);
  EXPECT_EQ(sink.sent[0], (RecordingSink::Sent{"w2", "document://missing", R"({"doc":12})"}));
  // The sink now refuses to send. The call must still return normally, and the count stays at 1
  // because nothing new was delivered.
  sink.refuse = true;
  notify_file_changed(sink, "w3", "document://conflict", 1);
  EXPECT_EQ(sink.sent.size(), 1U);
}

TEST(DesktopEventsTest, ArrivedTabIsOneReadyPairWithItsViewSorted) {
  const auto view = json::parse(R"({"zoom":2,"point":[1,2],"rotation":0})");
  ASSERT_TRUE(view);
  const ArrivedTab tab{{5, "a.pdf", 9, 0, false, false, false, {}}, *view};
  // The view's keys arrive as zoom, point, rotation and leave in sorted order.
  const auto ready = tab_arrived_event(tab);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->name, "tab://arrived");
  EXPECT_EQ(ready->payload,
            R"({"document":{"doc":5,"name":"a.pdf","size":9,"pageCount":0,"encrypted":false,"needsPassword":false,)"
            R"("repaired":false,"pages":[]},"view":{"point":[1,2],"rotation":0,"zoom":2}})");
}

}  // namespace
}  // namespace osmirapdf::desktop
