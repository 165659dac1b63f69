/// @file run_limits.cc
/// @brief Limits of one request and of its engine runs.

#include "system/run_limits.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "system/config.h"
#include "system/kept_files.h"

namespace {

constexpr int kIndexCountCeiling = 100;

RunLimits limitsOf(const char* path) {
  RunLimits limits;
  std::map<std::string, std::string> values;
  if (!readCfgValues(path, values)) return limits;
  const auto limitOf = [&values](const char* key, int64_t min, int64_t max, int64_t fallback) {
    const auto found = values.find(key);
    return found == values.end() ? fallback : cfgDecimalOf(found->second, min, max, fallback);
  };
  limits.maxSearchIndexCount =
      static_cast<int>(limitOf("MAX_SEARCH_INDEX_COUNT", 0, INT32_MAX, limits.maxSearchIndexCount));
  if (limits.maxSearchIndexCount > kIndexCountCeiling)
    limits.maxSearchIndexCount = kIndexCountCeiling;
  limits.maxWildcardTerms =
      static_cast<int>(limitOf("MAX_WILDCARD_TERMS", 0, 256, limits.maxWildcardTerms));
  limits.maxExpandedWords = static_cast<size_t>(
      limitOf("MAX_EXPANDED_WORDS", 1, 100000, static_cast<int64_t>(limits.maxExpandedWords)));
  limits.programTimeLimit =
      static_cast<int>(limitOf("PROGRAM_TIME_LIMIT", 1, 86400, limits.programTimeLimit));
  limits.runTimeLimit = static_cast<int>(limitOf("RUN_TIME_LIMIT", 1, 3600, limits.runTimeLimit));
  limits.maxRequestBytes = limitOf("MAX_REQUEST_BYTES", 1024, 1 << 20, limits.maxRequestBytes);
  limits.resultsMaxBytes = limitOf("RESULTS_MAX_MB", 1, 1 << 20, limits.resultsMaxBytes >> 20)
                           << 20;
  limits.runTimeLogMaxBytes =
      limitOf("RUN_TIME_LOG_MAX_BYTES", 0, INT64_MAX, limits.runTimeLogMaxBytes);
  return limits;
}

}  // namespace

RunLimits readRunLimits(const char* path) {
  // Read by every engine run and by several steps of a request, under more
  // than one name (a thread that makes both): the limits parsed from a kept
  // text serve again while that text stands.
  struct Parsed {
    std::string path;
    std::shared_ptr<const std::string> text;
    RunLimits limits;
  };
  thread_local std::array<Parsed, 4> parsed;
  thread_local size_t next = 0;
  const std::shared_ptr<const std::string> text = path ? keptFileText(path) : nullptr;
  if (text)
    for (const Parsed& p : parsed)
      if (p.text == text && p.path == path) return p.limits;
  const RunLimits limits = limitsOf(path);
  if (text) {
    parsed[next] = {path, text, limits};
    next = (next + 1) % parsed.size();
  }
  return limits;
}
