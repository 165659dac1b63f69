/// @file reset_guard_test.cc
/// @brief Every process-wide object of the libraries the query program links
/// is either put back by resetRequestState or never changes once filled: a
/// worker serves runs one after another, and an object added later without
/// a reset would carry one user's run into the next user's.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process_run.h"

namespace {

enum class Kind { kReset, kConstant, kChecked, kWorker };

struct Listed {
  const char* symbol;
  Kind kind;
  const char* why;
};

// Put back by resetRequestState (or by the library reset it calls).
constexpr Listed reset(const char* symbol) {
  return {symbol, Kind::kReset, ""};
}
// Filled once from nothing a request decides, then only read.
constexpr Listed constant(const char* symbol, const char* why) {
  return {symbol, Kind::kConstant, why};
}
// Kept across runs, and checked against its source before each use.
constexpr Listed checked(const char* symbol, const char* why) {
  return {symbol, Kind::kChecked, why};
}
// The worker's own state around the runs, which no run reaches.
constexpr Listed worker(const char* symbol, const char* why) {
  return {symbol, Kind::kWorker, why};
}

// "<library>/<source>: <name>", the name as nm -C gives it with parameter
// lists and ABI tags left out.
const Listed kListed[] = {
    // front
    reset("front/request_state.cc: cgi_variable"),
    reset("front/request_state.cc: cgi_msg_table"),
    reset("front/request_state.cc: cgi_msg_report"),
    reset("front/request_state.cc: pid"),
    reset("front/request_state.cc: strMultiIndexQuery"),
    reset("front/request_state.cc: output_title"),
    reset("front/request_state.cc: output_message"),
    reset("front/request_state.cc: langFlag"),
    reset("front/request_state.cc: g_fplog"),
    reset("front/request_state.cc: g_fplog_running"),
    reset("front/request_state.cc: remote_index_not_found_count"),
    reset("front/request_state.cc: nExecuteIncIndxCount"),
    reset("front/request_state.cc: (anonymous namespace)::searchAgainQuery"),
    reset("front/query_option.cc: queryOption"),
    reset("front/query_normalize.cc: (anonymous namespace)::userTable()::table"),
    reset("front/search_run.cc: (anonymous namespace)::keptRequest"),
    reset("front/similar_keyword_output.cc: (anonymous namespace)::earlyPasses()::passes"),
    reset("front/similar_keyword_output.cc: (anonymous namespace)::sentChecks()::sent"),
    reset("front/older_settings.cc: msg_table"),
    reset("front/older_settings.cc: ini_option"),
    constant("front/older_settings.cc: msgTableTag::value() const::empty",
             "the empty text of a code outside the table"),
    constant("front/query_normalize.cc: check_bool_operator()::kOperators", "operator words"),
    constant("front/query_option.cc: (anonymous namespace)::isTypographicQuote()::kUtf8",
             "quotation marks of a code page"),
    constant("front/query_option.cc: (anonymous namespace)::isTypographicQuote()::kShiftJis",
             "quotation marks of a code page"),
    constant("front/query_option.cc: (anonymous namespace)::isTypographicQuote()::kBig5",
             "quotation marks of a code page"),
    constant("front/query_option.cc: (anonymous namespace)::isTypographicQuote()::kGbk",
             "quotation marks of a code page"),
    constant("front/query_option.cc: (anonymous namespace)::kMatchModes", "keyword table"),
    constant("front/query_option.cc: (anonymous namespace)::kMatchTypes", "keyword table"),
    constant("front/query_option.cc: (anonymous namespace)::kOutputModes", "keyword table"),
    constant("front/query_option.cc: (anonymous namespace)::kPropertySearches", "keyword table"),
    constant("front/query_encoding.cc: transferCodeToLocalPage()::kSources", "encoding names"),
    constant("front/search_again.cc: (anonymous namespace)::kKept", "variable names"),
    // policy
    reset("policy/query_exclude.cc: g_search_keyword_allowed"),
    constant("policy/query_exclude_check.cc: (anonymous namespace)::setExclusionLocale()::"
             "kSimplified",
             "locale names"),
    constant("policy/query_exclude_check.cc: (anonymous namespace)::setExclusionLocale()::"
             "kTraditional",
             "locale names"),
    // output
    constant("output/msg_report.cc: messageHttpStatus()::kStatuses", "message statuses"),
    reset("output/result_files.cc: (anonymous namespace)::claimedFiles()::files"),
    constant("output/result_files.cc: (anonymous namespace)::g_claimedMutex",
             "a lock, held only inside a call"),
    constant("output/msg_report.cc: (anonymous namespace)::cookieExpiry()::kDays", "day names"),
    constant("output/msg_report.cc: (anonymous namespace)::cookieExpiry()::kMonths", "month names"),
    // assemble
    reset("assemble/class_search.cc: class_search"),
    constant("assemble/class_search.cc: (anonymous namespace)::kAnswerEnd", "delimiter"),
    constant("assemble/class_search.cc: (anonymous namespace)::kFieldSep", "delimiter"),
    constant("assemble/class_search.cc: (anonymous namespace)::kPartSep", "delimiter"),
    constant("assemble/class_search.cc: (anonymous namespace)::kRecordEnd", "delimiter"),
    constant("assemble/multi_field_clause.cc: multiFieldPropertyCode()::kNames", "property names"),
    constant("assemble/record_merge.cc: (anonymous namespace)::nthOrEmpty()::kEmpty",
             "the empty text of a missing one"),
    // search
    reset("search/process_runner.cc: (anonymous namespace)::g_runLimitMs"),
    constant("search/engine_exchange.cc: velaservice::PendingRequest::PendingRequest()::own",
             "the process's effective user, which no run changes"),
    checked("search/engine_exchange.cc: (anonymous namespace)::installedPrograms()::known",
            "programs' installations, each served only while the program file is the one seen"),
    worker("search/engine_exchange.cc: (anonymous namespace)::g_programsMutex",
           "the guard of the programs' installations"),
    worker("search/engine_exchange.cc: velaservice::(anonymous namespace)::g_localEngine",
           "the engine of a worker that has one, set before its first run"),
    worker("search/engine_exchange.cc: velaservice::(anonymous namespace)::LocalHelpers::get()::"
           "helpers",
           "the helper threads of the engine inside a worker, idle between runs"),
    constant("search/engine_wire.cc: vela::(anonymous namespace)::kAnswerMagic", "wire mark"),
    constant("search/engine_wire.cc: vela::(anonymous namespace)::kFilesAnswerMagic", "wire mark"),
    constant("search/engine_wire.cc: vela::(anonymous namespace)::kFilesRequestMagic", "wire mark"),
    constant("search/engine_wire.cc: vela::(anonymous namespace)::kRequestMagic", "wire mark"),
    constant("search/engine_wire.cc: vela::(anonymous namespace)::kTools", "tool names"),
    constant("search/engine_wire.cc: vela::kPageVariables", "variable names"),
    constant("search/remote_record_view.cc: kCommandEndView", "delimiter"),
    constant("search/remote_record_view.cc: kFieldView", "delimiter"),
    constant("search/remote_record_view.cc: kGroupEndView", "delimiter"),
    constant("search/remote_request.cc: (anonymous namespace)::kE", "delimiter"),
    constant("search/remote_request.cc: (anonymous namespace)::kF", "delimiter"),
    // cgi
    reset("cgi/conversion_hooks.cc: (anonymous namespace)::g_local_page_converter"),
    reset("cgi/conversion_hooks.cc: (anonymous namespace)::g_kana_widener"),
    // text
    reset("text/jp_conv.cc: g_code_type"),
    reset("text/jp_detect.cc: g_is_jis"),
    reset("text/jp_detect.cc: g_is_sjis"),
    reset("text/jp_detect.cc: g_is_euc"),
    reset("text/jp_detect.cc: g_xx1"),
    reset("text/jp_detect.cc: g_unknown"),
    reset("text/jp_detect.cc: g_L128"),
    reset("text/charset_convert.cc: (anonymous namespace)::diagnosticStream()::stream"),
    reset("text/charset_converter.cc: (anonymous namespace)::tableDirectory()::dir"),
    reset("text/charset_encoding.cc: (anonymous namespace)::tableDirectory()::dir"),
    reset("text/charset_encoding.cc: g_char_encoding_convertor_err_code"),
    constant("text/charset_jpcore.cc: (anonymous namespace)::g_jp_code_type",
             "filled from the fixed byte ranges, the same on every fill"),
    constant("text/charset_converter.cc: (anonymous namespace)::openDbcsToUnicode()::kConvert",
             "converter table"),
    constant("text/charset_converter.cc: (anonymous namespace)::openUnicodeToDbcs()::kConvert",
             "converter table"),
    constant("text/charset_encoding.cc: (anonymous namespace)::encodingCode()::kNames",
             "encoding names"),
    constant("text/charset_table.cc: (anonymous namespace)::kFromUnicode", "table file names"),
    constant("text/charset_table.cc: (anonymous namespace)::kToUnicode", "table file names"),
    // system
    reset("system/agent_hosts.cc: (anonymous namespace)::listForTests()::list"),
    reset("system/child_process.cc: (anonymous namespace)::g_children"),
    reset("system/child_process.cc: (anonymous namespace)::g_actionsBefore"),
    reset("system/child_process.cc: (anonymous namespace)::g_handlersInstalled"),
    reset("system/child_process.cc: (anonymous namespace)::g_programService"),
    reset("system/clock.cc: (anonymous namespace)::timeSource()::source"),
    reset("system/clock.cc: (anonymous namespace)::sleeper()::fn"),
    checked("system/kept_files.cc: (anonymous namespace)::keptFiles()::files",
            "settings texts, each served only while the file's status is the one read"),
    reset("system/kept_files.cc: (anonymous namespace)::g_run"),
    reset("system/kept_files.cc: (anonymous namespace)::t_run"),
    worker("system/kept_files.cc: (anonymous namespace)::g_lastRun",
           "the count of runs begun, which tells one run's looks from the next's"),
    reset("system/layout.cc: (anonymous namespace)::caches()::c"),
    checked("system/run_limits.cc: readRunLimits()::parsed",
            "limits parsed from a kept settings text, each served only while that text is the "
            "one kept"),
    worker("system/run_limits.cc: readRunLimits()::next",
           "which of the parsed limits gives way next, which decides nothing of a run"),
    reset("system/log.cc: (anonymous namespace)::g_logForm"),
    reset("system/log.cc: (anonymous namespace)::g_logPid"),
    reset("system/log.cc: (anonymous namespace)::g_holdLines"),
    reset("system/log.cc: (anonymous namespace)::openLogs()::logs"),
    reset("system/log.cc: (anonymous namespace)::runClock()::clock"),
    reset("system/net_exchange.cc: (anonymous namespace)::g_netLimits"),
    reset("system/report_log.cc: (anonymous namespace)::debugState()::state"),
    reset("system/run_deadline.cc: (anonymous namespace)::g_clientFd"),
    reset("system/run_deadline.cc: (anonymous namespace)::g_deadlineMs"),
    reset("system/scratch_files.cc: scratch::(anonymous namespace)::files()::held"),
    reset("system/scratch_files.cc: scratch::(anonymous namespace)::g_inMemory"),
    constant("system/kept_files.cc: (anonymous namespace)::keptMutex",
             "a lock, held only inside a call"),
    constant("system/log.cc: (anonymous namespace)::g_openLogsMutex",
             "a lock, held only inside a call"),
    constant("system/net_exchange.cc: (anonymous namespace)::g_netLimitsMutex",
             "a lock, held only inside a call"),
    constant("system/scratch_files.cc: scratch::(anonymous namespace)::g_mutex",
             "a lock, held only inside a call"),
    constant("system/version.cc: getProgramVersion()::block", "the build's version text"),
    constant("system/build_status.cc: CCollectBuildStatus::setIndexType()::kTypes", "type names"),
    constant("system/build_status.cc: buildStatusReport()::kTypeNames", "type names"),
    constant("system/layout.cc: (anonymous namespace)::kTypeIcons", "icon names"),
    constant("system/layout.cc: systemGetDSCLanguage()::kCodes", "language codes"),
    constant("system/layout.cc: systemGetLanguage()::kCodes", "language codes"),
    constant("system/layout.cc: usrGetPrivilegeImageFile()::kIcons", "icon names"),
    worker("system/run_handoff.cc: handoff::(anonymous namespace)::g_worker",
           "the worker's connection and streams, set for each run it takes"),
    worker("system/run_handoff.cc: handoff::(anonymous namespace)::workerLoop()::args",
           "the words of the run being made, replaced by the next hand-over"),
    worker("system/run_handoff.cc: handoff::(anonymous namespace)::workerLoop()::env",
           "the environment of the run being made, replaced by the next hand-over"),
};

// The name without "[abi:...]" tags and with every parameter list "()";
// "(anonymous namespace)" stays.
std::string normalised(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 5, "[abi:") == 0) {
      i = name.find(']', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (name[i] == '(' && name.compare(i, 21, "(anonymous namespace)") != 0) {
      int depth = 0;
      size_t j = i;
      for (; j < name.size(); ++j) {
        if (name[j] == '(') ++depth;
        if (name[j] == ')' && --depth == 0) break;
      }
      out += "()";
      i = j;
      continue;
    }
    out += name[i];
  }
  return out;
}

