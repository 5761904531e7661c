/*
 * Keeps a password in a heap block that is locked into memory where possible and wiped before it
 * is freed. The constructor copies the password and locks the pages around a block of fixed size,
 * remembering the range in lock_; release() undoes these steps in reverse and leaves the object
 * empty. Move assignment hands over block and range together, so one object at a time answers for
 * both.
 */
#include "osmirapdf/desktop/client/secret_buffer.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "error/log.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::desktop {
namespace {

// Set by the first failed lock of the process, so the warning is written once.
std::atomic<bool> g_lock_warned{false};

// The system calls themselves: the sanitizers' runtimes replace mlock and munlock
// with calls that do nothing and succeed, which would hide a refused lock.
int lock_pages(const void* start, std::size_t length) {
  return static_cast<int>(::syscall(SYS_mlock, start, length));
}
int unlock_pages(const void* start, std::size_t length) {
  return static_cast<int>(::syscall(SYS_munlock, start, length));
}

// sysconf gives -1 when it can't tell, and a zero would divide by zero in the rounding of the lock
// range.
std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// An alignment of 0 means plain malloc. Otherwise size has to be a multiple of alignment, as
// aligned_alloc asks. malloc(0) may return null, which would look like a lack of memory here, so
// one byte is asked for instead.
char* allocate(std::size_t size, std::size_t alignment) {
  void* block = alignment > 0 ? std::aligned_alloc(alignment, size) : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<char*>(block);
}

}  // namespace

SecretBuffer::SecretBuffer(std::string_view password) : length_(password.size()) {
  // A password longer than the block gets exactly its size and leaves lock_ empty, so release()
  // has nothing to unlock.
  if (password.size() > kBlockSize) {
    storage_ = allocate(password.size(), 0);
    capacity_ = password.size();
    std::memcpy(storage_, password.data(), password.size());
    return;
  }
  storage_ = allocate(kBlockSize, kBlockSize);
  capacity_ = kBlockSize;
  std::memset(storage_, 0, kBlockSize);
  if (!password.empty()) std::memcpy(storage_, password.data(), password.size());

  const std::size_t page = page_size();
  // Rounds outwards to whole pages. With pages of 4096 and a block of 64 bytes at address 8256,
  // begin is 8192 and end is 12288, so one page is locked.
  const auto begin = reinterpret_cast<std::uintptr_t>(storage_) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(storage_) + kBlockSize + page - 1) / page * page;
  const auto* start = reinterpret_cast<const void*>(begin);
  if (lock_pages(start, end - begin) == 0) {
    lock_ = LockedRange{start, end - begin};
    return;
  }
  // Read before the logger runs, as its own calls may change errno.
  const int error = errno;
  if (!g_lock_warned.exchange(true)) {
    logger(kSecretLogTarget)->warn("could not lock a password into memory ({}); it may reach swap",
                                   SystemError::from_errno(error).text());
  }
}

// The own block is released first, and the other side is left with null storage, for which
// release() does nothing. Without the self check the password would be wiped and lost.
SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    release();
    storage_ = std::exchange(other.storage_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    length_ = std::exchange(other.length_, 0);
    lock_ = std::exchange(other.lock_, std::nullopt);
  }
  return *this;
}

void SecretBuffer::release() noexcept {
  if (storage_ == nullptr) return;
  // Wipes the capacity, not just the length, and does so while the pages are still locked. After
  // free the block may no longer be touched.
  syntax::secure_wipe(storage_, capacity_);
  // The bytes are already zero, so a failed unlock leaves nothing behind.
  if (lock_) static_cast<void>(unlock_pages(lock_->start, lock_->length));
  std::free(storage_);
  storage_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  lock_.reset();
}

}  // namespace osmirapdf::desktop
