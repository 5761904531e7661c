#pragma once

// The machine's fonts for the engine, which cannot open files in its sandbox. At
// start-up a thread scans the system's font folders and reads, of every OpenType
// face, only the table directory, the `name` table and the `OS/2` table; the engine
// later asks for a face by its id and gets it back as a standalone font file. Fonts
// are outside input: whatever cannot be read is skipped silently, and caps keep the
// list small however many or however large the files are.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::desktop {

// The caps of one scan.
inline constexpr std::size_t kMaxCollectionFaces = 256;
inline constexpr std::size_t kMaxFaceTables = 512;
inline constexpr std::uint64_t kMaxFaceTableBytes = 48ull << 20;
inline constexpr std::size_t kMaxListedFaces = 8192;
inline constexpr std::uint64_t kNameBudget = 4ull << 20;
inline constexpr std::size_t kMaxNameCharacters = 256;
inline constexpr int kMaxFolderDepth = 6;

// One entry of a face's table directory.
struct FontTable {
  std::array<char, 4> tag{};
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const FontTable&, const FontTable&) = default;
};

// What the scan reads of one face.
struct FaceNames {
  std::string family;
  std::string style;
  std::uint16_t weight = 400;
  bool italic = false;
  std::uint8_t charsets = 1;
  friend bool operator==(const FaceNames&, const FaceNames&) = default;
};

// One face of a file that could be read: where its directory starts, its tables in
// file order, and its names.
struct ScannedFace {
  std::uint32_t index = 0;  // the face's number in its file (0 but in a collection)
  std::uint64_t offset = 0;
  std::vector<FontTable> tables;
  FaceNames names;
};

// Positional reads of exactly `length` bytes; a short read is an error.
using FontReadAt = std::function<std::expected<std::string, SystemError>(std::uint64_t offset, std::size_t length)>;

// Reads over bytes in memory.
FontReadAt bytes_reader(std::string_view bytes);

// The readable faces of one font file, in file order; an unreadable file gives none.
std::vector<ScannedFace> read_font_file(const FontReadAt& read);

// The names and style of a face from its tables; why not on failure ("no name
// table", "no family name", "truncated table").
std::expected<FaceNames, std::string_view> read_face_names(const FontReadAt& read,
                                                           const std::vector<FontTable>& tables);

// The face as a standalone font file: a fresh table directory and its tables, each
// aligned to 4 bytes, with zero checksums.
std::expected<std::string, SystemError> build_standalone_font(const FontReadAt& read, std::uint64_t offset,
                                                              const std::vector<FontTable>& tables);

// One face as kept by the scan.
struct ListedFace {
  protocol::FontFace face;
  std::filesystem::path path;
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::vector<FontTable> tables;
};

struct SystemFonts {
  std::vector<ListedFace> faces;  // in id order
  std::chrono::nanoseconds took{0};
  std::uint64_t names = 0;    // bytes of the name budget used
  std::uint64_t dropped = 0;  // readable faces left out at a cap
};

// Lists the face, or counts it as dropped when the list or the name budget is full.
void add_face(SystemFonts& fonts, const std::filesystem::path& path, ScannedFace face);

// Where the scan looks and what it knows of the user.
struct FontPlaces {
  std::vector<std::filesystem::path> folders;  // the fixed folders
  std::filesystem::path fonts_conf;            // fontconfig's main file
  std::filesystem::path conf_d;                // its folder of further files
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> xdg_data_home;
};

// The machine's: the four fixed folders, /etc/fonts, HOME and XDG_DATA_HOME.
FontPlaces system_font_places();

// The folders the `<dir>` entries of one fontconfig file name.
std::vector<std::filesystem::path> fontconfig_dirs(std::string_view text, const std::filesystem::path& file,
                                                   const FontPlaces& places);

// The fixed folders, then those of fonts.conf and every entry of conf.d.
std::vector<std::filesystem::path> font_folders(const FontPlaces& places);

// Whether a file name has the extension otf, ttf, otc or ttc, in any case.
bool has_font_extension(std::string_view name);

// The font files under the folders, sorted and without duplicates.
std::vector<std::filesystem::path> font_files(const std::vector<std::filesystem::path>& folders);

// Opens a font file without blocking on it, or fails when it is not a regular file
// (a FIFO or a device named like a font).
std::expected<int, SystemError> open_font_file(const std::filesystem::path& path);
FontReadAt file_reader(int descriptor);

// The whole scan.
SystemFonts scan_system_fonts(const FontPlaces& places);

// How the engine client reaches the fonts.
class FontSource {
 public:
  virtual ~FontSource() = default;
  virtual std::vector<protocol::FontFace> face_list() = 0;
  virtual std::expected<std::string, SystemError> read_face(std::uint32_t id) = 0;
  virtual std::uint64_t dropped_count() = 0;
};

// The font source of a desktop process: the scan on the thread "system-fonts",
// its result in a cell filled once. Every operation first waits for the scan.
class BackgroundFonts final : public FontSource {
 public:
  using Scan = std::function<SystemFonts()>;

  // Starts the scan; if the thread cannot start, the list stays empty.
  static std::shared_ptr<BackgroundFonts> start(Scan scan);
  static std::shared_ptr<BackgroundFonts> start() {
    return start([] { return scan_system_fonts(system_font_places()); });
  }
  ~BackgroundFonts() override;

  std::vector<protocol::FontFace> face_list() override;
  // "the font scan didn't run", "no such font face", or the file's failure.
  std::expected<std::string, SystemError> read_face(std::uint32_t id) override;
  std::uint64_t dropped_count() override;

  // For diagnostics: the list's counts, or that it is still uninitialised.
  std::string debug_text() const;

  BackgroundFonts() = default;
  BackgroundFonts(const BackgroundFonts&) = delete;
  BackgroundFonts& operator=(const BackgroundFonts&) = delete;

 private:
  struct Cell {
    std::mutex lock;
    std::optional<SystemFonts> fonts;
  };
  const SystemFonts* wait();

  std::shared_ptr<Cell> list_ = std::make_shared<Cell>();
  mutable std::mutex scan_lock_;
  std::condition_variable joined_;
  std::thread scan_;
  bool joining_ = false;
};

}  // namespace osmirapdf::desktop
