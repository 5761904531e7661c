/*
 * The constructor builds a key and certificate, bundles them, creates an empty database and
 * imports the bundle into it, all inside one temporary directory. Signing and reporting then hand
 * that database to pdfsig as separate processes, so the state they share is on disk. A failed
 * setup step doesn't throw; it only shows in ready(), which a caller has to ask before relying on
 * a signature.
 */
#pragma once

// A certificate database holding the identity "signer", made with openssl, certutil
// and pk12util, for signing copies of files with pdfsig and checking them.

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

class Signer {
 public:
  Signer() {
    const auto at = [&](const char* name) { return (dir_.path() / name).string(); };
    nss_ = "sql:" + at("nss");
    // certutil creates the database files but expects their directory to exist.
    std::filesystem::create_directory(at("nss"));
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at("key.pem"),
         "-out", at("cert.pem"), "-days", "30", "-subj", "/CN=Test"},
        {"openssl", "pkcs12", "-export", "-inkey", at("key.pem"), "-in", at("cert.pem"), "-out",
         at("id.p12"), "-passout", "pass:pw", "-name", "signer"},
        {"certutil", "-N", "-d", nss_, "--empty-password"},
        {"pk12util", "-i", at("id.p12"), "-d", nss_, "-W", "pw"},
    };
    for (const auto& step : steps) {
      // Once a step fails, the short circuit skips the rest, which need its output.
      ready_ = ready_ && run_command(step).exit_code == 0;
    }
  }

  bool ready() const { return ready_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  bool sign(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& field = "") const {
    std::vector<std::string> argv = {"pdfsig", "-nssdir", nss_, "-add-signature", "-nick",
                                     "signer"};
    if (!field.empty()) {
      argv.push_back("-new-signature-field-name");
      argv.push_back(field);
    }
    argv.push_back(in.string());
    argv.push_back(out.string());
    // Success takes both a zero exit code and an output file on disk.
    return run_command(argv).exit_code == 0 && std::filesystem::exists(out);
  }

  struct Reported {
    std::string field;
    std::uint64_t signed_end = 0;
  };
  // The exit code is ignored: output without signature lines gives an empty list.
  std::vector<Reported> report(const std::filesystem::path& file) const {
    const auto result = run_command({"pdfsig", "-nssdir", nss_, "-nocert", file.string()});
    std::vector<Reported> signatures;
    const std::regex name_line(R"(- Signature Field Name: (.*))");
    // Anchored at the line's end, this captures the end of the last range: "[0 - 840], [9034 -
    // 12000]" gives 12000.
    const std::regex ranges_line(R"(- Signed Ranges: .*\[\d+ - (\d+)\]\s*$)");
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, match, name_line)) {
        signatures.push_back({match[1].str(), 0});
      } else if (std::regex_search(line, match, ranges_line) && !signatures.empty()) {
        // The ranges belong to the latest name line; a signature without them keeps 0.
        signatures.back().signed_end = std::stoull(match[1].str());
      }
    }
    return signatures;
  }

  // pdfsig's whole report of the file, certificates unchecked.
  std::string check(const std::filesystem::path& file) const {
    return run_command({"pdfsig", "-nssdir", nss_, "-nocert", file.string()}).output;
  }

 private:
  TempDir dir_;
  std::string nss_;
  bool ready_ = true;
};

}  // namespace osmirapdf::testing
