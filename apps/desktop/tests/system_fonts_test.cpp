// The system font scan: folders and fontconfig's entries, the walk, the three tables
// it reads of hand-made fonts (well-formed and hostile), its caps, the standalone
// font of a face, and the real fonts against fontconfig and fontTools.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "osmirapdf/desktop/fonts/system_fonts.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;

// Builds small font files byte by byte and checks what the system font scan makes of them. Name
// records go through name_table and font_file to become a file, read_bytes runs the parser on it,
// and the offset and tables of a parsed face then feed build_standalone_font. Later tests put such
// files into a temporary folder tree, behind a background scan, and finally compare the machine's
// own fonts with fontconfig and fontTools. The multi-byte fields of the hand-made fonts are
// big-endian, so they are written and read through the put and get helpers.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}
// The caller must make sure that four bytes exist at the offset, since the view's index operator
// checks nothing. The cast to unsigned char matters: a plain char holding 0xFF could be
// sign-extended and set all the higher bits of the result.
std::uint32_t get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

// Code units are copied as they come, with no check of surrogates, which lets a test put half a
// pair into a name.
std::string utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) put16(out, c);
  return out;
}

// The first four numbers stand in the order in which they are written to the table. The bytes are
// already encoded for the record's platform, so a Macintosh record holds single bytes and a
// Windows one the output of utf16.
struct NameRecord {
  std::uint16_t platform, encoding, language, id;
  std::string bytes;
  std::optional<std::uint16_t> offset_override;  // points the record elsewhere
};

// A 6-byte header, 12 bytes for each record, then the strings. For the single family "F" the
// strings start at 6 + 12 = 18 and the table is 20 bytes long. An override changes only the offset
// in the record: the string is still stored and its true length still written.
std::string name_table(const std::vector<NameRecord>& records) {
  std::string head, strings;
  put16(head, 0);
  put16(head, static_cast<std::uint32_t>(records.size()));
  put16(head, static_cast<std::uint32_t>(6 + 12 * records.size()));
  for (const auto& r : records) {
    put16(head, r.platform);
    put16(head, r.encoding);
    put16(head, r.language);
    put16(head, r.id);
    put16(head, static_cast<std::uint32_t>(r.bytes.size()));
    put16(head, r.offset_override.value_or(static_cast<std::uint16_t>(strings.size())));
    strings += r.bytes;
  }
  return head + strings;
}

// Platform 3, encoding 1, language 0x0409 is Windows Unicode in US English; name 1 is the family
// and name 2 the style. An empty style adds no record at all, while an empty family still adds a
// record of zero length.
std::vector<NameRecord> family_style(std::u16string_view family, std::u16string_view style = u"") {
  std::vector<NameRecord> records{{3, 1, 0x0409, 1, utf16(family), {}}};
  if (!style.empty()) records.push_back({3, 1, 0x0409, 2, utf16(style), {}});
  return records;
}

// An OS/2 table of `length` bytes with the weight class, selection flags and the
// first code-page range.
std::string os2_table(std::size_t length, std::uint16_t weight, std::uint16_t selection, std::uint32_t pages) {
  std::string t(100, '\0');
  t[4] = static_cast<char>(weight >> 8);
  t[5] = static_cast<char>(weight & 0xFF);
  t[62] = static_cast<char>(selection >> 8);
  t[63] = static_cast<char>(selection & 0xFF);
  std::string p;
  put32(p, pages);
  t.replace(78, 4, p);
  // The cut comes last, so a short length drops fields from the end: 78 bytes keep the weight at 4
  // and the flags at 62 but lose the code pages at 78, and 5 bytes keep only the first half of the
  // weight.
  return t.substr(0, length);
}

using Tables = std::vector<std::pair<std::string, std::string>>;

