// The placeholder front end, served until the real one is embedded: it asks the
// program for its information and shows the answer.

#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

// The script is loaded from the head and the element it fills comes later, in the body. Its
// address has to stay one that front_end_file answers.
constexpr std::string_view kIndexHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Osmira PDF</title>
<style>
  body { font: 15px system-ui, sans-serif; margin: 3rem; color: #1d2a2a; background: #f6f8f8; }
  h1 { font-weight: 600; }
  pre { background: #fff; border: 1px solid #cdd8d8; padding: 1rem; }
  @media (prefers-color-scheme: dark) { body { color: #e2eded; background: #172020; } pre { background: #0e1515; } }
</style>
<script src="/main.js"></script>
</head>
<body>
<h1 id="product">Osmira PDF</h1>
<p>The viewer is on its way. This window shows what the program says about itself:</p>
<pre id="app-info">asking...</pre>
</body>
</html>
)html";

// Waiting for DOMContentLoaded matters: when the script runs, `app-info` is not parsed yet. Either
// outcome sets `data-ready` on the body, to 'true' or 'failed', so the page tells a settled answer
// from a pending one.
constexpr std::string_view kMainJs = R"js('use strict';
document.addEventListener('DOMContentLoaded', function () {
  const shown = document.getElementById('app-info');
  window.__osmira.invoke('app_info').then(function (info) {
    shown.textContent = JSON.stringify(info, null, 2);
    document.body.dataset.ready = 'true';
  }, function (failure) {
    shown.textContent = 'the program did not answer: ' + JSON.stringify(failure);
    document.body.dataset.ready = 'failed';
  });
});
)js";

}  // namespace

// Paths are compared whole: "/" and "/index.html" give the same page, while "main.js" or
// "/main.js?v=1" gives nullopt.
std::optional<FrontEndFile> front_end_file(std::string_view path) {
  if (path == "/" || path == "/index.html") return FrontEndFile{"text/html", kIndexHtml};
  if (path == "/main.js") return FrontEndFile{"text/javascript", kMainJs};
  return std::nullopt;
}

}  // namespace osmirapdf::desktop
