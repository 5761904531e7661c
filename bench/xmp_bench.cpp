// The XMP packet reader against expat with handlers that do nothing, over the same
// bytes in the same run, a fresh parser per packet: every metadata packet of the
// corpus (its metadata folder included), and a generated packet of 1 MiB (about 11,000
// properties, a third of them language alternatives). The packet writer against
// exempi's set and serialize of an already parsed packet, one Producer edit each: the
// splicing path on the packets that are not read-only, the whole rewrite on every
// packet marked read-only, each against exempi over the same packets. Each figure is the best of 20 repetitions.

#include <benchmark/benchmark.h>
#include <exempi/xmp.h>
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
#include "osmirapdf/model/xmp_writer.hpp"

namespace {

namespace fs = std::filesystem;

// Times reading and writing of XMP packets held in memory, each job done once by the project's own
// code and once by a peer library. The packet lists are built on first use and kept, so file
// access and PDF parsing do not fall into the timed loops. One iteration goes through a whole
// list, so a figure stands for the set and not for one packet. The writing benchmarks parse their
// packets before the loop and time only the output, or for exempi the property change and the
// output. After each loop set_bytes turns the size of the list into a throughput.
std::string read_whole(const fs::path& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    // fread returns 0 both at the end and on an error, so either ends the loop with what was read
    // so far. A file that cannot be opened gives an empty string.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

const std::vector<std::string>& corpus_packets() {
  static const std::vector<std::string> packets = [] {
    const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
    // The macro has to be a string literal, since it is joined to the path beside it at compile
    // time.
    const fs::path folder = corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus";
    std::vector<fs::path> files;
    for (const fs::path& place : {folder, folder / "metadata"}) {
      std::error_code error;
      // With an error code a missing folder gives an empty range instead of an exception, so
      // either folder may be absent. Subfolders are not searched.
      for (const auto& entry : fs::directory_iterator(place, error)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
      }
    }
    // Directory order is unspecified; sorting gives the packets the same order on each run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const fs::path& file : files) {
      auto reader = osmirapdf::cos::open_reader(
          osmirapdf::cos::share_source(std::make_shared<osmirapdf::cos::MemoryByteSource>(read_whole(file))),
          {});
      // Files that cannot be opened are left out, as are those below without a metadata packet.
      if (!reader) continue;
      auto bytes = osmirapdf::model::read_metadata_bytes(*reader);
      // The outer test is for a successful read, the inner one for a packet being there at all.
      if (bytes && *bytes) out.push_back(std::move(**bytes));
    }
    // An empty list would let the corpus benchmarks time nothing and still print figures, so the
    // program stops here.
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
    // The size is tested before each property is added, and the 200 bytes held back leave room for
    // the last one and the closing tags. The result is therefore close to 1 MiB, not exact.
    for (int i = 0; text.size() < (1u << 20) - 200; ++i) {
      const std::string n = std::to_string(i);
      // Indexes 0, 3, 6 and so on become language alternatives and the rest plain text: title0,
      // note1, note2, title3. The number in the name keeps each property distinct.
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
      // Keeps the compiler from dropping a parse whose result is not used.
      benchmark::DoNotOptimize(parsed);
    }
  }
}

// Expat calls only handlers that are set, so these empty ones keep the cost of delivering elements
// and text in its figure.
void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

void expat(benchmark::State& state, const std::vector<std::string>& packets) {
  for (auto _ : state) {
    for (const std::string& packet : packets) {
      XML_Parser parser = XML_ParserCreate(nullptr);
      XML_SetElementHandler(parser, on_start, on_end);
      XML_SetCharacterDataHandler(parser, on_text);
      // XML_TRUE marks the buffer as the final one, so expat also checks that the document is
      // complete. The length parameter is an int, hence the cast.
      const auto status = XML_Parse(parser, packet.data(), static_cast<int>(packet.size()), XML_TRUE);
      if (status != XML_STATUS_OK) state.SkipWithError("expat refused a packet");
      XML_ParserFree(parser);
    }
  }
}

void set_bytes(benchmark::State& state, const std::vector<std::string>& packets) {
  std::int64_t bytes = 0;
  for (const std::string& packet : packets) bytes += static_cast<std::int64_t>(packet.size());
  // Has to run after the timed loop, when the iteration count is final. Packets of 12,000 bytes in
  // all over 500 iterations make 6,000,000 bytes.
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

// Shared by both writers, so each puts the same text into its packets.
constexpr const char* kProducer = "Osmira benchmark producer";

// The packets parsed, each with one Producer edit; marked read-only for the whole
// rewrite.
std::vector<osmirapdf::model::ParsedPacket> edited_packets(const std::vector<std::string>& packets, bool whole) {
  std::vector<osmirapdf::model::ParsedPacket> out;
  // Each packet is taken by value because its marker may be changed below; the cached lists stay
  // as they were.
  for (std::string text : packets) {
    if (whole) {
      const std::size_t end = text.rfind("<?xpacket end=");
      // The searched text is 14 characters long, so end + 14 is the opening quote and end + 15 the
      // letter, as in end='w'. Writing r there marks the packet read-only. A packet without the
      // marker, or one that breaks off at it, stays unchanged.
      if (end != std::string::npos && end + 15 < text.size()) text[end + 15] = 'r';
    }
    auto parsed = osmirapdf::model::parse_xmp_packet(text);
    if (!parsed) continue;
    parsed->edits.key_edits[osmirapdf::model::MetadataKey::Producer] = osmirapdf::model::MetadataValue{std::string(kProducer)};
    out.push_back(std::move(*parsed));
  }
  return out;
}

void ours_write(benchmark::State& state, const std::vector<std::string>& packets, bool whole) {
  const auto edited = edited_packets(packets, whole);
  for (const auto& packet : edited) {
    // An untimed trial write of each packet. The writer reports which path it took, and a single
    // packet on the other path would mix two costs in one figure, so the benchmark is marked as
    // failed.
    if (osmirapdf::model::write_packet(packet).rewritten_whole != whole) state.SkipWithError("not the path measured");
  }
  for (auto _ : state) {
    for (const auto& packet : edited) {
      auto report = osmirapdf::model::write_packet(packet);
      benchmark::DoNotOptimize(report);
    }
  }
}

void exempi_write(benchmark::State& state, const std::vector<std::string>& packets) {
  // A static local runs xmp_init once per process, however often the library calls this function.
  static const bool initialised = xmp_init();
  if (!initialised) state.SkipWithError("exempi did not start");
  std::vector<XmpPtr> parsed;
  for (const std::string& packet : packets) {
    XmpPtr xmp = xmp_new_empty();
    // Packets exempi cannot parse are freed at once and left out. The others belong to the vector
    // until the loop at the end frees them.
    if (xmp_parse(xmp, packet.data(), packet.size())) {
      parsed.push_back(xmp);
    } else {
      xmp_free(xmp);
    }
  }
  // One output buffer serves all the serializing and is freed after the loop.
  XmpStringPtr out = xmp_string_new();
  for (auto _ : state) {
    for (XmpPtr xmp : parsed) {
      xmp_set_property(xmp, "http://ns.adobe.com/pdf/1.3/", "Producer", kProducer, 0);
      // The arguments after the buffer are default options and 2,048 bytes of padding.
      if (!xmp_serialize(xmp, out, 0, 2048)) state.SkipWithError("exempi did not serialize");
      benchmark::DoNotOptimize(xmp_string_len(out));
    }
  }
  xmp_string_free(out);
  for (XmpPtr xmp : parsed) xmp_free(xmp);
}

// The corpus packets that are not read-only, which the splicing path writes.
const std::vector<std::string>& writable_corpus_packets() {
  static const std::vector<std::string> packets = [] {
    std::vector<std::string> out;
    for (const std::string& packet : corpus_packets()) {
      const std::size_t end = packet.rfind("<?xpacket end=");
      // Reads the same letter at end + 15 that edited_packets overwrites. A packet without a
      // complete end marker counts as writable.
      if (end == std::string::npos || end + 15 >= packet.size() || packet[end + 15] != 'r') out.push_back(packet);
    }
    return out;
  }();
  return packets;
}

void BM_OursPatchCorpus(benchmark::State& state) {
  ours_write(state, writable_corpus_packets(), false);
  set_bytes(state, writable_corpus_packets());
}
void BM_ExempiWriteWritableCorpus(benchmark::State& state) {
  exempi_write(state, writable_corpus_packets());
  set_bytes(state, writable_corpus_packets());
}
void BM_OursWholeCorpus(benchmark::State& state) {
  // The full corpus can be used because edited_packets marks its copies read-only, whatever each
  // packet said before.
  ours_write(state, corpus_packets(), true);
  set_bytes(state, corpus_packets());
}
void BM_ExempiWriteCorpus(benchmark::State& state) {
  exempi_write(state, corpus_packets());
  set_bytes(state, corpus_packets());
}
void BM_OursPatchGenerated(benchmark::State& state) {
  const std::vector<std::string> packets{generated_packet()};
  // The generated packet ends in end='w', so without the mark it takes the splicing path.
  ours_write(state, packets, false);
  set_bytes(state, packets);
}
void BM_OursWholeGenerated(benchmark::State& state) {
  const std::vector<std::string> packets{generated_packet()};
  ours_write(state, packets, true);
  set_bytes(state, packets);
}
void BM_ExempiWriteGenerated(benchmark::State& state) {
  const std::vector<std::string> packets{generated_packet()};
  exempi_write(state, packets);
  set_bytes(state, packets);
}

// Gets one value per repetition and returns the smallest, the run least disturbed by other work.
// The list must not be empty, which the 20 repetitions ensure.
double best(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// Only the aggregates are printed, not the 20 single runs, and "best" is added to the library's
// usual mean, median and deviation.
#define OSMIRA_XMP_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("best", best)->ReportAggregatesOnly(true)

// Benchmarks run in the order they are registered, so each of ours is followed by the peer it is
// compared with, except that the last two of ours share the final exempi one.
OSMIRA_XMP_BENCH(BM_OursCorpus);
OSMIRA_XMP_BENCH(BM_ExpatCorpus);
OSMIRA_XMP_BENCH(BM_OursGenerated);
OSMIRA_XMP_BENCH(BM_ExpatGenerated);
OSMIRA_XMP_BENCH(BM_OursPatchCorpus);
OSMIRA_XMP_BENCH(BM_ExempiWriteWritableCorpus);
OSMIRA_XMP_BENCH(BM_OursWholeCorpus);
OSMIRA_XMP_BENCH(BM_ExempiWriteCorpus);
OSMIRA_XMP_BENCH(BM_OursPatchGenerated);
OSMIRA_XMP_BENCH(BM_OursWholeGenerated);
OSMIRA_XMP_BENCH(BM_ExempiWriteGenerated);

}  // namespace

BENCHMARK_MAIN();
