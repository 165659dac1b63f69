/// @file snippet_bench.cc
/// @brief Cost of a hit's snippet over a manual page's text: the word near
/// the start (most hits) and only near the end of 48 KiB (the whole text
/// passes every step).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "companions/doctext/snippet.h"

namespace {

// Text laid out as manual pages are: words, indented lines, blank lines.
std::string manualText(size_t bytes, const std::string& last) {
  static const char* const kWords[] = {"the",  "program", "reads",  "option", "value",
                                       "each", "line",    "output", "--help", "a"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < bytes) {
    text += std::string(random() % 8, ' ');
    for (int i = 0, n = 3 + static_cast<int>(random() % 9); i < n; ++i)
      text += std::string(kWords[random() % 10]) + (random() % 5 == 0 ? "  " : " ");
    text += random() % 4 == 0 ? "\n\n" : "\n";
  }
  return text + last + "\n";
}

void snippetOfText(benchmark::State& state, bool early) {
  std::string text = manualText(48 * 1024, early ? "" : "file");
  if (early) text.insert(200, " file ");
  const std::vector<std::string> terms = {"file"};
  for (auto _ : state)
    benchmark::DoNotOptimize(render::makeSnippet(text, terms, 200));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SnippetWordNearTheStart(benchmark::State& state) {
  snippetOfText(state, true);
}
void BM_SnippetWordAtTheEnd(benchmark::State& state) {
  snippetOfText(state, false);
}
BENCHMARK(BM_SnippetWordNearTheStart);
BENCHMARK(BM_SnippetWordAtTheEnd);

}  // namespace
