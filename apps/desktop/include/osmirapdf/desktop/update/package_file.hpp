#pragma once

// A downloaded update package kept on disk rather than in memory. The file has no
// name from the moment it is made: a failed download, a crash or a kill leaves
// nothing behind, and its space goes back when the last copy of the handle closes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace osmirapdf::desktop {

// The package read-only and whole in the address space, for the readers that need it
// in one piece; the pages come from the file, not from the heap.
class MappedPackage {
 public:
  MappedPackage() = default;
  MappedPackage(const void* data, std::size_t size) : data_(data), size_(size) {}
  MappedPackage(MappedPackage&& other) noexcept;
  MappedPackage& operator=(MappedPackage&& other) noexcept;
  MappedPackage(const MappedPackage&) = delete;
  MappedPackage& operator=(const MappedPackage&) = delete;
  ~MappedPackage();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Copies share the one file: it is written by the download alone, before the package
// is handed on, and only read after that.
class PackageFile {
 public:
  // A new empty file in `folder`, which is made (private to the user) when missing.
  static std::expected<PackageFile, std::string> create(const std::filesystem::path& folder);
  // A new file in `folder` holding `bytes`.
  static std::expected<PackageFile, std::string> holding(std::string_view bytes, const std::filesystem::path& folder);

  [[nodiscard]] std::expected<void, std::string> append(std::string_view bytes);
  std::uint64_t size() const;
  // The bytes from the start, in pieces of at most 1 MiB, for as long as `take`
  // answers true.
  [[nodiscard]] std::expected<void, std::string> read(const std::function<bool(std::string_view)>& take) const;
  [[nodiscard]] std::expected<MappedPackage, std::string> map() const;

 private:
  struct Handle;
  explicit PackageFile(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<Handle> handle_;
};

}  // namespace osmirapdf::desktop