// Faces laid out after one header: a single font, or a collection when `collection`.
std::string font_file(const std::vector<Tables>& faces, bool collection, std::string_view version = {"\0\1\0\0", 4}) {
  std::string out;
  // Positions are worked out before anything that refers to them is written. This loop variable
  // first counts past the headers and directories, and ends up as the place where the table data
  // begins.
  std::size_t at = 0;
  std::vector<std::size_t> directories;
  if (collection) {
    out = "ttcf";
    put32(out, 0x00010000);
    put32(out, static_cast<std::uint32_t>(faces.size()));
    // The tag, version and face count take 12 bytes and each face's directory offset 4 more. With
    // 300 faces the first directory starts at 1,212.
    at = 12 + 4 * faces.size();
  }
  for (const auto& face : faces) {
    directories.push_back(at);
    at += 12 + 16 * face.size();
  }
  if (collection) {
    for (const auto d : directories) put32(out, static_cast<std::uint32_t>(d));
  }
  std::string body;
  std::size_t table_at = at;
  // The second pass must visit the faces in the same order as the first, or the collection's
  // offsets would point at the wrong directories. The three search fields and the checksums are
  // left zero, so the parser has to accept fonts whose values there aren't filled in.
  for (const auto& face : faces) {
    out += version;
    put16(out, static_cast<std::uint32_t>(face.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    for (const auto& [tag, bytes] : face) {
      out += tag;
      put32(out, 0);
      // Table offsets count from the start of the file, in a collection too, not from the face's
      // own directory.
      put32(out, static_cast<std::uint32_t>(table_at));
      put32(out, static_cast<std::uint32_t>(bytes.size()));
      body += bytes;
      // No padding is added, so a table that follows one of odd length starts at an unaligned
      // offset.
      table_at += bytes.size();
    }
  }
  return out + body;
}

// The parser gets its input from memory here, so these tests need no file on disk. A file it can't
// use shows up as an empty list.
std::vector<ScannedFace> read_bytes(const std::string& bytes) { return read_font_file(bytes_reader(bytes)); }

// Where no style record is given, the expected style is "Regular". In the first case the winner
// stands last, so a reader that took the first usable record would fail it; in the second, the
// order alone decides between Unicode and non-English Windows.
TEST(FontFileTest, NamesAreRankedDecodedAndCut) {
  // Longer than a name may be: the last case expects 256 of these 300 characters.
  const std::u16string long_name(300, u'a');
  struct Case {
    std::vector<NameRecord> records;
    std::string family, style;
  };
  const Case cases[] = {
      // English Windows beats other Windows, Unicode and Macintosh, whatever the order.
      {{{1, 0, 0, 1, "Mac", {}}, {3, 1, 0x0407, 1, utf16(u"Deutsch"), {}}, {0, 3, 0, 1, utf16(u"Uni"), {}},
        {3, 1, 0x0409, 1, utf16(u"English"), {}}},
       "English", "Regular"},
      // Equal rank: the first wins; an empty text replaces nothing.
      {{{3, 1, 0x0409, 1, "", {}}, {0, 3, 0, 1, utf16(u"First"), {}}, {3, 1, 0x0407, 1, utf16(u"Second"), {}}},
       "First", "Regular"},
      // Macintosh bytes are code points; other Macintosh encodings and platforms are not used.
      {{{1, 1, 0, 1, "Japanese", {}}, {2, 0, 0, 1, "ISO", {}}, {1, 0, 0, 1, "Caf\xe9", {}}}, "Caf\xc3\xa9", "Regular"},
      // An unpaired surrogate is U+FFFD; a pair is one character.
      {{{3, 1, 0x0409, 1, utf16(u"A\xd800" u"B\U0001F600"), {}}}, "A\xef\xbf\xbd" "B\xf0\x9f\x98\x80", "Regular"},
      // A record whose string lies outside the table is skipped.
      {{{3, 1, 0x0409, 1, utf16(u"Far"), 60000}, {3, 10, 0x0409, 1, utf16(u"Near"), {}}}, "Near", "Regular"},
      {family_style(long_name, u"Bold"), std::string(256, 'a'), "Bold"},
  };
  for (const auto& c : cases) {
    const auto faces = read_bytes(font_file({{{"name", name_table(c.records)}}}, false));
    ASSERT_EQ(faces.size(), 1u) << c.family;
    EXPECT_EQ(faces[0].names.family, c.family);
    EXPECT_EQ(faces[0].names.style, c.style);
  }
}

// Without an OS/2 table the style text decides: "Bold" gives 700, anything else here 400, and
// "Italic" or "Oblique" sets the slant flag, with case mattering. With the table, its weight class
// wins, so "Bold" with 600 stays 600. Bit 0 of the last value is set in every case; code pages 17
// and 31 add bits 1 and 2, and pages 18, 20 and 21 add bits 3 to 5. A table cut at 5 bytes has no
// whole weight, so 900 is ignored and 400 remains.
TEST(FontFileTest, StyleWeightAndCharsetsFromNameAndOs2) {
  struct Case {
    std::u16string style;
    std::optional<std::string> os2;
    FaceNames expected;
  };
  const Case cases[] = {
      {u"Bold Italic", std::nullopt, {"F", "Bold Italic", 700, true, 1}},
      {u"Oblique", std::nullopt, {"F", "Oblique", 400, true, 1}},
      {u"italic", std::nullopt, {"F", "italic", 400, false, 1}},
      // Weight class, selection bit 9 (oblique) and code pages 17 and 31.
      {u"Bold", os2_table(100, 600, 1 << 9, (1u << 17) | (1u << 31)), {"F", "Bold", 600, true, 0b111}},
      {u"Regular", os2_table(100, 400, 1, (1u << 18) | (1u << 20) | (1u << 21)), {"F", "Regular", 400, true, 0b111001}},
      // 78 bytes: the weight counts, the code pages are beyond it.
      {u"Regular", os2_table(78, 300, 0, 0xFFFFFFFF), {"F", "Regular", 300, false, 1}},
      {u"Italic", os2_table(5, 900, 0, 0), {"F", "Italic", 400, true, 1}},
  };
  for (const auto& c : cases) {
    Tables tables{{"name", name_table(family_style(u"F", c.style))}};
    if (c.os2) tables.push_back({"OS/2", *c.os2});
    // The "OTTO" version marks a font with CFF outlines; the names must be read from it just as
    // from the default version.
    const auto faces = read_bytes(font_file({tables}, false, "OTTO"));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].names, c.expected) << faces[0].names.style;
  }
}

