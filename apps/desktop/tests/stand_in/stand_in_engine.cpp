// An engine for the supervisor's unit tests, made of the protocol library alone: it
// does, by the scenario named on its command line, what the real engine cannot be
// made to do. It answers Hello with a Ready (version 18, the scenario's layers) and
// then every request by the scenario; it ends when its standard input closes.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace protocol = osmirapdf::protocol;
namespace event = osmirapdf::protocol::event;
namespace records = osmirapdf::records;

namespace {

protocol::FdWriter out(STDOUT_FILENO);
// The heartbeat thread of "slow-start" writes too.
std::mutex out_lock;

void send(const protocol::EngineEvent& message, std::string_view body = {}) {
  const std::lock_guard held(out_lock);
  if (!protocol::write_frame(out, message, body)) std::exit(3);
}

// What the desktop answered to one of the engine's own questions, told back as an
// Error of no request so the test sees it among the notes.
void tell(std::string text) { send(event::Error{std::nullopt, protocol::ErrorKind::Io, std::move(text)}); }

std::vector<protocol::SandboxLayer> layers_of(std::string_view scenario) {
  if (scenario == "off") return {protocol::layer::Off{}};
  if (scenario == "none") return {};
  if (scenario == "no-seccomp") return {protocol::layer::NoNewPrivs{}, protocol::layer::MemoryLimit{}};
  return {protocol::layer::NoNewPrivs{}, protocol::layer::Seccomp{}, protocol::layer::Landlock{3, false},
          protocol::layer::MemoryLimit{}};
}

std::optional<protocol::ReqId> req_of(const protocol::EngineRequest& request) {
  return std::visit(
      [](const auto& r) -> std::optional<protocol::ReqId> {
        if constexpr (requires { r.req; }) {
          return r.req;
        } else {
          return std::nullopt;
        }
      },
      request);
}

// The "tiles" scenario: the page number of a tile request says how it is answered.
void answer_tile(const protocol::request::RenderTile& tile) {
  const auto pixels = [](std::uint32_t w, std::uint32_t h) { return std::string(std::size_t{w} * h * 4, '\x33'); };
  switch (tile.page) {
    case 0:  // one row short: a tile at the page's edge
      send(event::Tile{tile.req, tile.w, tile.h - 1, protocol::PixelFormat::Rgba8}, pixels(tile.w, tile.h - 1));
      return;
    case 1:  // wider than asked
      send(event::Tile{tile.req, tile.w + 1, tile.h, protocol::PixelFormat::Rgba8}, pixels(tile.w + 1, tile.h));
      return;
    case 2:  // a byte short
      send(event::Tile{tile.req, tile.w, tile.h, protocol::PixelFormat::Rgba8}, pixels(tile.w, tile.h).substr(1));
      return;
    case 3:
      send(event::Tile{tile.req, tile.w, tile.h, protocol::PixelFormat::Bgra8}, pixels(tile.w, tile.h));
      return;
    case 4:
      send(event::Error{tile.req, protocol::ErrorKind::EditRefused, "the engine's own words"});
      return;
    case 5:
      send(event::NeedsPassword{tile.req, tile.doc});
      return;
    case 6:
      send(event::Error{tile.req, protocol::ErrorKind::Cancelled, "anything"});
      return;
    default:  // no answer: the request's time runs out
      return;
  }
}

// Print bands in the "tiles" scenario: a page 100 pixels wide and 30 high in three
// bands of 10 rows; the page number says how the band is answered.
void answer_band(const protocol::request::RenderBand& band) {
  const event::PrintBand fitting{band.req, band.dpi, 100, 30, band.band * 10, 10, 3, band.format};
  const std::string pixels(100 * 10 * 4, '\x44');
  switch (band.page) {
    case 0:
      send(fitting, pixels);
      return;
    case 1:  // a byte short
      send(fitting, pixels.substr(1));
      return;
    default:  // no answer until it is cancelled
      return;
  }
}

// The "reopen" scenario: every document opens but the second, whose open ends the
// engine with exit status 3.
void answer_reopen(const protocol::request::Open& open) {
  if (open.doc == 2) std::exit(3);
  send(event::Opened{open.req, open.doc, 1, false, false, false});
}

// The "refuse-kept" scenario: every document needs a password, and none works.
void answer_refusing(const protocol::EngineRequest& request, protocol::ReqId req) {
  if (const auto* open = std::get_if<protocol::request::Open>(&request)) {
    send(event::Opened{req, open->doc, 1, true, true, false});
  } else {
    send(event::Error{req, protocol::ErrorKind::WrongPassword, "no"});
  }
}

// The "edits" scenario: the kind of edit says how it is answered.
void answer_edit(const protocol::request::Edit& edit) {
  namespace edits = protocol::edit;
  if (std::holds_alternative<edits::Apply>(edit.request)) {
    records::EditReport report;
    report.changed = true;
    report.touched = {"p1"};
    report.pages = {{"p1", {612, 792, 0}}};
    report.sanitised = "{\"removed\":[1]}";
    report.security = "not json";
    send(event::Edited{edit.req, edit.doc, std::move(report)});
  } else if (std::holds_alternative<edits::Undo>(edit.request)) {
    send(event::NeedsPassword{edit.req, edit.doc});
  } else if (std::holds_alternative<edits::Redo>(edit.request)) {
    send(event::Error{edit.req, protocol::ErrorKind::EditDiverged, "the engine's words"});
  } else {
    send(event::Saved{edit.req, edit.doc, records::answer::Dropped{}});
  }
}

// The "saves" scenario: the document number says how its save jobs are answered.
// Every fetch is told back as "fetch OFFSET COUNT". Outputs are `kSavedLen` bytes, or
// 40 MiB for documents 2 and 7; byte i of an output is i % 251.
constexpr std::uint64_t kSavedLen = 3'000'000;
constexpr std::uint32_t kMiB = 1'048'576;

std::string output_bytes(std::uint64_t offset, std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((offset + i) % 251);
  return bytes;
}

void answer_save(const protocol::request::Save& save) {
  namespace job = protocol::save_job;
  namespace answer = records::answer;
  const auto saved = [&](records::SaveAnswer a, std::string_view body = {}) {
    send(event::Saved{save.req, save.doc, std::move(a)}, body);
  };
  const std::uint64_t len = save.doc == 2 || save.doc == 7 ? 40 * std::uint64_t{kMiB} : kSavedLen;
  if (std::holds_alternative<job::Plan>(save.job)) return saved(answer::Written{});
  if (std::holds_alternative<job::ExportAttachment>(save.job)) return saved(answer::Planned{});
  if (const auto* write = std::get_if<job::Write>(&save.job)) {
    const auto mode = write->request.rewrite ? records::SaveMode::FullRewrite : records::SaveMode::Incremental;
    return saved(answer::Written{{mode, len, false, false}});
  }
  if (std::holds_alternative<job::Part>(save.job)) {
    return saved(answer::Written{{records::SaveMode::FullRewrite, len, false, false}});
  }
  if (std::holds_alternative<job::Adopt>(save.job)) return saved(answer::Dropped{});
  if (std::holds_alternative<job::Drop>(save.job)) {
    tell("drop");
    return send(event::Error{save.req, protocol::ErrorKind::SaveRefused, "nothing to drop"});
  }
  const auto* fetch = std::get_if<job::Fetch>(&save.job);
  if (fetch == nullptr) return send(event::Error{save.req, protocol::ErrorKind::Invalid, "not here"});
  tell("fetch " + std::to_string(fetch->offset) + " " + std::to_string(fetch->len));
  const std::uint64_t whole = std::min<std::uint64_t>(fetch->len, len - std::min(len, fetch->offset));
  switch (save.doc) {
    case 2:  // short chunks of 1 MiB
      return saved(answer::Bytes{}, output_bytes(fetch->offset, std::min<std::uint64_t>(whole, kMiB)));
    case 3:
      return saved(answer::Bytes{});
    case 4:
      return saved(answer::Bytes{}, output_bytes(fetch->offset, std::uint64_t{fetch->len} + 1));
    case 5:
      return saved(answer::Adopted{});
    case 6:  // the engine dies after its first chunk
      if (fetch->offset > 0) std::exit(3);
      return saved(answer::Bytes{}, output_bytes(fetch->offset, std::min<std::uint64_t>(whole, kMiB)));
    default:
      return saved(answer::Bytes{}, output_bytes(fetch->offset, whole));
  }
}

// Documents of the "saves" scenario open with one page.
void answer_document(const protocol::EngineRequest& request, protocol::ReqId req) {
  if (const auto* open = std::get_if<protocol::request::Open>(&request)) {
    return send(event::Opened{req, open->doc, 1, false, false, false});
  }
  if (const auto* pages = std::get_if<protocol::request::DescribePages>(&request)) {
    return send(event::PageInfo{req, pages->doc, {{612, 792, 0}}, {"p1"}});
  }
  send(event::Properties{req, 1, "{}"});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scenario = argc > 1 ? argv[1] : "";
  protocol::FdReader in(STDIN_FILENO);
  for (;;) {
    auto frame = protocol::read_frame<protocol::EngineRequest>(in, protocol::kMaxFrameLen);
    if (!frame) return 0;
    const auto& request = frame->message;
    if (std::holds_alternative<protocol::request::Hello>(request)) {
      // A start as slow as a loaded machine makes it, then a heartbeat every second
      // from the first second on, as the engine beats.
      if (scenario == "slow-start") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::thread([] {
          for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            send(event::Heartbeat{});
          }
        }).detach();
      }
      send(event::Ready{protocol::kProtocolVersion, static_cast<std::uint32_t>(::getpid()),
                        protocol::SandboxLevel{layers_of(scenario)}});
      continue;
    }
    // An engine that has stopped reading: its input pipe fills, and stays full.
    if (scenario == "deaf") {
      for (;;) ::pause();
    }
    if (const auto* failed = std::get_if<protocol::request::RangeFailed>(&request)) {
      tell("read failed: " + failed->message);
      continue;
    }
    if (const auto* failed = std::get_if<protocol::request::FontFailed>(&request)) {
      tell("font failed: " + failed->message);
      continue;
    }
    if (scenario == "tiles") {
      if (const auto* cancel = std::get_if<protocol::request::Cancel>(&request)) {
        // As the real engine does: the cancelled request ends with its own Error.
        tell("cancel " + std::to_string(cancel->target));
        send(event::Error{cancel->target, protocol::ErrorKind::Cancelled, "cancelled"});
        continue;
      }
      if (const auto* tile = std::get_if<protocol::request::RenderTile>(&request)) {
        answer_tile(*tile);
        continue;
      }
      if (const auto* band = std::get_if<protocol::request::RenderBand>(&request)) {
        answer_band(*band);
        continue;
      }
    }
    const auto req = req_of(request);
    if (!req) continue;
    if (scenario == "reopen" && std::holds_alternative<protocol::request::Open>(request)) {
      answer_reopen(std::get<protocol::request::Open>(request));
    } else if (scenario == "refuse-kept") {
      answer_refusing(request, *req);
    } else if (scenario == "edits" && std::holds_alternative<protocol::request::Edit>(request)) {
      answer_edit(std::get<protocol::request::Edit>(request));
    } else if (scenario == "saves" && std::holds_alternative<protocol::request::Save>(request)) {
      answer_save(std::get<protocol::request::Save>(request));
    } else if (scenario == "saves") {
      answer_document(request, *req);
    } else if (scenario == "misreply") {
      send(event::Properties{*req, 1, "{}"});
    } else if (scenario == "wrong-req") {
      send(event::Properties{*req + 1000, 1, "{}"});
    } else if (scenario == "panic") {
      send(event::Panic{{"the first", std::nullopt, {}}});
      send(event::Panic{{"the second", protocol::SourceLocation{"job.cpp", 7, 3}, {}}});
      return 0;
    } else if (scenario == "huge") {
      // A length field one over the cap, and nothing after it.
      const std::uint32_t length = protocol::kMaxFrameLen + 1;
      const char bytes[4] = {static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
                             static_cast<char>((length >> 16) & 0xff), static_cast<char>(length >> 24)};
      (void)out.write_all(std::string_view(bytes, 4));
      (void)out.flush();
    } else if (scenario == "questions") {
      // Questions the desktop must refuse, then one for a reply it never asked for,
      // then the answer.
      send(event::ReadRange{501, 1, 0, 0xffffffffu});
      send(event::ReadRange{502, 77, 0, 10});
      send(event::FontRequest{503, 99999});
      send(event::Properties{*req + 5000, 1, "{\"stray\":true}"});
      send(event::Properties{*req, 1, "{\"ok\":true}"});
    } else {
      send(event::Properties{*req, 1, "{}"});
    }
  }
}
