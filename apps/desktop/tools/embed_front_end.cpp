// Embeds the front end's build into the desktop program: every file of the build
// folder compressed with Brotli (quality 11) into a stream file of its own, and one
// C++ source whose table names each file's path, stream and size, with the sorted
// SHA-256 hashes of the scripts that every page's policy lists. The streams reach
// the program through .incbin, so their bytes are never copied at start-up.
//
//   embed_front_end BUILD_FOLDER OUT_FOLDER
// writes OUT_FOLDER/streams/<n>.br and OUT_FOLDER/front_end_assets.cpp.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string path;  // "/" and the file's place in the build folder
  std::string bytes;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "embed_front_end: %s\n", what.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + file.string());
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("Brotli could not compress a file");
  }
  out.resize(size);
  return out;
}

// "'sha256-" Base64 of the digest "'".
std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) fail("SHA-256 failed");
  unsigned char text[64];
  const int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(written)) + "'";
}

// A C++ string literal of any bytes.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_' || c == '@' || c == '+' || c == '\'' || c == '=') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

// The policy lists only the hashes of script files: a page with an inline script
// would be refused by it, so the build stops here instead.
void check_page(const Input& page) {
  std::size_t at = 0;
  while ((at = page.bytes.find("<script", at)) != std::string::npos) {
    const std::size_t end = page.bytes.find('>', at);
    if (end == std::string::npos || page.bytes.substr(at, end - at).find(" src=") == std::string::npos) {
      fail(page.path + " holds an inline script, which the page's policy would refuse");
    }
    at = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: embed_front_end BUILD_FOLDER OUT_FOLDER");
  const fs::path build = argv[1];
  const fs::path out = argv[2];
  std::vector<Input> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(build)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(build).generic_string();
    // The build's own stamp is no file of the front end.
    if (relative.starts_with('.')) continue;
    inputs.push_back({"/" + relative, read_file(entry.path())});
  }
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
  if (std::none_of(inputs.begin(), inputs.end(), [](const Input& i) { return i.path == "/index.html"; })) {
    fail(build.string() + " holds no index.html");
  }

  const fs::path streams = fs::absolute(out / "streams");
  fs::create_directories(streams);
  for (const auto& old : fs::directory_iterator(streams)) fs::remove(old.path());
  std::vector<std::string> hashes;
  std::ostringstream assembly, symbols, files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    if (input.path.ends_with(".html")) check_page(input);
    if (is_script(input.path)) hashes.push_back(script_hash(input.bytes));
    const std::string stream = compress(input.bytes);
    const fs::path stream_file = streams / (std::to_string(i) + ".br");
    const std::string place = stream_file.string();
    if (place.find_first_of("\"\\\n") != std::string::npos) fail("the stream folder's path needs quoting: " + place);
    write_file(stream_file, stream);
    const std::string symbol = "osmira_front_end_" + std::to_string(i);
    assembly << "  .globl " << symbol << "\n  .hidden " << symbol << "\n  .type " << symbol << ", @object\n"
             << "  .balign 16\n" << symbol << ":\n  .incbin \"" << place << "\"\n  .size " << symbol << ", "
             << stream.size() << "\n";
    symbols << "extern const std::uint8_t " << symbol << "[];\n";
    files << "    {" << literal(input.path) << ", {" << symbol << ", " << stream.size() << "u}, " << input.bytes.size()
          << "u},\n";
  }
  std::sort(hashes.begin(), hashes.end());

  std::ostringstream source;
  source << "// Generated by embed_front_end from the front end's build. Do not edit.\n"
         << "#include <cstdint>\n\n#include \"osmirapdf/desktop/app/asset_table.hpp\"\n\n"
         << "asm(R\"(\n  .section .rodata.osmira_front_end,\"a\",@progbits\n" << assembly.str()
         << "  .previous\n)\");\n\n"
         << "extern \"C\" {\n" << symbols.str() << "}\n\n"
         << "namespace osmirapdf::desktop {\nnamespace {\n\n"
         << "constexpr AssetFile kFiles[] = {\n" << files.str() << "};\n\n"
         << "constexpr PolicyHash kCommonHashes[] = {\n";
  for (const std::string& hash : hashes) source << "    {HashKind::script, " << literal(hash) << "},\n";
  if (hashes.empty()) source << "    {HashKind::script, \"'self'\"},\n";
  source << "};\n\n"
         << "// No page holds an inline script or style.\n"
         << "constexpr PageHashes kPages[] = {\n";
  for (const Input& input : inputs) {
    if (input.path.ends_with(".html")) source << "    {" << literal(input.path) << ", {}},\n";
  }
  source << "};\n\n}  // namespace\n\n"
         << "AssetTable embedded_front_end() {\n"
         << "  return AssetTable(kFiles, std::span(kCommonHashes, " << hashes.size() << "u), kPages);\n}\n\n"
         << "}  // namespace osmirapdf::desktop\n";
  write_file(out / "front_end_assets.cpp", source.str());
  return 0;
}
