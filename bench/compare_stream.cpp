// The streaming reader beside the one-shot parse and RapidJSON's SAX reader:
// an event stream with handlers that do nothing over each corpus in 64 KiB
// and 4 KiB pieces, a tree stream over NDJSON made of each corpus against
// one-shot parses of its lines, and the peak heap of an event stream over a
// 1 GiB document generated piece by piece (never stored).
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compare.h"
#include "heap_meter.h"
#include "jnode/jnode.h"

namespace compare {
namespace {

// The handlers ignore their arguments and return 1 each time, so the rows measure the reader and
// not the work of a consumer.
jnode_bool on(void*) { return 1; }
jnode_bool on_bool(void*, jnode_bool) { return 1; }
jnode_bool on_int(void*, int64_t) { return 1; }
jnode_bool on_double(void*, double) { return 1; }
jnode_bool on_text(void*, const char*, size_t) { return 1; }
// Filled by position: the entries must follow the field order of jnode_Events, and the compiler
// would not notice two handlers of the same signature changing places.
const jnode_Events ignoring = {on, on_bool, on_int, on_double, on_text, on_text, on, on, on, on};

// Creates and deletes a stream per call, so both are part of the timed work.
bool feed_events(const std::string& text, size_t piece) {
  jnode_Stream* s = jnode_CreateEventStream(0, &ignoring, nullptr);
  int status = jnode_StreamOk;
  // The last piece is cut to what is left: 150000 bytes in pieces of 65536 are fed as 65536, 65536
  // and 18928. The piece size must not be zero, or the loop would not advance.
  for (size_t at = 0; at < text.size() && status == jnode_StreamOk; at += piece) {
    status = jnode_StreamFeed(s, text.data() + at, std::min(piece, text.size() - at));
  }
  // Finish is called only after clean feeds, so an earlier error is not overwritten. It is needed
  // because no feed can know that the text ends there.
  if (status == jnode_StreamOk) status = jnode_StreamFinish(s);
  jnode_DeleteStream(s);
  return status == jnode_StreamOk;
}

void events_case(benchmark::State& state, const Input* in, size_t piece) {
  if (!feed_events(in->text, piece)) {
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(feed_events(in->text, piece));
  report(state, in->text.size(), 0);
}

void rapidjson_reader_case(benchmark::State& state, const Input* in) {
  // BaseReaderHandler accepts each event and does nothing with it, and no tree is built.
  // StringStream takes no length and reads up to the terminating zero, hence c_str().
  auto run = [&] {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream stream(in->text.c_str());
    return !reader.Parse(stream, handler).IsError();
  };
  if (!run()) {
    state.SkipWithError("input rejected");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  report(state, in->text.size(), 0);
}

// One line per member of the corpus's top-level container.
struct Ndjson {
  std::string text;
  // Start and length of each line without its newline. Offsets are kept rather than pointers
  // because the text may move while it grows.
  std::vector<std::pair<size_t, size_t>> lines;
};

Ndjson make_ndjson(const Input& in) {
  Ndjson out;
  jnode* tree = jnode_ParseWithLength(in.text.data(), in.text.size());
  // A corpus that fails to parse gives no lines instead of a null access.
  for (const jnode* c = tree != nullptr ? tree->child : nullptr; c != nullptr; c = c->next) {
    char* line = jnode_PrintUnformatted(c);
    // Taken before the append: a first line of 7 bytes is stored as (0, 7), its newline sits at 7
    // and the next line starts at 8.
    const size_t start = out.text.size();
    out.text += line;
    out.lines.emplace_back(start, out.text.size() - start);
    out.text += '\n';
    jnode_free(line);
  }
  jnode_Delete(tree);
  return out;
}

void ndjson_stream_case(benchmark::State& state, const Ndjson* in) {
  for (auto _ : state) {
    jnode_Stream* s = jnode_CreateStream(JNODE_STREAM_MULTIPLE);
    size_t values = 0;
    constexpr size_t piece = 65536;
    for (size_t at = 0; at < in->text.size(); at += piece) {
      jnode_StreamFeed(s, in->text.data() + at, std::min(piece, in->text.size() - at));
      // Finished values are taken out after each piece, so they do not pile up over the whole
      // text. Each one belongs to the caller, who deletes it.
      for (jnode* v; (v = jnode_StreamNext(s)) != nullptr; ++values) jnode_Delete(v);
    }
    jnode_StreamFinish(s);
    // Finish may complete a value that was still pending, so the stream is emptied once more
    // before it is deleted.
    for (jnode* v; (v = jnode_StreamNext(s)) != nullptr; ++values) jnode_Delete(v);
    jnode_DeleteStream(s);
    benchmark::DoNotOptimize(values);
  }
  report(state, in->text.size(), 0);
}

void ndjson_lines_case(benchmark::State& state, const Ndjson* in) {
  for (auto _ : state) {
    for (const auto& line : in->lines) {
      jnode* v = jnode_ParseWithLength(in->text.data() + line.first, line.second);
      benchmark::DoNotOptimize(v);
      jnode_Delete(v);
    }
  }
  // Counts the newlines too, although they are not parsed here, so that both NDJSON rows rest on
  // the same number of bytes.
  report(state, in->text.size(), 0);
}

// An array of small records, made 64 KiB at a time up to `total` bytes.
void huge_document_case(benchmark::State& state, size_t total) {
  const std::string record =
      "{\"id\":123456,\"name\":\"a record of the generated "
      "document\",\"tags\":[\"x\",\"y\"],\"ok\":true,\"v\":1.25},";
  // The record is 94 bytes with its trailing comma, so 697 of them fit behind the bracket and the
  // piece has 65519 bytes.
  std::string piece = "[";
  while (piece.size() + record.size() < 65536) piece += record;
  size_t peak = 0;
  for (auto _ : state) {
    // The counting hooks go in before the stream is created and come out after it is deleted, so
    // its blocks are allocated and released by the same pair, inside the metered window.
    jnode_Hooks hooks = {heap_meter::counted_malloc, heap_meter::counted_free};
    jnode_InitHooks(&hooks);
    heap_meter::begin();
    jnode_Stream* s = jnode_CreateEventStream(0, &ignoring, nullptr);
    size_t fed = 0;
    int status = jnode_StreamOk;
    // Only the first feed includes the opening bracket; later ones skip that byte and continue the
    // same array. The total may be passed by less than one piece.
    for (bool first = true; fed < total && status == jnode_StreamOk; first = false) {
      const char* bytes = first ? piece.data() : piece.data() + 1;
      const size_t n = first ? piece.size() : piece.size() - 1;
      status = jnode_StreamFeed(s, bytes, n);
      fed += n;
    }
    // The fed text ends in a comma, so a final 0 supplies the element it calls for and the bracket
    // closes the array.
    if (status == jnode_StreamOk) status = jnode_StreamFeed(s, "0]", 2);
    if (status == jnode_StreamOk) status = jnode_StreamFinish(s);
    jnode_DeleteStream(s);
    peak = heap_meter::end();
    jnode_InitHooks(nullptr);
    if (status != jnode_StreamOk) state.SkipWithError("generated document rejected");
    state.SetBytesProcessed(static_cast<int64_t>(fed));
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

std::vector<Ndjson>& ndjson_inputs() {
  // Static because the registered cases hold pointers to the elements and run after registration
  // is over.
  static std::vector<Ndjson> inputs;
  return inputs;
}

}  // namespace

void register_stream(const std::vector<Input>& inputs) {
  // Reserving room up front keeps push_back from moving elements whose addresses were already
  // given to cases.
  ndjson_inputs().reserve(inputs.size());
  for (const Input& in : inputs) {
    benchmark::RegisterBenchmark(("stream/events-64k/" + in.name).c_str(), events_case, &in,
                                 size_t{65536});
    benchmark::RegisterBenchmark(("stream/events-4k/" + in.name).c_str(), events_case, &in,
                                 size_t{4096});
    benchmark::RegisterBenchmark(("stream/rapidjson-reader/" + in.name).c_str(),
                                 rapidjson_reader_case, &in);
    ndjson_inputs().push_back(make_ndjson(in));
    const Ndjson* lines = &ndjson_inputs().back();
    benchmark::RegisterBenchmark(("stream/ndjson-tree-stream/" + in.name).c_str(),
                                 ndjson_stream_case, lines);
    benchmark::RegisterBenchmark(("stream/ndjson-parse-per-line/" + in.name).c_str(),
                                 ndjson_lines_case, lines);
  }
  // One iteration is enough, since it already feeds the whole gigabyte.
  benchmark::RegisterBenchmark("stream/events-1GiB-generated", huge_document_case, size_t{1} << 30)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace compare