// Names of the compiler's and the standard library's own objects, and the
// objects that are no data of the program's.
bool ignored(const std::string& name) {
  for (const char* prefix :
       {"guard variable for ", "typeinfo ", "vtable for ", "VTT for ", "construction vtable "})
    if (name.rfind(prefix, 0) == 0) return true;
  return name.empty() || name[0] == '_' || name[0] == '.' || name.find("::__") != std::string::npos;
}

#ifdef SR_SEARCHRUN_LIBRARIES

struct Symbols {
  std::set<std::string> writable;  // b, B, d, D
  std::set<std::string> readOnly;  // r, R: a compiler may place a constant there
};

// The defined data objects of the static libraries named in `listPath`.
Symbols librarySymbols(const std::string& listPath) {
  Symbols found;
  std::ifstream list(listPath);
  std::string archive;
  while (std::getline(list, archive)) {
    if (archive.empty()) continue;
    // lib<prefix>_<library>.a
    std::string library = archive.substr(archive.rfind('/') + 1);
    library = library.substr(library.find('_') + 1);
    library.resize(library.size() - 2);
    testutil::ProcessSpec spec;
    spec.path = SR_NM;
    spec.args = {"-A", "-C", "--defined-only", archive};
    spec.cwd = "/";
    const testutil::ProcessResult nm = testutil::runProcess(spec);
    EXPECT_EQ(0, nm.exitStatus) << nm.err;
    std::istringstream lines_of(nm.out);
    size_t lines = 0;
    for (std::string text; std::getline(lines_of, text);) {
      ++lines;
      // <archive>:<member>.o:<address> <type> <name>
      if (text.compare(0, archive.size() + 1, archive + ":") != 0) continue;
      const size_t member = archive.size() + 1;
      const size_t colon = text.find(':', member);
      if (colon == std::string::npos) continue;
      const size_t type = text.find(' ', colon) + 1;
      if (type == 0 || type + 2 > text.size()) continue;
      const std::string name = normalised(text.substr(type + 2));
      if (ignored(name)) continue;
      std::string source = text.substr(member, colon - member);
      if (source.size() > 2 && source.compare(source.size() - 2, 2, ".o") == 0)
        source.resize(source.size() - 2);
      const std::string key = library + "/" + source + ": " + name;
      switch (text[type]) {
        case 'b':
        case 'B':
        case 'd':
        case 'D':
          found.writable.insert(key);
          break;
        case 'r':
        case 'R':
          found.readOnly.insert(key);
          break;
      }
    }
    EXPECT_GT(lines, 0u) << "nm read nothing of " << archive;
  }
  return found;
}

