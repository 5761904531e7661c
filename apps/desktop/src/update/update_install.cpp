/*
 * Puts a downloaded update in the place of the running AppImage. The pending package is verified,
 * mapped, unpacked if it is a compressed tar, written to a new folder beside the target and
 * renamed over it. Until that rename the old AppImage is untouched, so a failure at any earlier
 * step leaves a working program. The installer is chosen by whether the program runs as an
 * AppImage, and the same path serves a restart and a normal exit.
 */
#include "osmirapdf/desktop/update/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/update/update_package.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kElfMagic = "\x7f" "ELF";
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::size_t kTarBlock = 512;

std::string errno_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Unpacks the whole stream into memory and succeeds only if zlib reports its end, which includes
// the check of the gzip trailer.
std::expected<std::string, std::string> gunzip(std::string_view bytes) {
  z_stream stream{};
  // 16 + the largest window: a gzip header and trailer, nothing else.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("could not start zlib"));
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  int status = Z_OK;
  std::size_t left = bytes.size();
  while (status == Z_OK) {
    if (stream.avail_in == 0 && left > 0) {
      // zlib counts input in 32 bits, so longer input is fed in steps. next_in is not set again,
      // as inflate moves it along itself.
      const std::size_t step = std::min<std::size_t>(left, UINT_MAX);
      stream.avail_in = static_cast<uInt>(step);
      left -= step;
    }
    const std::size_t before = out.size();
    // Grows by 1 MiB and then gives back what inflate left unused: with 48,576 bytes left over,
    // 1,000,000 are kept. next_out is computed anew each time because resize may move the buffer.
    out.resize(before + (1U << 20));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = 1U << 20;
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    // No input left and no progress: the stream stops before its end.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) break;
    // With input or output still to come, this status only means that the call made no progress,
    // so the loop goes on.
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    return std::unexpected(std::string("the compressed AppImage is damaged or cut short"));
  }
  return out;
}

// A tar header's octal number: digits, maybe led by spaces and ended by a NUL or a space.
std::optional<std::uint64_t> tar_number(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool digits = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Stops before a multiplication by 8 would overflow. Octal "00000001750" followed by a NUL
    // gives 1000.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    digits = true;
  }
  for (; i < field.size(); ++i) {
    if (field[i] != '\0' && field[i] != ' ') return std::nullopt;
  }
  // A blank field is an error, not a size of zero.
  if (!digits) return std::nullopt;
  return value;
}

// A field that is completely filled has no NUL, and then all of it counts.
std::string_view c_field(std::string_view field) { return field.substr(0, std::min(field.find('\0'), field.size())); }

// True for an absolute name or one with ".." as a whole part: "a/../b" is caught, "a..b" is not.
bool escapes(std::string_view name) {
  if (name.starts_with('/')) return true;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Walks the archive header by header and returns the content of its single AppImage. Names serve
// only for checking and matching; none is used as a path on disk.
std::expected<std::string, std::string> appimage_from_tar(std::string_view tar) {
  const auto bad = [](std::string_view why) {
    return std::unexpected("the compressed AppImage is not a usable archive: " + std::string(why));
  };
  std::optional<std::string_view> found;
  std::size_t at = 0;
  while (at < tar.size()) {
    if (tar.size() - at < kTarBlock) return bad("it is cut short");
    const std::string_view header = tar.substr(at, kTarBlock);
    // A block of zeros marks the end of a tar archive; what follows is not read.
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const auto size = tar_number(header.substr(124, 12));
    if (!size) return bad("an entry's size is not a number");
    std::string name(c_field(header.substr(0, 100)));
    // The ustar format splits a long name, so the prefix is joined on before the name is judged.
    if (header.substr(257, 5) == "ustar") {
      if (const std::string_view prefix = c_field(header.substr(345, 155)); !prefix.empty()) {
        name = std::string(prefix) + "/" + name;
      }
    }
    if (escapes(name)) return bad("an entry's name leaves the archive");
    at += kTarBlock;
    // Written as a subtraction because at + size could overflow; at is not past the end here.
    if (*size > tar.size() - at) return bad("it is cut short");
    const char type = header[156];
    // These types hold plain file content; the NUL is the old way to mark one. Other files may lie
    // beside the AppImage and are skipped.
    if (type == '0' || type == '\0' || type == '7') {
      if (name.ends_with(".AppImage")) {
        if (found) return bad("it holds more than one AppImage");
        found = tar.substr(at, *size);
      }
    } else if (type != '5') {
      // Links, devices and the extended headers that rename entries.
      return bad("it holds an entry that is not a file or a folder");
    }
    // Content fills whole blocks: 1000 bytes take (1000 + 511) / 512 = 2 blocks, or 1024. The next
    // line stops at the end if the last padding is missing.
    const std::uint64_t padded = (*size + kTarBlock - 1) / kTarBlock * kTarBlock;
    at += std::min<std::uint64_t>(padded, tar.size() - at);
  }
  if (!found) return bad("it holds no AppImage");
  return std::string(*found);
}

// Closes on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// O_EXCL refuses a name that already exists. The file stays private to the owner until its content
// is complete, and fchmod then sets the mode without the umask's influence.
std::expected<void, std::string> write_synced(const fs::path& file, std::string_view bytes, mode_t mode) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(errno_text("could not create the new AppImage", errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::unexpected(errno_text("could not write the new AppImage", errno));
    done += static_cast<std::size_t>(wrote);
  }
  if (::fchmod(fd.get(), mode) != 0) return std::unexpected(errno_text("could not set the new AppImage's mode", errno));
  // Must come before the caller's rename; otherwise a crash could leave the target's name on
  // content that had not reached the disk.
  if (::fsync(fd.get()) != 0) return std::unexpected(errno_text("could not sync the new AppImage", errno));
  // Closed by hand because close can report a late write error; release keeps the destructor from
  // closing the number twice.
  if (::close(fd.release()) != 0) return std::unexpected(errno_text("could not write the new AppImage", errno));
  return {};
}

// Makes the rename itself last through a crash. Failure is ignored, as the new file is already in
// place.
void sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Lets callers hold an installer in every case instead of testing for none.
class RefusingInstaller final : public UpdateInstaller {
 public:
  std::expected<void, std::string> install(const PendingUpdate&) override {
    return std::unexpected(std::string("the program is not an AppImage"));
  }
};

}  // namespace

