/*
 * Decides whether an action, a movie annotation or a bare value can lead to a file outside the
 * document, answering true, false or a read error. The entry points at the end create a
 * short-lived Walk, which recurses through dictionaries, arrays and references until something
 * answers true. Strings on the way are judged by unsafe_file_name, according to the mode passed
 * down from the key they were found under. The caller's FileWalkBudget carries the visit count and
 * the settled answers from one walk to the next. Running out of visits, depth or loads answers
 * true, so an unfinished walk counts as reaching outside.
 */
#include "osmirapdf/model/external_refs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// A dictionary at depth 16 is still walked and one at 17 answers true; an array already at 16
// answers true as well, because its elements would sit at 17.
constexpr std::size_t kMaxDepth = 16;
// Applies to one Walk: the 65th object to be loaded answers true. Cache hits and steps back into
// an open cycle are not counted.
constexpr std::uint64_t kMaxResolved = 64;

using Key = std::pair<std::uint32_t, std::uint8_t>;

std::uint8_t mode_key(FileNameMode mode) { return static_cast<std::uint8_t>(mode); }

enum class EmbeddedFile : std::uint8_t { None, Stream, ExternalData, OverBudget };

class Walk {
 public:
  Walk(const cos::Reader& reader, FileWalkBudget& budget) : reader_(reader), budget_(budget) {}

  // Counts one visit; true when the budget is spent.
  bool visit() {
    ++budget_.visits;
    return budget_.limited && budget_.visits > budget_.limit;
  }

  // mode tells an action from a nested value: action_reaches_outside passes External, while
  // value() and reference() pass NotFile, which lets a dictionary without S be read as a file
  // specification with its own EF.
  OutsideResult dictionary(const syntax::Dictionary& dict, FileNameMode mode, std::size_t depth) {
    if (visit() || depth > kMaxDepth) return true;
    auto fs = resolve_name(reader_, syntax::dict_get(dict, "FS"));
    if (!fs) return std::unexpected(std::move(fs.error()));
    if (*fs && **fs == "URL") return true;

    auto s = resolve_name(reader_, syntax::dict_get(dict, "S"));
    if (!s) return std::unexpected(std::move(s.error()));
    // Only a media clip's D names data; elsewhere D is a destination or the like.
    std::optional<FileNameMode> data_mode;
    if (*s && **s == "MCD") data_mode = FileNameMode::External;
    if (*s && **s == "MCS") data_mode = FileNameMode::NotFile;

    // With External, any string under F or UF answers true. Only a file specification with an
    // embedded stream relaxes this to a check of the name itself.
    FileNameMode file_mode = FileNameMode::External;
    if (mode == FileNameMode::NotFile && syntax::dict_get(dict, "S") == nullptr) {
      auto embedded = embedded_file(dict);
      if (!embedded) return std::unexpected(std::move(embedded.error()));
      if (*embedded == EmbeddedFile::ExternalData || *embedded == EmbeddedFile::OverBudget) {
        return true;
      }
      if (*embedded == EmbeddedFile::Stream) file_mode = FileNameMode::EmbeddedName;
    }

    static constexpr std::array<std::string_view, 15> kKeys = {
        "R", "C", "D", "F", "UF", "FS", "Sound", "Movie", "Annotation", "MH", "BE", "SP",
        "Unix", "DOS", "Mac"};
    for (std::string_view key : kKeys) {
      const syntax::Object* entry = syntax::dict_get(dict, key);
      if (entry == nullptr) continue;
      // Under the remaining keys a string is ignored, yet dictionaries, arrays and references are
      // still searched for names deeper down.
      FileNameMode key_mode = FileNameMode::NotFile;
      if (key == "F" || key == "UF" || key == "Unix" || key == "DOS" || key == "Mac") {
        key_mode = file_mode;
      } else if (key == "D") {
        if (!data_mode) continue;
        key_mode = *data_mode;
      }
      auto answer = value(*entry, key_mode, depth);
      if (!answer || *answer) return answer;
    }
    return false;
  }

  OutsideResult value(const syntax::Object& object, FileNameMode mode, std::size_t depth) {
    if (visit()) return true;
    if (const syntax::PdfString* text = object.as_string()) {
      return unsafe_file_name(mode, text->bytes());
    }
    if (const syntax::Array* array = object.as_array()) return elements(*array, mode, depth);
    if (const syntax::Dictionary* dict = object.as_dictionary()) {
      return dictionary(*dict, FileNameMode::NotFile, depth + 1);
    }
    if (const syntax::ObjectId* id = object.as_reference()) return reference(*id, mode, depth);
    return false;
  }

 private:
  OutsideResult elements(const syntax::Array& array, FileNameMode mode, std::size_t depth) {
    if (depth + 1 > kMaxDepth) return true;
    for (const syntax::Object& element : array) {
      auto answer = value(element, mode, depth + 1);
      if (!answer || *answer) return answer;
    }
    return false;
  }