const Symbols& symbols() {
  static const Symbols found = librarySymbols(SR_SEARCHRUN_LIBRARIES);
  return found;
}

TEST(ResetGuard, EveryProcessWideObjectIsResetOrConstant) {
  std::map<std::string, const Listed*> listed;
  for (const Listed& entry : kListed) {
    EXPECT_TRUE(listed.emplace(entry.symbol, &entry).second) << "listed twice: " << entry.symbol;
    if (entry.kind != Kind::kReset) {
      EXPECT_STRNE("", entry.why) << "no reason why it needs no reset: " << entry.symbol;
    }
  }
  ASSERT_FALSE(symbols().writable.empty());
  for (const std::string& symbol : symbols().writable)
    EXPECT_EQ(1u, listed.count(symbol))
        << "neither reset nor known constant: " << symbol
        << "\n(reset it in its library's reset, which resetRequestState calls, and list it)";
}

TEST(ResetGuard, NoListedObjectIsGone) {
  for (const Listed& entry : kListed)
    EXPECT_TRUE(symbols().writable.count(entry.symbol) || symbols().readOnly.count(entry.symbol))
        << "listed, but no library holds it any more: " << entry.symbol;
}

#else

TEST(ResetGuard, EveryProcessWideObjectIsResetOrConstant) {
  GTEST_SKIP() << "the objects are known as the release compiler lays them out";
}

#endif  // SR_SEARCHRUN_LIBRARIES

}  // namespace
