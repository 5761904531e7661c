#pragma once

// A minisign key pair without a password, made by the minisign program, and packages
// signed with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {

inline void run_or_fail(const std::string& command) {
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
}

// A key pair made in a folder of its own.
class SigningKey {
 public:
  SigningKey() {
    run_or_fail("minisign -G -W -p " + (dir_.path() / "k.pub").string() + " -s " + (dir_.path() / "k.sec").string() +
        " >/dev/null 2>&1");
    public_key_ = base64(dir_.path() / "k.pub");
  }
  const std::string& public_key() const { return public_key_; }
  // The Base64 text of the package's signature file.
  std::string sign(const std::filesystem::path& package, std::string_view trusted, bool legacy = false) const {
    run_or_fail("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_.path() / "k.sec").string() + " -m " +
        package.string() + " -t '" + std::string(trusted) + "' >/dev/null 2>&1");
    return base64(std::filesystem::path(package.string() + ".minisig"));
  }

 private:
  static std::string base64(const std::filesystem::path& file) {
    const std::filesystem::path out = file.string() + ".b64";
    run_or_fail("base64 -w0 " + file.string() + " > " + out.string());
    return testing::read_file(out);
  }
  testing::TempDir dir_;
  std::string public_key_;
};

}  // namespace osmirapdf::desktop