  // A single stream whose data lies in another file, shown by F, FFilter or FDecodeParms, decides
  // the answer even when the other key holds an ordinary embedded stream.
  std::expected<EmbeddedFile, cos::ReadError> embedded_file(const syntax::Dictionary& filespec) {
    const syntax::Object* ef_value = syntax::dict_get(filespec, "EF");
    if (ef_value == nullptr) return EmbeddedFile::None;
    if (visit()) return EmbeddedFile::OverBudget;
    auto ef = resolve_lenient(reader_, *ef_value);
    if (!ef) return std::unexpected(std::move(ef.error()));
    if (!*ef) return EmbeddedFile::None;
    const syntax::Dictionary* ef_dict = dict_of(***ef);
    if (ef_dict == nullptr) return EmbeddedFile::None;
    bool embedded = false;
    for (std::string_view key : {std::string_view("F"), std::string_view("UF")}) {
      const syntax::Object* file_value = syntax::dict_get(*ef_dict, key);
      if (file_value == nullptr) continue;
      if (visit()) return EmbeddedFile::OverBudget;
      auto file = resolve_lenient(reader_, *file_value);
      if (!file) return std::unexpected(std::move(file.error()));
      if (!*file) continue;
      const syntax::Stream* stream = (**file)->as_stream();
      if (stream == nullptr) continue;
      const syntax::Dictionary& sd = stream->dict();
      if (syntax::dict_contains(sd, "F") || syntax::dict_contains(sd, "FFilter") ||
          syntax::dict_contains(sd, "FDecodeParms")) {
        return EmbeddedFile::ExternalData;
      }
      embedded = true;
    }
    return embedded ? EmbeddedFile::Stream : EmbeddedFile::None;
  }

  std::optional<std::uint64_t> order_of(const Key& key) const {
    auto it = in_progress_.find(key);
    if (it == in_progress_.end()) return std::nullopt;
    return it->second;
  }

  // Remembers answers per object and handles cycles by settling objects that reach each other
  // together. Each opened object gets a rising order, and low_link_ records the lowest order its
  // subtree ran back into. Take dictionaries 5 and 7 that point at each other: 5 gets order 0, 7
  // gets 1, and 7 meets 5 again, so low_link_ becomes 0 and 7 waits in pending_. Back in 5,
  // reached is 0, which is not below its own order, so 5 settles and its answer is cached for
  // both.
  OutsideResult reference(const syntax::ObjectId& id, FileNameMode mode, std::size_t depth) {
    // A dictionary is walked the same way whatever mode led to it, so one entry serves all modes.
    // An array passes the mode on to its strings, so it needs an entry per mode.
    const Key any{id.number, kAnyKeyMode};
    const Key by_mode{id.number, mode_key(mode)};
    for (const Key& key : {any, by_mode}) {
      if (auto hit = budget_.cache.find(key); hit != budget_.cache.end()) return hit->second;
    }
    for (const Key& key : {any, by_mode}) {
      if (auto order = order_of(key)) {
        // A cycle back into an object still being walked: provisionally false.
        low_link_ = std::min(low_link_, *order);
        return false;
      }
    }
    if (++resolved_ > kMaxResolved) return true;

    auto loaded = cos::resolve_owned(reader_, syntax::Object(id));
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return false;
    const syntax::Object& object = ***loaded;
    if (const syntax::PdfString* text = object.as_string()) {
      return unsafe_file_name(mode, text->bytes());
    }
    const syntax::Dictionary* dict = dict_of(object);
    const syntax::Array* array = object.as_array();
    if (dict == nullptr && array == nullptr) return false;
    const Key key = dict != nullptr ? any : by_mode;

    const std::uint64_t order = next_index_++;
    in_progress_[key] = order;
    const std::uint64_t saved_low = low_link_;
    // Reset so that reached covers this object's subtree only; the saved value is merged back
    // afterwards for the enclosing object.
    low_link_ = std::numeric_limits<std::uint64_t>::max();
    const std::size_t pending_mark = pending_.size();

    auto answer = dict != nullptr ? dictionary(*dict, FileNameMode::NotFile, depth + 1)
                                  : elements(*array, mode, depth);
    // The bookkeeping is not unwound on an error, since each caller passes the error up and the
    // Walk ends with it.
    if (!answer) return answer;

    const std::uint64_t reached = low_link_;
    low_link_ = std::min(reached, saved_low);
    if (reached < order && !*answer) {
      // Part of a cycle whose first object is still open: that object settles it.
      pending_.push_back(key);
      return false;
    }
    // Entries past the mark were added within this subtree; those before it belong to objects that
    // are still open.
    for (std::size_t i = pending_mark; i < pending_.size(); ++i) {
      in_progress_.erase(pending_[i]);
      budget_.cache[pending_[i]] = *answer;
    }
    pending_.resize(pending_mark);
    in_progress_.erase(key);
    budget_.cache[key] = *answer;
    return answer;
  }