// Damage of any kind must end in an empty list, not in an exception or a read past the end.
TEST(FontFileTest, HostileFilesAreSkippedSilently) {
  const std::string good = font_file({{{"name", name_table(family_style(u"Good"))}}}, false);
  std::string many_tables = good;
  many_tables[4] = '\xff';  // 65,535 tables claimed, 512 read, fewer there
  many_tables[5] = '\xff';
  std::string outside = name_table(family_style(u"F"));
  // Forty records would need 6 + 480 bytes, but the table has only 20.
  outside[3] = 40;  // 40 records claimed
  std::string huge;
  {
    Tables tables{{"name", name_table(family_style(u"Huge"))}};
    huge = font_file({tables}, false);
    // The length field of the first directory record: 12 bytes of header, then 12 of tag, checksum
    // and offset. The string's size is given explicitly because the value contains zero bytes.
    huge.replace(12 + 12, 4, std::string("\x03\x00\x00\x01", 4));  // 48 MiB + 1
  }
  std::string claims_faces = "ttcf";
  put32(claims_faces, 0x10000);
  // A collection header with no offsets behind it, so the claimed count must not be believed
  // before the bytes are there.
  put32(claims_faces, 100000);
  // The cuts fall in different places. At 20 bytes the only directory record, which spans 12 to
  // 28, is incomplete; three bytes off the end shorten the name string. In the last case two
  // records push the name table to 44, where its 20 bytes would end at 64, so a cut at 60 runs
  // through it.
  const std::string cases[] = {
      "",
      "not a font at all",
      good.substr(0, 20),
      good.substr(0, good.size() - 3),
      many_tables,
      font_file({{{"name", outside}}}, false),
      font_file({{{"name", "\0\0"}}}, false),
      font_file({{{"head", std::string(54, '\0')}}}, false),
      font_file({{{"name", name_table(family_style(u""))}}}, false),
      font_file({{{"name", name_table({{3, 1, 0x0409, 2, utf16(u"Style only"), {}}})}}}, false),
      huge,
      claims_faces,
      font_file({{{"name", name_table(family_style(u"F"))}, {"OS/2", "x"}}}, false).substr(0, 60),
  };
  for (const auto& bytes : cases) EXPECT_TRUE(read_bytes(bytes).empty()) << ::testing::PrintToString(bytes);
  // The undamaged font is read, which shows that the refusals above come from the damage and not
  // from the way the fonts are built.
  EXPECT_EQ(read_bytes(good).size(), 1u);
}

