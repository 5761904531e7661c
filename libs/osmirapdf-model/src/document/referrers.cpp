#include "osmirapdf/model/referrers.hpp"

#include <cstddef>
#include <string>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// One pending step of the walk: the value to visit and the path length to restore
// once it and everything below it are done. Explicit so that a deeply nested value
// read from a file cannot exhaust the stack.
struct Frame {
  const syntax::Object* value = nullptr;     // a value to visit, or
  const syntax::Dictionary* dict = nullptr;  // a dictionary's entries to visit
  std::size_t next = 0;                      // next entry or element
  std::size_t base = 0;                      // path length of this frame's value
};

}  // namespace

void reference_paths(const syntax::Object& value, std::uint32_t target, std::string& path,
                     std::vector<std::string>& out) {
  const std::size_t start = path.size();
  std::vector<Frame> stack;
  stack.push_back(Frame{&value, nullptr, 0, start});
  while (!stack.empty()) {
    Frame& top = stack.back();
    path.resize(top.base);
    if (top.dict != nullptr) {
      if (top.next >= top.dict->size()) {
        stack.pop_back();
        continue;
      }
      const auto& entry = *(top.dict->begin() + static_cast<std::ptrdiff_t>(top.next++));
      path += '/';
      path += syntax::utf8_decode_lossy(entry.key.bytes());
      const std::size_t base = path.size();
      stack.push_back(Frame{&entry.value, nullptr, 0, base});
      continue;
    }
    const syntax::Object& v = *top.value;
    if (const auto* array = v.as_array()) {
      if (top.next >= array->size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = top.next++;
      path += '[';
      path += std::to_string(i);
      path += ']';
      const std::size_t base = path.size();
      stack.push_back(Frame{&(*array)[i], nullptr, 0, base});
      continue;
    }
    const syntax::Dictionary* dict = v.as_dictionary();
    if (dict == nullptr && v.is_stream()) dict = &v.as_stream()->dict();
    if (dict != nullptr) {
      top.dict = dict;
      top.next = 0;
      continue;
    }
    if (const auto* ref = v.as_reference(); ref != nullptr && ref->number == target) {
      out.push_back(path);
    }
    stack.pop_back();
  }
  path.resize(start);
}

void dict_reference_paths(const syntax::Dictionary& dict, std::uint32_t target,
                          std::string& path, std::vector<std::string>& out) {
  const std::size_t start = path.size();
  for (const auto& entry : dict) {
    path += '/';
    path += syntax::utf8_decode_lossy(entry.key.bytes());
    reference_paths(entry.value, target, path, out);
    path.resize(start);
  }
}

}  // namespace osmirapdf::model
