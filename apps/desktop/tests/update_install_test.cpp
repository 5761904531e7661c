// Installing a verified update: the AppImage a package carries, its replacement of the
// running file, and the pending slot kept locked and filled on every path.

#include "osmirapdf/desktop/update/update_install.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "log_capture.hpp"
#include "minisign_key.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOldImage = std::string("\x7f" "ELF", 4) + "old image";
const std::string kNewImage = std::string("\x7f" "ELF", 4) + std::string(70'000, 'n');

// One ustar entry: its header (checksum filled) and its data, padded.
std::string tar_entry(std::string_view name, char type, std::string_view data) {
  std::string header(512, '\0');
  header.replace(0, name.size(), name);
  header.replace(100, 7, "0000644");
  char size[12];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
  header.replace(124, 11, size);
  header.replace(148, 8, "        ");
  header[156] = type;
  header.replace(257, 6, std::string("ustar\0", 6));
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  header.replace(148, 7, std::string(checksum, 6) + '\0');
  std::string out = header + std::string(data);
  out.resize((out.size() + 511) / 512 * 512, '\0');
  return out;
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string tar_gz(std::initializer_list<std::string> entries) {
  std::string tar;
  for (const auto& entry : entries) tar += entry;
  return gzip(tar + std::string(1024, '\0'));
}

TEST(UpdateInstallTest, PackagesGiveTheirAppImageOrAClearRefusal) {
  // The archive tar itself makes, with the folder it may hold.
  testing::TempDir dir;
  testing::write_file(dir.path() / "new.AppImage", kNewImage);
  fs::create_directory(dir.path() / "docs");
  run_or_fail("cd " + dir.path().string() + " && tar czf made.tar.gz docs new.AppImage");
  const std::string made = testing::read_file(dir.path() / "made.tar.gz");

  const std::string image = tar_entry("new.AppImage", '0', kNewImage);
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string result;  // the image, or the error's text
  };
  const std::string unusable = "the compressed AppImage is not a usable archive: ";
  const Case cases[] = {
      {"an ELF file", kNewImage, kNewImage},
      {"made by tar czf", made, kNewImage},
      {"neither", "#!/bin/sh\necho hi\n", std::string(kNotAnAppImageText)},
      {"empty", "", std::string(kNotAnAppImageText)},
      {"leaving the archive", tar_gz({tar_entry("../x.AppImage", '0', kNewImage)}),
       unusable + "an entry's name leaves the archive"},
      {"absolute", tar_gz({tar_entry("/tmp/x.AppImage", '0', kNewImage)}),
       unusable + "an entry's name leaves the archive"},
      {"a link", tar_gz({tar_entry("x.AppImage", '2', "")}),
       unusable + "it holds an entry that is not a file or a folder"},
      {"two AppImages", tar_gz({image, tar_entry("b.AppImage", '0', "b")}),
       unusable + "it holds more than one AppImage"},
      {"no AppImage", tar_gz({tar_entry("readme", '0', "hi")}), unusable + "it holds no AppImage"},
      {"a size past the end", gzip(image.substr(0, 1024)), unusable + "it is cut short"},
      {"a truncated gzip", made.substr(0, made.size() / 2), "the compressed AppImage is damaged or cut short"},
      {"a damaged gzip", std::string("\x1f\x8b", 2) + std::string(40, 'x'),
       "the compressed AppImage is damaged or cut short"},
  };
  for (const Case& c : cases) {
    const auto got = appimage_from_package(c.bytes);
    EXPECT_EQ(got ? *got : got.error(), c.result) << c.name;
  }
}

struct stat stat_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st;
}

TEST(UpdateInstallTest, TheNewImageTakesTheOldOnesPlaceAndMode) {
  testing::TempDir dir;
  const fs::path app = dir.path() / "Osmira.AppImage";
  testing::write_file(app, kOldImage);
  fs::permissions(app, fs::perms(0751));
  const auto before = stat_of(app);
  ASSERT_TRUE(replace_appimage(app, kNewImage));
  EXPECT_EQ(testing::read_file(app), kNewImage);
  const auto after = stat_of(app);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0751U);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(UpdateInstallTest, ARefusedTargetOrFolderLeavesTheFileAsItWas) {
  testing::TempDir dir;
  const fs::path app = dir.path() / "Osmira.AppImage";
  testing::write_file(app, kOldImage);
  const auto no_folder = [](const fs::path&) -> std::expected<fs::path, std::string> {
    return std::unexpected(std::string("could not make a folder beside the AppImage: Permission denied"));
  };
  // A folder on another file system: /dev/shm is memory, the test folder is not.
  const auto elsewhere = [](const fs::path&) { return make_temp_dir_beside("/dev/shm/x"); };
  ASSERT_NE(stat_of("/dev/shm").st_dev, stat_of(dir.path()).st_dev);
  struct Case {
    std::string_view name;
    fs::path target;
    MakeTempDir make;
    std::string error;
  };
  const Case cases[] = {
      {"a folder", dir.path(), make_temp_dir_beside, "the running AppImage " + dir.path().string() + " is not a file"},
      {"missing", dir.path() / "gone", make_temp_dir_beside,
       "could not read the running AppImage: No such file or directory"},
      {"folder not writable", app, no_folder, "could not make a folder beside the AppImage: Permission denied"},
      {"another mount", app, elsewhere, std::string(kOtherMountText)},
  };
  for (const Case& c : cases) {
    const auto replaced = replace_appimage(c.target, kNewImage, c.make);
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_EQ(replaced.error(), c.error) << c.name;
    EXPECT_EQ(testing::read_file(app), kOldImage) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
  }
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".osmirapdf-update-")) << entry.path();
  }
}