TEST(FontFileTest, CollectionListsAtMost256Faces) {
  const Tables face{{"name", name_table(family_style(u"Face"))}};
  const auto faces = read_bytes(font_file(std::vector<Tables>(300, face), true));
  ASSERT_EQ(faces.size(), 256u);
  EXPECT_EQ(faces[255].index, 255u);
  // A face's offset is that of its table directory. The second follows the 1,212-byte collection
  // header and the first directory of 12 + 16 = 28 bytes, so it is 1,240.
  EXPECT_EQ(faces[1].offset, 12 + 4 * 300 + 28u);
}

TEST(FontFileTest, StandaloneFontOfACollectionFace) {
  const Tables first{{"name", name_table(family_style(u"One"))}};
  // The 5-byte table is there to force padding. In the collection it pushes the name table to the
  // unaligned offset 237, which the standalone font has to correct.
  const Tables second{{"OS/2", os2_table(100, 700, 0, 1u << 17)},
                      {"cmap", "abcde"},
                      {"name", name_table(family_style(u"Two", u"Bold"))}};
  const std::string file = font_file({first, second}, true);
  const auto faces = read_bytes(file);
  ASSERT_EQ(faces.size(), 2u);
  // The offset and the table list must come from a parse of the same bytes, because they say where
  // to copy from.
  const auto font = build_standalone_font(bytes_reader(file), faces[1].offset, faces[1].tables);
  ASSERT_TRUE(font) << font.error().text();
  EXPECT_EQ(font->substr(0, 4), std::string("\0\1\0\0", 4));
  EXPECT_EQ(get16(*font, 4), 3);
  // Derived from the three tables: the largest power of two not above 3 is 2, so the range is 2 ×
  // 16 = 32, the selector log2 of 2 = 1, and the shift 48 − 32 = 16.
  EXPECT_EQ(get16(*font, 6), 32);  // searchRange
  EXPECT_EQ(get16(*font, 8), 1);   // entrySelector
  EXPECT_EQ(get16(*font, 10), 16);  // rangeShift
  std::uint32_t expected_at = 12 + 16 * 3;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t record = 12 + 16 * i;
    EXPECT_EQ(font->substr(record, 4), std::string(faces[1].tables[i].tag.data(), 4));
    EXPECT_EQ(get32(*font, record + 4), 0u);
    EXPECT_EQ(get32(*font, record + 8), expected_at);
    EXPECT_EQ(get32(*font, record + 8) % 4, 0u);
    // Lengths are rounded up to a multiple of four: 100 stays 100, 5 becomes 8 and the 44-byte
    // name table stays 44. The tables therefore start at 60, 160 and 168, and the font ends at
    // 212.
    expected_at += (faces[1].tables[i].length + 3) / 4 * 4;
  }
  EXPECT_EQ(font->size(), expected_at);
  // Reading the result back proves that the rewritten offsets lead to the same names, now as a
  // single font.
  const auto again = read_bytes(*font);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].names, faces[1].names);

  // The table list still comes from the whole file, but the last two bytes of the name table are
  // gone. The build must fail instead of returning a font with a short table.
  const auto cut = build_standalone_font(bytes_reader(file.substr(0, file.size() - 2)), faces[1].offset,
                                         faces[1].tables);
  EXPECT_FALSE(cut);
}

