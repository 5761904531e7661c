#include "osmirapdf/desktop/app/app_context.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {
namespace {

std::vector<std::string> versions_in_order() {
  std::ifstream in(std::string(OSMIRA_DESKTOP_SOURCE_DIR) + "/tests/fixtures/version_order.txt");
  std::vector<std::string> versions;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && !line.starts_with('#')) versions.push_back(line);
  }
  return versions;
}

TEST(ProgramInfoTest, TheVersionIsAPreReleaseOfItsRelease) {
  const ProgramInfo info = build_program_info(kProductName, kAppVersion);
  EXPECT_EQ(info.name, "Osmira PDF");
  EXPECT_EQ(info.package_name, "osmirapdf-desktop");
  EXPECT_EQ(info.description.size(), 79u);
  EXPECT_TRUE(info.authors.empty());
  const SemVer& v = info.version;
  EXPECT_EQ(std::tie(v.major, v.minor, v.patch), std::make_tuple(0u, 1u, 0u));
  EXPECT_EQ(v.pre_release, (std::vector<SemVer::Identifier>{std::string("nightly"), 20261205u, 129u}));
  EXPECT_TRUE(v.build.empty());
  EXPECT_LT(v, *parse_semver("0.1.0"));
  EXPECT_GT(v, *parse_semver("0.1.0-nightly.20261205.128"));
}

TEST(ProgramInfoTest, VersionsSortByPrecedenceAsTheFrontEndsSemverDoes) {
  const auto texts = versions_in_order();
  ASSERT_GT(texts.size(), 5u);
  std::vector<SemVer> versions;
  for (const std::string& text : texts) {
    auto parsed = parse_semver(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    versions.push_back(*parsed);
  }
  for (std::size_t i = 1; i < versions.size(); ++i) EXPECT_LT(versions[i - 1], versions[i]) << texts[i];
  // Build metadata is kept but orders nothing.
  auto built = parse_semver("1.0.0+build.7");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->build, (std::vector<std::string>{"build", "7"}));
  EXPECT_EQ(*built, *parse_semver("1.0.0"));
}

