/*
 * Turns a JSON policy file into two optional settings: the file is gathered whole in memory, then
 * parsed. A file that can't be opened or read, malformed JSON and a top-level value that isn't an
 * object all give the same default policy, so callers can't tell these cases apart.
 */
#include "osmirapdf/os/update_policy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "osmirapdf/json/parse.hpp"

namespace osmirapdf::os {

UpdatePolicy read_update_policy() { return read_update_policy_file(std::filesystem::path(kUpdatePolicyFile)); }

UpdatePolicy read_update_policy_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char chunk[4096];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      // A read that failed part way is no policy, not half of one.
      if (got < 0) return {};
      return parse_update_policy(bytes);
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

UpdatePolicy parse_update_policy(std::string_view text) {
  const auto value = json::parse(text);
  if (!value || value->as_object() == nullptr) return {};
  UpdatePolicy policy;
  if (const json::Value* channel = value->find("UpdateChannel")) {
    // Text is kept exactly as written, untrimmed; a value of another type leaves this field unset
    // and doesn't affect the other.
    if (const json::Text* name = channel->as_text()) policy.channel = std::string(name->view());
  }
  if (const json::Value* disable = value->find("DisableUpdates")) {
    if (const bool* flag = disable->as_bool()) policy.disable_updates = *flag;
  }
  return policy;
}

}  // namespace osmirapdf::os