TEST(FontListTest, CapsDropFacesAndCountThem) {
  SystemFonts fonts;
  ScannedFace face;
  face.names = {"Family", "Regular", 400, false, 1};
  // One more than the cap of 8,192, so exactly one face is dropped.
  for (int i = 0; i < 8193; ++i) add_face(fonts, "/f.ttf", face);
  EXPECT_EQ(fonts.faces.size(), 8192u);
  EXPECT_EQ(fonts.dropped, 1u);
  // Ids equal positions in the list, which is what later lets a face be asked for by its id.
  EXPECT_EQ(fonts.faces.back().face.id, 8191u);
  // Each face costs the bytes of its family and style plus a fixed 16, here 6 + 7 + 16 = 29.
  EXPECT_EQ(fonts.names, 8192u * (6 + 7 + 16));

  SystemFonts budget;
  // Each of these faces costs 1,048,576 + 7 + 16 bytes. Three fit the budget for names; a fourth
  // would bring the total to 4,194,396, which is 92 bytes over 4 MiB.
  face.names.family = std::string(1 << 20, 'f');
  for (int i = 0; i < 5; ++i) add_face(budget, "/f.ttf", face);
  EXPECT_EQ(budget.faces.size(), 3u);
  EXPECT_EQ(budget.dropped, 2u);
  // Dropping a face doesn't close the list: one that costs 28 bytes is still taken while the
  // budget has room.
  face.names.family = "small";
  add_face(budget, "/f.ttf", face);  // still fits after the large ones
  EXPECT_EQ(budget.faces.size(), 4u);
}

TEST(FontFoldersTest, ExtensionsAndFontconfigDirs) {
  // Case doesn't matter and the last dot decides. A name that is only ".ttf" counts as a hidden
  // file without an extension.
  for (const auto* name : {"a.ttf", "b.TTF", "c.OtF", "d.ttc", "e.otc", "x.y.ttf"}) EXPECT_TRUE(has_font_extension(name));
  for (const auto* name : {".ttf", "a.woff", "a.pfb", "ttf", "a.ttf2", "a.tt", "a."}) EXPECT_FALSE(has_font_extension(name));

  FontPlaces places;
  places.home = "/home/u";
  const std::string text =
      "<fontconfig><cachedir>/c</cachedir><dir prefix=\"xdg\">fonts</dir><dir>~/.fonts</dir>"
      "<dir> /abs/dir </dir><dir>extra</dir><dir>~</dir><dir unterminated";
  using P = std::vector<fs::path>;
  // Relative entries are resolved against this file's folder, so "extra" becomes
  // /etc/fonts/conf.d/extra. Only a leading "~/" means the home folder; a lone "~" is an ordinary
  // relative name. The cachedir element and the unterminated one give nothing.
  const fs::path file = "/etc/fonts/conf.d/x.conf";
  EXPECT_EQ(fontconfig_dirs(text, file, places),
            (P{"/home/u/.local/share/fonts", "/home/u/.fonts", "/abs/dir", "/etc/fonts/conf.d/extra",
               "/etc/fonts/conf.d/~"}));
  places.xdg_data_home = "/data";
  EXPECT_EQ(fontconfig_dirs(text, file, places).front(), fs::path("/data/fonts"));
  // With neither a home nor a data folder known, the "xdg" and "~/" entries can't be resolved and
  // are left out; the other three are unaffected.
  places.home.reset();
  places.xdg_data_home.reset();
  EXPECT_EQ(fontconfig_dirs(text, file, places), (P{"/abs/dir", "/etc/fonts/conf.d/extra", "/etc/fonts/conf.d/~"}));
}