TEST(ProgramInfoTest, MalformedVersionsAreRefused) {
  for (std::string_view text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01",
                                "1.2.3+", "1.2.3-a b", "v1.2.3", "1.2.3-é", "18446744073709551616.0.0", "-1.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

struct AssetTableFilesTest : ::testing::Test {
  const std::string page = "<!doctype html><title>t</title>";
  const std::string script = "console.log(1)";
  std::vector<std::uint8_t> page_stream = brotli(page);
  std::vector<std::uint8_t> script_stream = brotli(script);
  // Not a Brotli stream at all: the plain bytes stored as they are.
  std::vector<std::uint8_t> damaged{script.begin(), script.end()};
  std::vector<std::uint8_t> truncated = {script_stream.begin(), script_stream.end() - 1};
  std::vector<AssetFile> files;
  const PolicyHash common[2] = {{HashKind::script, "'sha256-a'"}, {HashKind::script, "'sha256-b'"}};
  const PolicyHash own[1] = {{HashKind::style, "'sha256-s'"}};
  std::vector<PageHashes> pages;

  void SetUp() override {
    files = {{"/assets/a.js", script_stream, script.size()},
             {"/assets/damaged.js", damaged, script.size()},
             {"/assets/longer.js", script_stream, script.size() - 1},
             {"/assets/truncated.js", truncated, script.size()},
             {"/index.html", page_stream, page.size()}};
    pages = {{"/index.html", {}}, {"/other.html", own}};
  }
  AssetTable table() const { return AssetTable(files, common, pages); }
};

TEST_F(AssetTableFilesTest, FindsExactPathsOnlyAndDecompressesEachTime) {
  const AssetTable assets = table();
  EXPECT_EQ(assets.lookup("/index.html"), page);
  EXPECT_EQ(assets.lookup("/assets/a.js"), script);
  for (std::string_view path : {"/", "", "//index.html", "/assets/../index.html", "/assets/%2e%2e/x", "/index.html?x",
                                "/index.html#x", "index.html", "/INDEX.HTML", "/index.html/"}) {
    EXPECT_FALSE(assets.lookup(path)) << path;
  }
  EXPECT_FALSE(assets.lookup(std::string_view("/index.html\0", 12)));
  EXPECT_FALSE(assets.lookup("/" + std::string(10240, 'a')));
  // Streams that do not decode to their recorded bytes count as absent.
  for (std::string_view path : {"/assets/damaged.js", "/assets/longer.js", "/assets/truncated.js"}) {
    EXPECT_FALSE(assets.lookup(path)) << path;
  }
  ASSERT_EQ(assets.files().size(), 5u);
  EXPECT_EQ(assets.files()[0].stored.data(), script_stream.data());
}

TEST_F(AssetTableFilesTest, PagesGetTheCommonHashesThenTheirOwn) {
  const AssetTable assets = table();
  const auto sources = [](const std::vector<PolicyHash>& hashes) {
    std::vector<std::string_view> out;
    for (const PolicyHash& hash : hashes) out.push_back(hash.source);
    return out;
  };
  EXPECT_EQ(sources(assets.policy_hashes("/index.html")), (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(sources(assets.policy_hashes("/nowhere")), (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(sources(assets.policy_hashes("/other.html")),
            (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-s'"}));
  const auto hashes = assets.policy_hashes("/other.html");
  const std::string policy = policy_with_hashes(kContentSecurityPolicy, hashes);
  EXPECT_NE(policy.find("script-src 'self' 'sha256-a' 'sha256-b';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'sha256-s';"), std::string::npos) << policy;
  EXPECT_EQ(policy.size(), kContentSecurityPolicy.size() + 3 * 11);
  EXPECT_EQ(policy_with_hashes("default-src 'self'", hashes), "default-src 'self'");
  EXPECT_EQ(policy_with_hashes("script-src-elem 'self'; ; script-src", hashes),
            "script-src-elem 'self'; ; script-src 'sha256-a' 'sha256-b'");
}

TEST(AssetTableTest, ContentTypesFollowTheExtension) {
  EXPECT_EQ(asset_content_type("/index.html"), "text/html");
  EXPECT_EQ(asset_content_type("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(asset_content_type("/assets/index-x.css"), "text/css");
  EXPECT_EQ(asset_content_type("/assets/f.woff2"), "font/woff2");
  EXPECT_EQ(asset_content_type("/x"), "application/octet-stream");
}

TEST(AppContextTest, BuildsTheWholeRecordOnce) {
  AppContext context;
  std::vector<std::uint8_t> stream = brotli("<p>");
  const AssetFile files[] = {{"/index.html", stream, 3}};
  build_app_context(AssetTable(files, {}, {}), context);
  const AppConfig& config = context.config;
  EXPECT_TRUE(config.windows.empty());
  EXPECT_EQ(config.content_security_policy.size(), 325u);
  EXPECT_FALSE(config.development_content_security_policy);
  EXPECT_TRUE(config.freeze_prototype);
  EXPECT_FALSE(config.disable_policy_amendment);
  EXPECT_FALSE(config.asset_protocol.enabled);
  EXPECT_TRUE(config.asset_protocol.allowed_paths.empty());
  EXPECT_EQ(config.pattern, "brownfield");
  EXPECT_EQ(config.capabilities, std::vector<std::string_view>{"main"});
  EXPECT_EQ(config.development_server.scheme, "http");
  EXPECT_EQ(config.development_server.port, 1420);
  EXPECT_EQ(config.development_server.path, "/");
  EXPECT_EQ(config.front_end_folder, "../dist");
  EXPECT_EQ(config.bundle.icons.front(), "icons/32x32.png");
  EXPECT_EQ(config.bundle.icons.back(), "icons/icon.ico");
  EXPECT_EQ(config.bundle.external_programs, std::vector<std::string_view>{"binaries/osmirapdf-desktop-engine"});

  json::Writer writer(json::Layout::compact);
  writer.value(config.plugins);
  const std::string plugins = std::move(writer).take();
  const std::string expected = R"({"updater":{"endpoints":[")" + std::string(update_host()) +
                               R"(/beta/{{target}}/{{arch}}/{{current_version}}"],"pubkey":")" +
                               std::string(update_public_key()) +
                               R"(","requireSignedVersion":true,"windows":{"installMode":"passive"}}})";
  EXPECT_EQ(plugins, expected);
  EXPECT_EQ(update_public_key().size(), 152u);
  EXPECT_TRUE(update_host().starts_with("https://"));

  // Two copies of the name, equal and apart.
  EXPECT_EQ(context.program_info.name, config.product_name);
  EXPECT_NE(static_cast<const void*>(context.program_info.name.data()),
            static_cast<const void*>(config.product_name.data()));
  EXPECT_EQ(context.authority.manifests.begin()->first, "__app-acl__");
  EXPECT_EQ(context.authority.table.allowed.size(), 90u);
  ASSERT_TRUE(context.assets);
  EXPECT_EQ(context.assets->lookup("/index.html"), "<p>");
}

TEST(AppContextTest, TheIconIsAnOpaquePageOnItsGround) {
  const IconPixels icon = default_window_icon();
  EXPECT_EQ(icon.size(), 4096u);
  EXPECT_EQ(icon.data(), default_window_icon().data());
  int ink = 0;
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    EXPECT_EQ(icon[i + 3], 255);
    if (icon[i] == 15 && icon[i + 1] == 81 && icon[i + 2] == 89) ++ink;
  }
  EXPECT_GT(ink, 60);
  EXPECT_LT(ink, 400);
  // The corners stay ground.
  EXPECT_EQ(std::vector<std::uint8_t>(icon.begin(), icon.begin() + 4), (std::vector<std::uint8_t>{247, 244, 238, 255}));
}

}  // namespace
}  // namespace osmirapdf::desktop