  const cos::Reader& reader_;
  FileWalkBudget& budget_;
  std::uint64_t resolved_ = 0;
  std::uint64_t next_index_ = 0;
  std::uint64_t low_link_ = std::numeric_limits<std::uint64_t>::max();
  std::map<Key, std::uint64_t> in_progress_;
  std::vector<Key> pending_;
};

// Characters that read as dots, percent signs, tildes or ASCII letters and digits
// are folded first, so that a disguised "..", "%2F" or "CON" is caught as itself.
void append_folded(std::u32string& out, char32_t c) {
  switch (c) {
    case U'\u2024': case U'\uFE52': case U'\uFF0E': out += U'.'; return;
    case U'\u2025': case U'\uFE30': out += U".."; return;
    case U'\u2026': case U'\uFE19': out += U"..."; return;
    case U'\uFE6A': case U'\uFF05': out += U'%'; return;
    case U'\uFF5E': out += U'~'; return;
    default: break;
  }
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
      (c >= 0xFF10 && c <= 0xFF19)) {
    // Fullwidth forms sit at a fixed distance from ASCII: U+FF21 gives 0xFF21 - 0xFF00 + 0x20 =
    // 0x41, the letter A.
    out += static_cast<char32_t>(c - 0xFF00 + 0x20);
    return;
  }
  out += c;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool letter_digit_or_mark(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

bool format_or_invisible(char32_t c) {
  static constexpr std::array<char32_t, 12> kSingles = {
      0x00AD, 0x061C, 0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2,
      0x180E, 0xFEFF, 0x110BD, 0x110CD, 0xE0001};
  if (std::find(kSingles.begin(), kSingles.end(), c) != kSingles.end()) return true;
  return in(c, 0x0600, 0x0605) || in(c, 0x200B, 0x200F) || in(c, 0x2028, 0x202E) ||
         in(c, 0x2060, 0x2064) || in(c, 0x2066, 0x206F) || in(c, 0xFFF9, 0xFFFB) ||
         in(c, 0x13430, 0x1343F) || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) ||
         in(c, 0xE0020, 0xE007F);
}

// These are refused outright instead of being folded to a slash, backslash or colon, so a name
// with a fullwidth solidus is rejected before it is split into components.
bool separator_look_alike(char32_t c) {
  static constexpr std::array<char32_t, 30> kLookAlikes = {
      0xFF0F, 0xFF3C, 0xFE68, 0x2215, 0x2216, 0x2044, 0x29F5, 0x29F8, 0x29F9, 0x00A5,
      0x20A9, 0xFFE5, 0xFFE6, 0x2571, 0x2572, 0xFF1A, 0xFE55, 0xFE13, 0x2236, 0xA789,
      0x02D0, 0x02F8, 0x0589, 0x05C3, 0x0703, 0x0704, 0x16EC, 0x205A, 0x2E2C, 0xA4FD};
  return std::find(kLookAlikes.begin(), kLookAlikes.end(), c) != kLookAlikes.end();
}

bool hex_digit(char32_t c) { return in(c, '0', '9') || in(c, 'A', 'F') || in(c, 'a', 'f'); }

bool unsafe_character(const std::u32string& text, std::size_t i) {
  const char32_t c = text[i];
  // Handled before format_or_invisible, whose range 0x200B to 0x200F contains both joiners and
  // would refuse them even inside a word.
  if (c == 0x200C || c == 0x200D) {
    // A joiner is legitimate only inside a word of some script.
    const bool before = i > 0 && letter_digit_or_mark(text[i - 1]);
    const bool after = i + 1 < text.size() && letter_digit_or_mark(text[i + 1]);
    if (!before || !after) return true;
    return false;
  }
  if (c == U':' || c == 0xFFFD || c < 0x20 || in(c, 0x7F, 0x9F)) return true;
  return format_or_invisible(c) || separator_look_alike(c);
}

// Matches Windows device names, which keep their meaning with an extension: "nul.txt" is cut to
// "nul", trimmed at the end and raised to NUL. COM and LPT need exactly one more character, 1 to 9
// or superscript 1, 2 or 3, so COM1 matches while COM0 and COM10 do not.
bool reserved_stem(std::u32string_view component) {
  std::u32string stem(component.substr(0, component.find(U'.')));
  while (!stem.empty() && syntax::is_unicode_white_space(stem.back())) stem.pop_back();
  for (char32_t& c : stem) {
    if (in(c, 'a', 'z')) c = c - 'a' + 'A';
  }
  if (stem == U"CON" || stem == U"PRN" || stem == U"AUX" || stem == U"NUL" ||
      stem == U"CONIN$" || stem == U"CONOUT$") {
    return true;
  }
  if (stem.size() == 4 && (stem.starts_with(U"COM") || stem.starts_with(U"LPT"))) {
    const char32_t n = stem[3];
    return in(n, '1', '9') || n == 0x00B9 || n == 0x00B2 || n == 0x00B3;
  }
  return false;
}

}  // namespace