// Gives a test its own temporary tree to scan. GoogleTest builds a new fixture for each test, so
// files of one test never show up in another's scan.
class FontScanTest : public ::testing::Test {
 protected:
  fs::path make(const fs::path& relative, const std::string& bytes) const {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    testing::write_file(path, bytes);
    return path;
  }
  static std::string face_named(std::u16string_view family) {
    return font_file({{{"name", name_table(family_style(family))}}}, false);
  }
  testing::TempDir dir_;
};

TEST_F(FontScanTest, WalksFoldersOnceEachAndNeverBlocks) {
  make("fonts/A.TTF", face_named(u"A"));
  make("fonts/sub/b.otf", face_named(u"B"));
  // This one and the next two are readable fonts, so their absence from the list shows that the
  // file name alone excluded them.
  make("fonts/.ttf", face_named(u"Hidden"));
  make("fonts/c.woff", face_named(u"C"));
  make("fonts/d.pfb", face_named(u"D"));
  make("fonts/broken.ttf", "garbage");
  // Seven nested folders mark the depth limit: the font in the sixth folder below "fonts" is
  // listed, the one in the seventh is not.
  fs::path deep = "fonts";
  for (int i = 0; i < 7; ++i) deep /= "d" + std::to_string(i);
  make(deep / "deep.ttf", face_named(u"Deep"));
  make(deep.parent_path() / "six.ttf", face_named(u"Six"));
  // The link leads back to its own ancestor, so a walk that followed it without remembering
  // visited folders would not end.
  fs::create_directory_symlink(dir_.path() / "fonts", dir_.path() / "fonts/sub/loop");
  // A link to a file, unlike one to a folder already walked, is listed under its own path; that is
  // why "A" is expected twice.
  fs::create_symlink(dir_.path() / "fonts/A.TTF", dir_.path() / "fonts/link.ttf");
  // Opening a pipe for reading normally waits for a writer, and none ever comes. The scan has to
  // pass it over even though its extension fits.
  ASSERT_EQ(::mkfifo((dir_.path() / "fonts/fifo.ttf").c_str(), 0600), 0);
  fs::create_directories(dir_.path() / "fonts/folder.ttf");
  make("conf/fonts.conf", "<dir>" + (dir_.path() / "fonts").string() + "</dir><dir>../more</dir>");
  make("more/m.ttc", font_file({{{"name", name_table(family_style(u"M1"))}},
                                {{"name", name_table(family_style(u"M2"))}}}, true));
  // Writing the file is a way to create its folder. It must be removed again, because mkfifo fails
  // where something already exists.
  make("conf.d/fifo.conf", "");
  fs::remove(dir_.path() / "conf.d/fifo.conf");
  ASSERT_EQ(::mkfifo((dir_.path() / "conf.d/fifo.conf").c_str(), 0600), 0);

  FontPlaces places;
  // The second folder lies inside the first, and the configuration names the first again; "B" must
  // still appear once.
  places.folders = {dir_.path() / "fonts", dir_.path() / "fonts/sub"};
  places.fonts_conf = dir_.path() / "conf/fonts.conf";
  places.conf_d = dir_.path() / "conf.d";
  const auto began = std::chrono::steady_clock::now();
  const SystemFonts fonts = scan_system_fonts(places);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  std::vector<std::string> families;
  for (const auto& listed : fonts.faces) families.push_back(listed.face.family);
  // Sorted by path, component by component: conf/../more/m.ttc (named relative to
  // its configuration file), fonts/A.TTF, fonts/d0/.../six.ttf, fonts/link.ttf,
  // fonts/sub/b.otf.
  EXPECT_EQ(families, (std::vector<std::string>{"M1", "M2", "A", "Six", "A", "B"}));
  // The index counts within the font file, not within the whole list.
  EXPECT_EQ(fonts.faces[1].index, 1u);
  EXPECT_EQ(fonts.dropped, 0u);
}

