#include <pthread.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/fonts/system_fonts.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// A name's share of the budget: its family and style bytes and 16 for the face.
std::uint64_t name_cost(const FaceNames& names) { return names.family.size() + names.style.size() + 16; }

}  // namespace

void add_face(SystemFonts& fonts, const fs::path& path, ScannedFace face) {
  const std::uint64_t cost = name_cost(face.names);
  if (fonts.faces.size() >= kMaxListedFaces || fonts.names + cost > kNameBudget) {
    ++fonts.dropped;
    return;
  }
  fonts.names += cost;
  ListedFace listed;
  listed.face.id = static_cast<std::uint32_t>(fonts.faces.size());
  listed.face.family = std::move(face.names.family);
  listed.face.style = std::move(face.names.style);
  listed.face.weight = face.names.weight;
  listed.face.italic = face.names.italic;
  listed.face.charsets = face.names.charsets;
  listed.path = path;
  listed.index = face.index;
  listed.offset = face.offset;
  listed.tables = std::move(face.tables);
  fonts.faces.push_back(std::move(listed));
}

SystemFonts scan_system_fonts(const FontPlaces& places) {
  const auto began = std::chrono::steady_clock::now();
  SystemFonts fonts;
  for (const auto& path : font_files(font_folders(places))) {
    const auto descriptor = open_font_file(path);
    if (!descriptor) continue;
    for (auto& face : read_font_file(file_reader(*descriptor))) add_face(fonts, path, std::move(face));
    ::close(*descriptor);
  }
  fonts.took = std::chrono::steady_clock::now() - began;
  return fonts;
}

std::shared_ptr<BackgroundFonts> BackgroundFonts::start(Scan scan) {
  auto fonts = std::make_shared<BackgroundFonts>();
  try {
    fonts->scan_ = std::thread([cell = fonts->list_, scan = std::move(scan)] {
      const crash::ThreadSignalStack signal_stack;
      pthread_setname_np(pthread_self(), "system-fonts");
      try {
        SystemFonts result = scan();
        const std::scoped_lock lock(cell->lock);
        if (!cell->fonts) cell->fonts = std::move(result);
      } catch (...) {
        // A failed scan leaves the list empty; the program goes on without fonts.
      }
    });
  } catch (const std::system_error&) {
    // Without the thread the cell never fills and every list is empty.
  }
  return fonts;
}

BackgroundFonts::~BackgroundFonts() {
  if (scan_.joinable()) scan_.join();
}

const SystemFonts* BackgroundFonts::wait() {
  std::unique_lock lock(scan_lock_);
  if (scan_.joinable() && !joining_) {
    joining_ = true;
    std::thread handle = std::move(scan_);
    lock.unlock();
    handle.join();
    lock.lock();
    joining_ = false;
    joined_.notify_all();
  } else {
    // A caller that comes while the first one joins waits for the scan too, rather
    // than finding the list still empty.
    joined_.wait(lock, [this] { return !joining_; });
  }
  lock.unlock();
  const std::scoped_lock cell(list_->lock);
  return list_->fonts ? &*list_->fonts : nullptr;
}

std::vector<protocol::FontFace> BackgroundFonts::face_list() {
  std::vector<protocol::FontFace> faces;
  if (const SystemFonts* fonts = wait()) {
    faces.reserve(fonts->faces.size());
    for (const auto& listed : fonts->faces) faces.push_back(listed.face);
  }
  return faces;
}

std::uint64_t BackgroundFonts::dropped_count() {
  const SystemFonts* fonts = wait();
  return fonts == nullptr ? 0 : fonts->dropped;
}

std::expected<std::string, SystemError> BackgroundFonts::read_face(std::uint32_t id) {
  const SystemFonts* fonts = wait();
  if (fonts == nullptr) return std::unexpected(SystemError::with_kind(IoKind::other, "the font scan didn't run"));
  if (id >= fonts->faces.size()) return std::unexpected(SystemError::with_kind(IoKind::other, "no such font face"));
  const ListedFace& listed = fonts->faces[id];
  const auto descriptor = open_font_file(listed.path);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto font = build_standalone_font(file_reader(*descriptor), listed.offset, listed.tables);
  ::close(*descriptor);
  return font;
}

std::string BackgroundFonts::debug_text() const {
  std::string list = "uninitialised";
  {
    const std::scoped_lock cell(list_->lock);
    if (list_->fonts) {
      const auto& fonts = *list_->fonts;
      list = fmt::format("SystemFonts {{ faces: {}, names: {}, dropped: {}, took: {}ns }}", fonts.faces.size(),
                         fonts.names, fonts.dropped, fonts.took.count());
    }
  }
  const std::scoped_lock lock(scan_lock_);
  return fmt::format("BackgroundFonts {{ list: {}, scan: {} }}", list,
                     scan_.joinable() || joining_ ? "running" : "joined");
}

}  // namespace osmirapdf::desktop
