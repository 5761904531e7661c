// Binding PDFium happens once per process, so this runs in a process of its own,
// over a stand-in library that counts its initialisations.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "osmirapdf/render/pdfium.hpp"
#include "pdfium/binding.hpp"

namespace osmirapdf::render {
namespace {

const std::filesystem::path kCountingStub = std::filesystem::path(OSMIRA_PDFIUM_STUBS) / "counting";

int init_count() {
  void* library = ::dlopen(pdfium::library_path(kCountingStub).c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr);
  if (library == nullptr) return -1;
  auto* count = reinterpret_cast<int (*)()>(::dlsym(library, "osmira_stub_init_count"));
  const int value = count != nullptr ? count() : -1;
  ::dlclose(library);
  return value;
}

TEST(BindingOnceTest, BindingTwiceInitialisesOnceAndKeepsTheFirstBinding) {
  EXPECT_EQ(pdfium::installed_binding(), nullptr);
  // Failures leave nothing installed.
  EXPECT_EQ(bind_pdfium_library(std::nullopt).error(), RendererError::unavailable());
  EXPECT_EQ(bind_pdfium_library(std::filesystem::path(OSMIRA_PDFIUM_STUBS) / "incomplete")
                .error(),
            RendererError::unavailable());
  EXPECT_EQ(pdfium::installed_binding(), nullptr);

  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] { EXPECT_TRUE(bind_pdfium_library(kCountingStub).has_value()); });
  }
  threads.clear();
  const pdfium::Binding* first = pdfium::installed_binding();
  ASSERT_NE(first, nullptr);

  // Later calls answer over the same binding, whatever folder they name.
  auto again = bind_pdfium_library(std::filesystem::path("/nonexistent"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->name(), "pdfium");
  EXPECT_EQ(pdfium::installed_binding(), first);
  EXPECT_EQ(init_count(), 1);
}

}  // namespace
}  // namespace osmirapdf::render