TEST(BackgroundFontsTest, OperationsWaitForTheScanAndReadFaces) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "f.ttf";
  testing::write_file(path, font_file({{{"name", name_table(family_style(u"Real"))}}}, false));
  // Atomic because the scan raises it on another thread than the one that reads it.
  std::atomic<int> scans{0};
  auto fonts = BackgroundFonts::start([&] {
    ++scans;
    // Keeps the scan running long enough for the callers below to arrive before it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SystemFonts result;
    for (auto& face : read_font_file(bytes_reader(testing::read_file(path)))) add_face(result, path, std::move(face));
    // A face that is listed although its file doesn't exist, for the failing read below.
    ScannedFace extra;
    extra.names.family = "Gone";
    add_face(result, dir.path() / "gone.ttf", extra);
    return result;
  });
  // Callers that come while the first one joins get the whole list too.
  std::vector<std::size_t> sizes(4);
  {
    // The threads join when this scope ends, so the sizes are complete before they are compared.
    std::vector<std::jthread> callers;
    for (auto& size : sizes) callers.emplace_back([&] { size = fonts->face_list().size(); });
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>(4, 2)));
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(fonts->dropped_count(), 0u);
  EXPECT_EQ(fonts->face_list()[0].family, "Real");
  // Reading goes back to the font's file and yields a standalone font that parses again.
  const auto face = fonts->read_face(0);
  ASSERT_TRUE(face);
  EXPECT_EQ(read_bytes(*face).at(0).names.family, "Real");
  EXPECT_EQ(fonts->read_face(2).error().text(), "no such font face");
  EXPECT_FALSE(fonts->read_face(1));  // its file is not there
  EXPECT_NE(fonts->debug_text().find("faces: 2"), std::string::npos) << fonts->debug_text();

  // The exception must stay inside the background work. Callers see an empty list, and reading a
  // face gives a different error from that for an unknown id.
  auto failed = BackgroundFonts::start([]() -> SystemFonts { throw std::runtime_error("scan failed"); });
  EXPECT_TRUE(failed->face_list().empty());
  EXPECT_EQ(failed->dropped_count(), 0u);
  EXPECT_EQ(failed->read_face(0).error().text(), "the font scan didn't run");
  EXPECT_NE(failed->debug_text().find("uninitialised"), std::string::npos);
}

