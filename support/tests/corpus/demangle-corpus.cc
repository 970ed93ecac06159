// Compares the demangler with llvm-cxxfilt, an independent demangler, over
// every C++ symbol that nm lists in large shared libraries on the machine.
// The forms where our text is prescribed to differ, or where one side is
// known to fail, are normalised or counted apart, and listed here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/demangle.h"
#include "tests/support/process.h"

namespace {

// Libraries that aren't present are passed over, and paths that lead to the same file are read
// once, so this list may name alternatives for different systems.
const char *const kLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1",
    "/usr/lib/llvm-14/lib/libLLVM-14.so.1",
    "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
    "/usr/lib/x86_64-linux-gnu/libboost_filesystem.so.1.74.0",
    "/usr/lib/x86_64-linux-gnu/libboost_regex.so.1.74.0",
    "/usr/lib/x86_64-linux-gnu/libboost_program_options.so.1.74.0",
};

void replace_all(std::string &s, const std::string &from,
                 const std::string &to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // isn't replaced again. The searched text must not be empty, because an empty match would be
  // found forever.
  for (std::size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// llvm-cxxfilt's numbering: 'lambda' for #1, 'lambda0' for #2, ...
std::string llvm_ordinal(const char *word, long n) {
  std::string s = "'";
  s += word;
  // The first one has no number and the second gets 0, hence the minus 2: #3 becomes 'lambda1'.
  if (n > 1)
    s += std::to_string(n - 2);
  return s + "'";
}

// Rewrites the forms whose spelling we are prescribed to print differently
// into llvm-cxxfilt's spelling.
std::string normalise(std::string s) {
  // {lambda(params)#N} -> 'lambda'(params)
  for (std::size_t at = s.find("{lambda("); at != std::string::npos;
       at = s.find("{lambda(", at)) {
    // "{lambda" has 7 characters, so k starts on the opening parenthesis. Counting the depth keeps
    // parentheses inside the parameters from ending the scan: in "{lambda(void (*)(int))#2}" it
    // stops at the last ')', and the result is "'lambda0'(void (*)(int))".
    std::size_t k = at + 7;
    int depth = 0;
    for (; k < s.size(); ++k) {
      if (s[k] == '(')
        ++depth;
      if (s[k] == ')' && --depth == 0)
        break;
    }
    // If the parentheses never balance, k is s.size() and hash lies past the end, so the size test
    // has to come before s[hash]. Any malformed form ends this loop and leaves the rest of the
    // text as it is.
    std::size_t hash = k + 1;
    if (hash >= s.size() || s[hash] != '#')
      break;
    std::size_t close = s.find('}', hash);
    if (close == std::string::npos)
      break;
    long n = std::strtol(s.c_str() + hash + 1, nullptr, 10);
    std::string params = s.substr(at + 7, k + 1 - (at + 7));
    std::string repl = llvm_ordinal("lambda", n) + params;
    s.replace(at, close + 1 - at, repl);
    at += repl.size();
  }
  for (std::size_t at = s.find("{unnamed type#"); at != std::string::npos;
       at = s.find("{unnamed type#", at)) {
    std::size_t close = s.find('}', at);
    if (close == std::string::npos)
      break;
    // 14 is the length of "{unnamed type#", so the number starts right there, and strtol stops at
    // the closing brace.
    long n = std::strtol(s.c_str() + at + 14, nullptr, 10);
    std::string repl = llvm_ordinal("unnamed", n);
    s.replace(at, close + 1 - at, repl);
    at += repl.size();
  }
  // The space between an operator ending in '<' and its template arguments.
  replace_all(s, "operator<< <", "operator<<<");
  // "operator< <int>" becomes "operator<<int>", the way llvm-cxxfilt joins them.
  replace_all(s, "operator< <", "operator<<");
  replace_all(s, "decltype(nullptr)", "std::nullptr_t");
  // " [clone .isra.0]" -> " (.isra.0)"
  for (std::size_t at = s.find(" [clone "); at != std::string::npos;
       at = s.find(" [clone ", at)) {
    std::size_t close = s.find(']', at);
    if (close == std::string::npos)
      break;
    // 8 is the length of " [clone "; what lies between it and the ']' is kept with its leading
    // dot. A name with several clone suffixes has each one rewritten in turn.
    std::string repl = " (" + s.substr(at + 8, close - at - 8) + ")";
    s.replace(at, close + 1 - at, repl);
    at += repl.size();
  }
  return s;
}

bool contains(const std::string &s, const char *part) {
  return s.find(part) != std::string::npos;
}

// The forms counted apart; an empty result is a real disagreement.
std::string listed_form(const std::string &mangled, bool ours_failed,
                        const std::string &ours, const std::string &llvm) {
  // llvm-cxxfilt echoes a name that it can't demangle, so equal text means it gave up. The tests
  // below run in order and the first match names the form, so a disagreement is counted under one
  // form only.
  bool llvm_failed = llvm == mangled;
  if (mangled.compare(0, 4, "_ZGT") == 0)
    return "transaction clones (llvm-cxxfilt does not demangle them)";
  if (ours_failed && contains(mangled, "sr"))
    return "unresolved names with qualifier levels (srN, sr...E)";
  if (ours_failed && contains(mangled, "Du"))
    return "char8_t (Du), no builtin type of ours";
  if (llvm_failed && contains(mangled, "cv"))
    return "conversion operators that llvm-cxxfilt rejects";
  if (!ours_failed && (contains(llvm, "]::(") || contains(llvm, "]::~(")))
    return "constructors of abi-tagged classes (llvm-cxxfilt drops the name)";
  if (!ours_failed && contains(llvm, "const const"))
    return "const twice through a const template argument (llvm-cxxfilt)";
  if (!ours_failed && contains(mangled, "adL_Z"))
    return "address of a function: the name without its signature";
  if (!ours_failed && contains(ours, "{default arg#"))
    return "default-argument scopes (llvm-cxxfilt omits them)";
  // "IZ" opens template arguments with a local name. Our text has already been through normalise,
  // so a lambda appears as 'lambda and no longer as {lambda(.
  if (!ours_failed && contains(mangled, "IZ") && contains(ours, "'lambda"))
    return "substitutions after a local name in template arguments "
           "(llvm-cxxfilt numbers them differently)";
  return "";
}

TEST(DemangleCorpus, AgreesWithLlvmCxxfilt) {
  if (zor_test::find_in_path("llvm-cxxfilt").empty() ||
      zor_test::find_in_path("nm").empty())
    GTEST_SKIP() << "llvm-cxxfilt or nm is not installed";
  // A sorted set: it removes names exported by several libraries, and its fixed order is what
  // later pairs each name with its line of llvm-cxxfilt output.
  std::set<std::string> names;
  std::set<std::string> seen_libraries;
  // More libraries may be named, separated by ':', for a wider manual run.
  std::vector<std::string> libraries(std::begin(kLibraries),
                                     std::end(kLibraries));
  if (const char *extra = std::getenv("ZOR_DEMANGLE_CORPUS_LIBS")) {
    std::string list = extra;
    // An empty entry is skipped: "a.so::b.so" gives the spans 0-4, 5-5 and 6-10, and the middle
    // one adds nothing. The last entry needs no ':' behind it.
    for (std::size_t start = 0, end; start < list.size(); start = end + 1) {
      end = list.find(':', start);
      if (end == std::string::npos)
        end = list.size();
      if (end > start)
        libraries.push_back(list.substr(start, end - start));
    }
  }
  for (const std::string &path : libraries) {
    const char *library = path.c_str();
    char resolved[4096];
    // The order matters: the resolved path is filled by realpath before it is inserted, and insert
    // reports false for a file already seen under another path.
    if (access(library, R_OK) != 0 || !realpath(library, resolved) ||
        !seen_libraries.insert(resolved).second)
      continue;
    std::optional<std::string> symbols =
        zor_test::oracle_output({"nm", "-D", "--defined-only", library});
    for (std::string line : zor_test::lines_of(symbols.value_or(""))) {
      // nm puts the symbol name in the last column, so everything up to the last space is dropped.
      std::size_t space = line.rfind(' ');
      std::string name =
          space == std::string::npos ? line : line.substr(space + 1);
      // A symbol version such as "@@VERS" follows the name in nm's output and isn't part of the
      // mangled name.
      std::size_t at = name.find('@');
      if (at != std::string::npos)
        name.erase(at);
      if (name.compare(0, 2, "_Z") == 0)
        names.insert(name);
    }
  }
  // With too few names the share checked at the end would say little, so the test is skipped
  // instead of passing on a thin corpus.
  if (names.size() < 1000)
    GTEST_SKIP() << "no large C++ library found";

  std::string corpus;
  for (const std::string &name : names)
    corpus += name + "\n";
  std::optional<std::string> demangled =
      zor_test::oracle_output({"llvm-cxxfilt"}, corpus);
  ASSERT_TRUE(demangled.has_value()) << "llvm-cxxfilt failed";
  std::vector<std::string> theirs = zor_test::lines_of(*demangled);
  // Answers are matched to names by position alone, so one line too many or too few would shift
  // all pairs after it.
  ASSERT_EQ(theirs.size(), names.size());

  std::map<std::string, int> listed;
  std::vector<std::string> disagreements;
  std::size_t agreed = 0;
  std::size_t i = 0;
  for (const std::string &name : names) {
    const std::string &llvm = theirs[i++];
    char *text = dmg_demangle(name.c_str(), DMG_WITH_PARAMS | DMG_QUALIFIERS);
    bool failed = text == nullptr;
    // On failure the mangled name stands in for our text, just as llvm-cxxfilt echoes it. A name
    // that both sides reject therefore compares equal and counts as agreement.
    std::string ours = failed ? name : normalise(text);
    // The text belongs to the caller and is freed once normalise has copied it; after a failure
    // this frees a null pointer, which does nothing.
    std::free(text);
    if (ours == llvm) {
      ++agreed;
      continue;
    }
    std::string form = listed_form(name, failed, ours, llvm);
    if (!form.empty()) {
      ++listed[form];
      continue;
    }
    // Only the first 20 keep their text. Later ones add an empty string, so size() is still the
    // full count.
    if (disagreements.size() < 20)
      disagreements.push_back(name + "\n  ours: " + ours + "\n  llvm: " + llvm);
    else
      disagreements.push_back("");
  }
  for (const auto &[form, count] : listed)
    std::printf("listed form: %s: %d\n", form.c_str(), count);
  std::printf("%zu names, %zu agree\n", names.size(), agreed);
  // gtest evaluates the streamed message only when the check fails, so disagreements[0] isn't
  // touched while the vector is empty.
  EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " names, e.g.\n"
                                     << disagreements[0];
  // Starts at 1 because entry 0 was shown above, and stops at 20, where the entries are empty.
  for (std::size_t k = 1; k < disagreements.size() && k < 20; ++k)
    ADD_FAILURE() << disagreements[k];
  // Keeps the listed forms from hiding a broad failure: of 1000 names at least 981 must agree
  // outright.
  EXPECT_GT(agreed, names.size() * 98 / 100);
}

} // namespace
