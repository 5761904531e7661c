// The XMP packet reader against expat with handlers that do nothing, over the same
// bytes in the same run, a fresh parser per packet: every metadata packet of the
// corpus, and a generated packet of 1 MiB (about 11,000 properties, a third of them
// language alternatives). Each figure is the best of 20 repetitions.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

const std::vector<std::string>& corpus_packets() {
  static const std::vector<std::string> packets = [] {
    const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
    const fs::path folder = corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const fs::path& file : files) {
      auto reader = osmirapdf::cos::open_reader(
          osmirapdf::cos::share_source(std::make_shared<osmirapdf::cos::MemoryByteSource>(read_whole(file))),
          {});
      if (!reader) continue;
      auto bytes = osmirapdf::model::read_metadata_bytes(*reader);
      if (bytes && *bytes) out.push_back(std::move(**bytes));
    }
    if (out.empty()) {
      std::fprintf(stderr, "no metadata packets in %s\n", folder.c_str());
      std::exit(1);
    }
    return out;
  }();
  return packets;
}

const std::string& generated_packet() {
  static const std::string packet = [] {
    std::string text =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
        " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
        "  <rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
        "    xmlns:b='urn:example:bench/'>\n";
    for (int i = 0; text.size() < (1u << 20) - 200; ++i) {
      const std::string n = std::to_string(i);
      if (i % 3 == 0) {
        text += "   <b:title" + n + ">\n    <rdf:Alt>\n     <rdf:li xml:lang='x-default'>Title " + n +
                " &amp; more</rdf:li>\n     <rdf:li xml:lang='de'>Titel " + n +
                "</rdf:li>\n    </rdf:Alt>\n   </b:title" + n + ">\n";
      } else {
        text += "   <b:note" + n + ">A note of some length, number " + n + "</b:note" + n + ">\n";
      }
    }
    text += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
    return text;
  }();
  return packet;
}

void ours(benchmark::State& state, const std::vector<std::string>& packets) {
  for (auto _ : state) {
    for (const std::string& packet : packets) {
      auto parsed = osmirapdf::model::parse_xmp_packet(packet);
      if (!parsed) state.SkipWithError("a packet was refused");
      benchmark::DoNotOptimize(parsed);
    }
  }
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

void expat(benchmark::State& state, const std::vector<std::string>& packets) {
  for (auto _ : state) {
    for (const std::string& packet : packets) {
      XML_Parser parser = XML_ParserCreate(nullptr);
      XML_SetElementHandler(parser, on_start, on_end);
      XML_SetCharacterDataHandler(parser, on_text);
      const auto status = XML_Parse(parser, packet.data(), static_cast<int>(packet.size()), XML_TRUE);
      if (status != XML_STATUS_OK) state.SkipWithError("expat refused a packet");
      XML_ParserFree(parser);
    }
  }
}

void set_bytes(benchmark::State& state, const std::vector<std::string>& packets) {
  std::int64_t bytes = 0;
  for (const std::string& packet : packets) bytes += static_cast<std::int64_t>(packet.size());
  state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
}

void BM_OursCorpus(benchmark::State& state) {
  ours(state, corpus_packets());
  set_bytes(state, corpus_packets());
}
void BM_ExpatCorpus(benchmark::State& state) {
  expat(state, corpus_packets());
  set_bytes(state, corpus_packets());
}
void BM_OursGenerated(benchmark::State& state) {
  const std::vector<std::string> packets{generated_packet()};
  ours(state, packets);
  set_bytes(state, packets);
}
void BM_ExpatGenerated(benchmark::State& state) {
  const std::vector<std::string> packets{generated_packet()};
  expat(state, packets);
  set_bytes(state, packets);
}

double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

#define OSMIRA_XMP_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("best", best)->ReportAggregatesOnly(true)

OSMIRA_XMP_BENCH(BM_OursCorpus);
OSMIRA_XMP_BENCH(BM_ExpatCorpus);
OSMIRA_XMP_BENCH(BM_OursGenerated);
OSMIRA_XMP_BENCH(BM_ExpatGenerated);

}  // namespace

BENCHMARK_MAIN();
