// Finding and loading the PDFium library, over stand-in libraries and the real one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "osmirapdf/render/pdfium.hpp"
#include "pdfium/binding.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

namespace fs = std::filesystem;
const fs::path kStubs = OSMIRA_PDFIUM_STUBS;

// Sets an environment variable, or unsets it when the value is null, and puts the earlier state
// back on leaving the scope. The environment belongs to the whole process, so no other thread
// should be reading it meanwhile.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the buffer getenv returns may change once the variable is set.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    // An empty optional means the variable did not exist before, which differs from having existed
    // with an empty value.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Not copied, so the name has to outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Three answers are kept apart: a folder, an empty path when the option or variable is present but
// empty, and nullopt when neither is given.
TEST(PdfiumLoaderTest, TheOptionWinsOverTheVariableEvenWhenEmpty) {
  {
    const ScopedVariable variable("OSMIRA_PDF_PDFIUM_DIR", "/from/variable");
    EXPECT_EQ(pdfium_folder(std::string("/from/option")), fs::path("/from/option"));
    EXPECT_EQ(pdfium_folder(std::string()), fs::path());
    EXPECT_EQ(pdfium_folder(std::nullopt), fs::path("/from/variable"));
  }
  {
    const ScopedVariable variable("OSMIRA_PDF_PDFIUM_DIR", "");
    EXPECT_EQ(pdfium_folder(std::nullopt), fs::path());
  }
  const ScopedVariable variable("OSMIRA_PDF_PDFIUM_DIR", nullptr);
  EXPECT_EQ(pdfium_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(bind_pdfium_library(std::nullopt).error(), RendererError::unavailable());
}

TEST(PdfiumLoaderTest, TheLibraryPathJoinsTheFolder) {
  // An empty folder leaves the bare file name, which dlopen looks for along its own search path
  // instead of in one folder.
  EXPECT_EQ(pdfium::library_path(""), fs::path("libpdfium.so"));
  EXPECT_EQ(pdfium::library_path("/opt/pdfium"), fs::path("/opt/pdfium/libpdfium.so"));
  EXPECT_EQ(pdfium::library_path("/opt/pdfium/"), fs::path("/opt/pdfium/libpdfium.so"));
  EXPECT_EQ(pdfium::library_path("lib"), fs::path("lib/libpdfium.so"));
}

TEST(PdfiumLoaderTest, LibrariesThatCannotBeBoundAreUnavailable) {
  for (const fs::path& folder : {kStubs / "empty", kStubs / "incomplete", kStubs / "missing"}) {
    auto loaded = pdfium::load_binding(pdfium::library_path(folder));
    ASSERT_FALSE(loaded.has_value()) << folder;
    EXPECT_EQ(loaded.error(), RendererError::unavailable());
    EXPECT_EQ(code_name(render_error_code(loaded.error())), "render-backend-unavailable");
  }
  // The counting stand-in has every function; loading it initialises nothing.
  EXPECT_TRUE(pdfium::load_binding(pdfium::library_path(kStubs / "counting")).has_value());
}

TEST(PdfiumLoaderTest, TheRealLibraryBindsAndNamesItsBuild) {
  const RenderBackend* backend = testing::pdfium_backend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->name(), "pdfium");
  EXPECT_EQ(backend->version(), "chromium/7881");
  // Binding again answers over the same binding, whatever the folder.
  const pdfium::Binding* installed = pdfium::installed_binding();
  ASSERT_TRUE(bind_pdfium_library(kStubs / "counting").has_value());
  EXPECT_EQ(pdfium::installed_binding(), installed);
}

}  // namespace
}  // namespace osmirapdf::render