class RecordingInstaller final : public UpdateInstaller {
 public:
  std::vector<std::string> installed;
  std::optional<std::string> fail;
  std::function<void()> during;
  std::expected<void, std::string> install(const PendingUpdate& update) override {
    installed.push_back(std::string(update.package.map()->bytes()));
    if (during) during();
    if (fail) return std::unexpected(*fail);
    return {};
  }
};

class PendingInstallTest : public ::testing::Test {
 protected:
  PendingUpdate pending(std::string_view bytes) const {
    const fs::path package = dir_.path() / "package";
    testing::write_file(package, kNewImage);
    Release release;
    release.version = "99.0.0";
    release.signature = key_.sign(package, "version:99.0.0");
    return PendingUpdate{std::move(release), *PackageFile::holding(bytes, dir_.path() / "downloads")};
  }
  static UpdateFacts facts() {
    UpdateFacts facts;
    facts.version = "1.4.0";
    facts.install = InstallKind::self_updating;
    return facts;
  }

  testing::TempDir dir_;
  SigningKey key_;
  PendingUpdate pending_ = pending(kNewImage);
  Updates updates_{facts()};
  RecordingInstaller installer_;
};

TEST_F(PendingInstallTest, NothingPendingIsSuccessAndAVerifiedUpdateStaysPending) {
  EXPECT_TRUE(install_pending_update(updates_, key_.public_key(), installer_));
  EXPECT_TRUE(installer_.installed.empty());
  updates_.set_pending_update(pending_);
  EXPECT_TRUE(install_pending_update(updates_, key_.public_key(), installer_));
  EXPECT_EQ(installer_.installed, std::vector<std::string>{kNewImage});
  EXPECT_TRUE(updates_.has_pending_update());
}

TEST_F(PendingInstallTest, ChangedBytesAreRefusedAndAFailureKeepsTheUpdateForTheNextTry) {
  std::string changed(kNewImage);
  changed.back() = 'x';
  updates_.set_pending_update(pending(changed));
  const auto refused = install_pending_update(updates_, key_.public_key(), installer_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(installer_.installed.empty());
  EXPECT_TRUE(updates_.has_pending_update());

  updates_.set_pending_update(pending_);
  installer_.fail = "disk full";
  const LogCapture log(kUpdateLogTarget);
  install_on_exit(updates_, key_.public_key(), installer_);
  install_on_exit(updates_, key_.public_key(), installer_);
  EXPECT_EQ(installer_.installed.size(), 2U);
  EXPECT_EQ(log.lines(), std::vector<std::string>(2, "warning could not install the update: disk full"));
  EXPECT_TRUE(updates_.has_pending_update());
}

TEST_F(PendingInstallTest, ACycleStartingDuringTheInstallationWaitsForIt) {
  updates_.set_pending_update(pending_);
  std::atomic<bool> looked = false;
  std::thread cycle;
  installer_.during = [&] {
    cycle = std::thread([&] {
      (void)updates_.has_pending_update();
      looked = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(looked);
  };
  EXPECT_TRUE(install_pending_update(updates_, key_.public_key(), installer_));
  cycle.join();
  EXPECT_TRUE(looked);
}

TEST_F(PendingInstallTest, TheAppImageInstallerReplacesAPathGivenByAPackage) {
  const fs::path app = dir_.path() / "Osmira.AppImage";
  testing::write_file(app, kOldImage);
  AppImageInstaller installer(app);
  updates_.set_pending_update(pending_);
  ASSERT_TRUE(install_pending_update(updates_, key_.public_key(), installer));
  EXPECT_EQ(testing::read_file(app), kNewImage);
}

}  // namespace
}  // namespace osmirapdf::desktop
