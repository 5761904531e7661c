#pragma once

// A failure of the operating system as the desktop program reports it: an error
// number, or a kind with a text of its own. The kind decides codes such as
// "disk-full"; the text is what people read.

#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::desktop {

// The standard kinds of I/O failure that the program tells apart.
enum class IoKind {
  not_found,
  permission_denied,
  already_exists,
  read_only_filesystem,
  storage_full,
  quota_exceeded,
  interrupted,
  invalid_input,
  timed_out,
  other,
};

class SystemError {
 public:
  static SystemError from_errno(int number);
  static SystemError with_kind(IoKind kind, std::string text);
  // Another application changed the file while a save ran. It travels as a
  // failure of kind other; the save flows recognise it and report it apart.
  static SystemError changed();

  IoKind kind() const { return kind_; }
  std::optional<int> os_error() const { return os_error_; }
  bool is_changed() const { return changed_; }

  // The system's description and " (os error N)", or the text it was made with.
  std::string text() const;

  friend bool operator==(const SystemError&, const SystemError&) = default;

 private:
  SystemError(IoKind kind, std::optional<int> os_error, std::string text, bool changed)
      : kind_(kind), os_error_(os_error), text_(std::move(text)), changed_(changed) {}

  IoKind kind_;
  std::optional<int> os_error_;
  std::string text_;
  bool changed_ = false;
};

// The kind an error number stands for; numbers outside the table are other.
IoKind io_kind_of_errno(int number);

// The system's description of an error number, as strerror gives it.
std::string errno_description(int number);

}  // namespace osmirapdf::desktop