// The bytes matter only for an embedded name. That name is decoded and folded before the first
// test, so the checks below compare against plain ASCII forms.
bool unsafe_file_name(FileNameMode mode, syntax::BytesView bytes) {
  if (mode == FileNameMode::NotFile) return false;
  if (mode == FileNameMode::External) return true;

  std::u32string folded;
  for (char32_t c : syntax::utf8_to_code_points(syntax::decode_text_string(bytes))) {
    append_folded(folded, c);
  }
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (unsafe_character(folded, i)) return true;
  }
  // Written as i + 2 < size because size - 2 would wrap around for a name of fewer than two
  // characters. "a%2Fb" is refused here, "50% off" is not.
  for (std::size_t i = 0; i + 2 < folded.size(); ++i) {
    if (folded[i] == U'%' && hex_digit(folded[i + 1]) && hex_digit(folded[i + 2])) return true;
  }

  std::vector<std::u32string_view> components;
  const std::u32string_view text(folded);
  std::size_t start = 0;
  // Running i up to the size itself closes the last component. An empty name thus yields one empty
  // component and is refused, as is "/a", which splits into "" and "a".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == U'/' || text[i] == U'\\') {
      components.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::u32string_view component : components) {
    if (component.empty() || component == U"." || component == U"..") return true;
    if (syntax::is_unicode_white_space(component.front()) ||
        syntax::is_unicode_white_space(component.back())) {
      return true;
    }
  }
  for (std::u32string_view component : components) {
    if (reserved_stem(component)) return true;
  }
  // Shells expand a leading tilde to a home directory; further inside the name it is allowed.
  return folded.starts_with(U'~');
}

OutsideResult action_reaches_outside(const cos::Reader& reader, const syntax::Dictionary& action,
                                     FileWalkBudget& budget) {
  const syntax::Object* s_value = syntax::dict_get(action, "S");
  if (s_value == nullptr) return false;
  Walk walk(reader, budget);
  // The result can be ignored for walked types: if this visit spends the budget, the one at the
  // start of dictionary() answers true.
  walk.visit();
  auto s = resolve_name(reader, s_value);
  if (!s) return std::unexpected(std::move(s.error()));
  if (!*s) return false;
  const syntax::Bytes& type = **s;

  if (type == "Named") {
    // Anything beyond page navigation may run a viewer command.
    auto n = resolve_name(reader, syntax::dict_get(action, "N"));
    if (!n) return std::unexpected(std::move(n.error()));
    if (!*n) return true;
    return !page_action_name(**n).has_value();
  }
  static constexpr std::array<std::string_view, 7> kWalked = {
      "GoTo", "GoToE", "Thread", "Rendition", "Movie", "Sound", "GoToDp"};
  // Launch and other types outside the list answer false here; action_is_active judges them by
  // their kind.
  if (std::find(kWalked.begin(), kWalked.end(), type) == kWalked.end()) return false;
  if (type == "Rendition" && syntax::dict_contains(action, "JS")) return true;
  return walk.dictionary(action, FileNameMode::External, 0);
}

// Follows only the F of the Movie dictionary. A string there answers true, while a file
// specification goes through the EF check in dictionary().
OutsideResult movie_reaches_outside(const cos::Reader& reader, const syntax::Dictionary& annot,
                                    FileWalkBudget& budget) {
  const syntax::Object* movie_value = syntax::dict_get(annot, "Movie");
  if (movie_value == nullptr) return false;
  auto movie = resolve_lenient(reader, *movie_value);
  if (!movie) return std::unexpected(std::move(movie.error()));
  if (!*movie) return false;
  const syntax::Dictionary* movie_dict = dict_of(***movie);
  if (movie_dict == nullptr) return false;
  const syntax::Object* file = syntax::dict_get(*movie_dict, "F");
  if (file == nullptr) return false;
  return value_reaches_outside(reader, *file, budget);
}

OutsideResult value_reaches_outside(const cos::Reader& reader, const syntax::Object& value,
                                    FileWalkBudget& budget) {
  Walk walk(reader, budget);
  // Counted on top of the visit inside value(), so a bare string costs two visits.
  if (walk.visit()) return true;
  return walk.value(value, FileNameMode::External, 0);
}

}  // namespace osmirapdf::model