// An ELF file is taken to be the AppImage itself; gzip data must be a tar that holds one. Either
// way the caller gets its own copy of the bytes.
std::expected<std::string, std::string> appimage_from_package(std::string_view bytes) {
  if (bytes.starts_with(kElfMagic)) return std::string(bytes);
  if (!bytes.starts_with(kGzipMagic)) return std::unexpected(std::string(kNotAnAppImageText));
  auto tar = gunzip(bytes);
  if (!tar) return std::unexpected(std::move(tar).error());
  return appimage_from_tar(*tar);
}

// Beside the target, so that both are normally on one filesystem, which replace_appimage then
// checks.
std::expected<fs::path, std::string> make_temp_dir_beside(const fs::path& beside) {
  std::string pattern = (beside.parent_path() / ".osmirapdf-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(errno_text("could not make a folder beside the AppImage", errno));
  }
  return fs::path(pattern);
}

std::expected<void, std::string> replace_appimage(const fs::path& target, std::string_view image,
                                                  const MakeTempDir& make_temp_dir) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    return std::unexpected(errno_text("could not read the running AppImage", errno));
  }
  if (!S_ISREG(old.st_mode)) return std::unexpected("the running AppImage " + target.string() + " is not a file");
  auto folder = make_temp_dir(target);
  if (!folder) return std::unexpected(std::move(folder).error());
  const auto remove_folder = [&] {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
  };
  struct stat made {};
  // rename cannot cross filesystems, so a different device is refused before the image is written.
  if (::stat(folder->c_str(), &made) != 0 || made.st_dev != old.st_dev) {
    remove_folder();
    return std::unexpected(std::string(kOtherMountText));
  }
  const fs::path staged = *folder / target.filename();
  // Keeps the old file's permission bits, the executable ones among them: mode 0100755 & 07777 is
  // 0755.
  if (auto written = write_synced(staged, image, old.st_mode & 07777); !written) {
    remove_folder();
    return written;
  }
  // rename swaps the name in one step, so whoever opens the target finds either the old AppImage
  // or the whole new one.
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    // Saved first, because removing the folder can change errno.
    const int error = errno;
    remove_folder();
    return std::unexpected(errno_text("could not put the new AppImage in place", error));
  }
  remove_folder();
  sync_folder(target.parent_path());
  return {};
}

std::expected<void, std::string> AppImageInstaller::install(const PendingUpdate& update) {
  // Has to stay alive while the image is taken out, since bytes() looks into the mapping.
  const auto mapped = update.package.map();
  if (!mapped) return std::unexpected(mapped.error());
  auto image = appimage_from_package(mapped->bytes());
  if (!image) return std::unexpected(std::move(image).error());
  return replace_appimage(appimage_, *image, make_temp_dir_);
}

std::shared_ptr<UpdateInstaller> program_update_installer() {
  // The AppImage runtime sets this variable to the path of the AppImage file. Empty is treated
  // like unset.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0') {
    return std::make_shared<AppImageInstaller>(appimage);
  }
  return std::make_shared<RefusingInstaller>();
}

std::expected<void, std::string> install_pending_update(Updates& updates, std::string_view public_key,
                                                        UpdateInstaller& installer) {
  return updates.use_pending_update([&](const PendingUpdate& update) -> std::expected<void, std::string> {
    // Checked against the key directly before installing, in the same call that holds the update;
    // a failed check returns before the installer is reached.
    if (auto verified = verify_package(public_key, update.release, update.package); !verified) return verified;
    return installer.install(update);
  });
}

// On the way out there is no caller left to answer, so a failure only goes to the log.
void install_on_exit(Updates& updates, std::string_view public_key, UpdateInstaller& installer) {
  if (auto installed = install_pending_update(updates, public_key, installer); !installed) {
    logger(kUpdateLogTarget)->warn("could not install the update: {}", installed.error());
  }
}

}  // namespace osmirapdf::desktop
