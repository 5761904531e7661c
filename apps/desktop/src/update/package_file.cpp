/*
 * Keeps a downloaded update in a temporary file that has no name on disk, and gives the bytes back
 * in pieces or as a read-only mapping. An open descriptor and a byte count sit together in one
 * handle, and the count, not the file's own length, decides where the next bytes go and how much
 * is read or mapped. Making the file comes first, then appending, then reading or mapping what was
 * appended.
 */
#include "osmirapdf/desktop/update/package_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "files/regular_file.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

std::string errno_message(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Makes each missing level in turn, open to the owner only; levels that exist keep their mode. An
// absolute path starts with "/", where EEXIST is the normal answer.
std::error_code make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  return {};
}

}  // namespace

struct PackageFile::Handle {
  FileDescriptor fd;
  std::uint64_t size = 0;
};

MappedPackage::MappedPackage(MappedPackage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedPackage& MappedPackage::operator=(MappedPackage&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<void*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedPackage::~MappedPackage() {
  if (data_ != nullptr) ::munmap(const_cast<void*>(data_), size_);
}

std::expected<PackageFile, std::string> PackageFile::create(const std::filesystem::path& folder) {
  if (const auto made = make_private_folder(folder)) {
    return std::unexpected("could not make the update folder " + folder.string() + ": " + made.message());
  }
  std::string pattern = (folder / "package-XXXXXX").string();
  // mkostemp writes the chosen name into pattern, which the unlink below needs. O_CLOEXEC keeps
  // programs started later from inheriting the file.
  FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_message("could not make the update's file", errno));
  // Nameless from here on: nothing is left however the download or the process ends.
  if (::unlink(pattern.c_str()) != 0) {
    const int error = errno;
    return std::unexpected(errno_message("could not make the update's file", error));
  }
  auto handle = std::make_shared<Handle>();
  handle->fd = std::move(fd);
  return PackageFile(std::move(handle));
}

std::expected<PackageFile, std::string> PackageFile::holding(std::string_view bytes,
                                                             const std::filesystem::path& folder) {
  auto file = create(folder);
  if (!file) return file;
  if (auto written = file->append(bytes); !written) return std::unexpected(std::move(written).error());
  return file;
}

std::expected<void, std::string> PackageFile::append(std::string_view bytes) {
  // The count grows only by what was really written, so it stays right after a short write: 10
  // bytes at size 100 with 4 written gives size 104, and the other 6 go there.
  while (!bytes.empty()) {
    const ssize_t wrote = ::pwrite(handle_->fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(handle_->size));
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so a full disk is reported in its place.
    if (wrote <= 0) return std::unexpected(errno_message("could not write the update's file", wrote < 0 ? errno : ENOSPC));
    handle_->size += static_cast<std::uint64_t>(wrote);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::uint64_t PackageFile::size() const { return handle_->size; }

std::expected<void, std::string> PackageFile::read(const std::function<bool(std::string_view)>& take) const {
  std::vector<char> piece(kReadPiece);
  // 2.5 MiB arrives as pieces of 1, 1 and 0.5 MiB. The buffer is reused, so a view is good only
  // during its call to take.
  for (std::uint64_t at = 0; at < handle_->size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, handle_->size - at));
    auto got = read_fully_at(handle_->fd.get(), at, std::span(piece.data(), want));
    if (!got) return std::unexpected("could not read the update's file: " + got.error().text());
    if (*got != want) return std::unexpected(std::string("the update's file is shorter than what was written"));
    // Stopping early counts as success; a caller that stops because of an error must remember that
    // itself.
    if (!take(std::string_view(piece.data(), want))) return {};
    at += want;
  }
  return {};
}

std::expected<MappedPackage, std::string> PackageFile::map() const {
  // mmap refuses a length of zero, so an empty package gets an empty mapping.
  if (handle_->size == 0) return MappedPackage();
  const auto size = static_cast<std::size_t>(handle_->size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle_->fd.get(), 0);
  if (data == MAP_FAILED) return std::unexpected(errno_message("could not read the update's file", errno));
  return MappedPackage(data, size);
}

}  // namespace osmirapdf::desktop