// The machine's fonts against fontconfig: the same faces of the files under the
// scanned folders, with the names fontconfig gives them.
TEST(SystemFontsRealTest, MatchesFontconfigsList) {
  const auto places = system_font_places();
  const auto fonts = scan_system_fonts(places);
  // The newline is escaped twice so that fc-list receives a backslash and an "n" and expands them
  // itself.
  const auto listed = testing::run_command(
      {"fc-list", "--format", "%{file}|%{index}|%{familylang[0]}|%{family}|%{style}\\n"});
  ASSERT_EQ(listed.exit_code, 0);
  // Fontconfig may list files outside the folders the scan walks; this set keeps them out of the
  // comparison.
  const auto files = font_files(font_folders(places));
  const std::set<std::string> scanned_files(files.begin(), files.end());

  std::map<std::pair<std::string, std::uint32_t>, std::tuple<std::string, std::string, std::string>> expected;
  std::string_view rest = listed.output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::vector<std::string> fields;
    // Empty fields are kept. At the last field no bar is found, and the oversized length is
    // clipped to the end of the line before the loop stops.
    for (std::size_t at = 0;;) {
      const auto bar = line.find('|', at);
      fields.push_back(line.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    if (fields.size() != 5 || !scanned_files.contains(fields[0])) continue;
    const auto index = static_cast<std::uint32_t>(std::stoul(fields[1]));
    // Fontconfig keeps the instance number in the upper 16 bits, so 65536 means instance 1 of face
    // 0.
    if (index >= 65536) continue;  // a named instance of a variable font
    // The added commas make a search match whole names only: ",Sans," isn't found in ",Sans
    // Mono,".
    expected[{fields[0], index}] = {fields[2], "," + fields[3] + ",", "," + fields[4] + ","};
  }
  // Guards against an empty or misread listing, with which the comparisons would prove little.
  ASSERT_GT(expected.size(), 20u);
  std::set<std::pair<std::string, std::uint32_t>> seen;
  for (const auto& face : fonts.faces) {
    const std::pair key{face.path.string(), face.index};
    // Recorded before the language check, so a face whose first name isn't English still counts as
    // found, even though its names aren't compared.
    seen.insert(key);
    const auto found = expected.find(key);
    ASSERT_NE(found, expected.end()) << key.first << " " << key.second;
    const auto& [lang, families, styles] = found->second;
    if (lang != "en") continue;
    // fontconfig puts the typographic family first where the font has one; the
    // legacy family and subfamily the scan reads are among its names.
    EXPECT_NE(families.find("," + face.face.family + ","), std::string::npos) << key.first << " " << families;
    // A variable font's default instance has no style in fontconfig's list: there
    // is nothing to compare the scan's subfamily with.
    if (styles != ",,") {
      EXPECT_NE(styles.find("," + face.face.style + ","), std::string::npos) << key.first << " " << styles;
    }
  }
  // The loop above shows that the scan lists nothing unknown to fontconfig; this one shows that it
  // misses nothing.
  for (const auto& [key, names] : expected) EXPECT_TRUE(seen.contains(key)) << key.first << " " << key.second;
  EXPECT_EQ(fonts.dropped, 0u);
}

// Every face built from a Noto CJK collection loads in fontTools with the tables of
// the collection's face.
TEST(SystemFontsRealTest, CollectionFacesLoadInFontTools) {
  const fs::path collection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!fs::exists(collection)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const auto descriptor = open_font_file(collection);
  ASSERT_TRUE(descriptor);
  // The reader works on the open descriptor, which must therefore stay open until the last face
  // has been built.
  const auto read = file_reader(*descriptor);
  const auto faces = read_font_file(read);
  ASSERT_GE(faces.size(), 2u);
  testing::TempDir dir;
  std::vector<std::string> argv = {
      "/usr/bin/python3", "-c",
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "ttc=sys.argv[1]\n"
      "bad=[]\n"
      "for i,name in enumerate(sys.argv[2:]):\n"
      "  one=TTFont(name); ref=TTFont(ttc, fontNumber=i)\n"
      "  a=sorted((t, one.reader.tables[t].length) for t in one.reader.keys())\n"
      "  b=sorted((t, ref.reader.tables[t].length) for t in ref.reader.keys())\n"
      "  if a!=b: bad.append(name)\n"
      "  one['head']; one['name']; one['OS/2']\n"
      "print(' '.join(bad)); sys.exit(1 if bad else 0)",
      collection.string()};
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // The script takes the position of a file in its arguments as the face number in the
    // collection, so the order of the faces must match their indexes.
    ASSERT_EQ(faces[i].index, i);
    const auto font = build_standalone_font(read, faces[i].offset, faces[i].tables);
    ASSERT_TRUE(font) << font.error().text();
    const fs::path path = dir.path() / ("face" + std::to_string(i) + ".otf");
    testing::write_file(path, *font);
    argv.push_back(path.string());
  }
  ::close(*descriptor);
  // The script compares tags and lengths of the tables, then loads three of them. It exits with 1
  // and prints the files that differ; a font that fontTools can't load also ends it with an error.
  const auto result = testing::run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace
}  // namespace osmirapdf::desktop
