// Fatal errors of the spec interpreter and the spec-file reader, taken back
// to the host through the exit hook (as the fuzz targets take them): the
// message is the one the driver prints, and once the session ends nothing
// is left of the failed run, neither an open file nor a heap text that the
// session does not free (the leak checker looks where the build carries
// it).
#include <gtest/gtest.h>

#include <csetjmp>
#include <filesystem>
#include <string>

#include "driver/specfile.h"
#include "driver/tests/spec-fixture.h"
#include "support/alloc.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Defined where the build has the address sanitizer; elsewhere the test checks just the message,
// the status and the open files. The test for __has_feature stands on its own line because a
// compiler without it could not parse the call.
#define ZOR_TEST_LEAK_CHECK 1
#endif
#endif

namespace {

// Filled by setjmp() in the test body and valid only while that body is running, so the hook is
// set just for the run.
std::jmp_buf back_to_test;
int exit_status = -1;

// Does not return to the code that is exiting: control reappears at setjmp(), which then yields 1.
// The status travels in exit_status.
void return_to_test(int status) {
  exit_status = status;
  std::longjmp(back_to_test, 1);
}

// Reading the directory opens a descriptor that is itself counted. Both calls include it, so
// comparing two counts is still exact.
int open_file_count() {
  int count = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    count++;
  }
  return count;
}

struct fatal_case {
  const char *name;
  // A spec file loaded first (as a user file that may use % directives),
  // then a spec text run; "@DIR@" stands for the test's directory, where
  // "malformed.spec" is a spec file that fails to load.
  const char *file;
  // Null when loading the file must already fail. With both given, the load has to succeed and the
  // spec has to fail.
  const char *spec;
  // The message printed.
  const char *message;
};

std::ostream &operator<<(std::ostream &out, const fatal_case &c) {
  return out << c.name;
}

// Together with the rest of the name this exceeds the 255 bytes that a file name may usually have,
// so creating the temporary file fails. The strings are objects of their own, defined before the
// table, because the table keeps pointers into them.
const std::string long_suffix(300, 's');
const std::string long_temp_name_spec = "%g" + long_suffix;

// A depth of 2 gives "%{!a:%{!a:x}}". The option a is not given, so each condition holds and the
// interpreter has to enter the next level.
std::string nested_braces(int depth) {
  std::string text;
  for (int i = 0; i < depth; i++)
    text += "%{!a:";
  return text + "x" + std::string(depth, '}');
}
const std::string deeply_nested_spec = nested_braces(300);

// The offsets in the messages count up to the end of the bad line, without its newline. "no colon
// here" gives 13; in SpecFileMalformed the 23 characters of the name line and the 6 of "body" and
// its newlines come first, which makes 42. FileIncludesItself works because the test saves the
// file text as case.spec.
const fatal_case fatal_cases[] = {
    {"BracedSpecInvalid", nullptr, "%{aaaaaaaaaaaaaaaaaaaa:x;:y;bbb:z}",
     "braced spec 'aaaaaaaaaaaaaaaaaaaa:x;:y;bbb:z}' is invalid at ':'"},
    {"BracedSpecUnterminated", nullptr, "%{aaaaaaaaaaaaaaaaaaaa",
     "braced spec 'aaaaaaaaaaaaaaaaaaaa' is unterminated"},
    {"BracedSpecBodyInvalid", nullptr,
     "%{aaaaaaaaaaaaaaaaaaaa:bbbbbbbbbbbbbbbbbbbb",
     "braced spec body 'bbbbbbbbbbbbbbbbbbbb' is invalid"},
    {"SpecEndsInPercent", nullptr, "a spec longer than sixteen %",
     "spec 'a spec longer than sixteen %' invalid"},
    {"SpecLinkerOptionInvalid", nullptr, "%xyyyyyyyyyyyyyyyyyyyy",
     "spec '%xyyyyyyyyyyyyyyyyyyyy' has invalid '%xy'"},
    {"TempSuffixInvalid", nullptr, "%gssssssssssssssssssss%Oa",
     "spec '%gssssssssssssssssssss%Oa' has invalid '%0a'"},
    {"TempFileNotMade", nullptr, long_temp_name_spec.c_str(),
     "Cannot create temporary file in"},
    {"SpecFunctionUnknown", nullptr, "%:no-such-function-with-a-long-name(x)",
     "unknown spec function 'no-such-function-with-a-long-name'"},
    {"SpecFunctionArgumentsFail", nullptr,
     "first-word second-word partial-argument-text%:compare-debug-auxbase-"
     "opt(%{aaaaaaaaaaaaaaaaaaaa)",
     "braced spec 'aaaaaaaaaaaaaaaaaaaa' is unterminated"},
    {"SpecFunctionFails", nullptr,
     "first-word second-word partial-argument-text%:replace-extension("
     "only-one-argument-here)",
     "too few arguments to %:replace-extension"},
    {"NestedSpecFunctionFails", nullptr,
     "%:replace-extension(%:replace-extension(only-one-argument-here) x)",
     "too few arguments to %:replace-extension"},
    {"BracesNestedTooDeeply", nullptr, deeply_nested_spec.c_str(),
     "is nested too deeply"},
    {"SpecRefersToItself",
     "*a-self-referring-spec:\n%(a-self-referring-spec)\n",
     "%(a-self-referring-spec)",
     "spec 'a-self-referring-spec' is nested too deeply (does it refer to "
     "itself?)"},
    {"SpecFunctionIncludesBadFile", nullptr, "%:include(@DIR@/malformed.spec)",
     "specs file malformed after 13 characters"},
    {"SpecFileMalformed", "*aaaaaaaaaaaaaaaaaaaa:\nbody\n\nno colon here\n",
     nullptr, "specs file malformed after 42 characters"},
    {"IncludedFileMissing",
     "%include <@DIR@/no-such-file-with-a-long-name.spec>\n", nullptr,
     "no-such-file-with-a-long-name.spec: No such file or directory"},
    {"IncludedFileMalformed", "%include <@DIR@/malformed.spec>\n", nullptr,
     "specs file malformed after 13 characters"},
    {"IncludedFileIsADirectory", "%include <@DIR@>\n", nullptr,
     "Is a directory"},
    {"FileIncludesItself", "%include <@DIR@/case.spec>\n", nullptr,
     "case.spec' includes itself"},
    {"RenameOfUnknownSpec",
     "%rename no-such-spec-with-a-long-name other-name-long-enough\n", nullptr,
     "specs no-such-spec-with-a-long-name spec was not found to be renamed"},
    {"RenameOntoDefinedSpec",
     "*aaaaaaaaaaaaaaaaaaaa:\nx\n\n*bbbbbbbbbbbbbbbbbbbb:\ny\n\n"
     "%rename aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbb\n",
     nullptr,
     "attempt to rename spec 'aaaaaaaaaaaaaaaaaaaa' to already defined spec "
     "'bbbbbbbbbbbbbbbbbbbb'"},
};

std::string with_dir(const char *text, const std::string &dir) {
  std::string out = text;
  // Replaces each mark in turn, starting again from the front, so DIR must not contain the mark
  // itself.
  for (std::size_t at; (at = out.find("@DIR@")) != std::string::npos;)
    out.replace(at, 5, dir);
  return out;
}

class FatalErrors : public SpecFixture,
                    public testing::WithParamInterface<fatal_case> {};

TEST_P(FatalErrors, LeaveNothingBehind) {
  const fatal_case &c = GetParam();
  write_file("malformed.spec", "no colon here\n");
  // The texts and the count are complete before setjmp(). A local changed between setjmp() and the
  // jump would have no dependable value afterwards.
  std::string file =
      c.file ? write_file("case.spec", with_dir(c.file, dir)) : std::string();
  std::string spec = c.spec ? with_dir(c.spec, dir) : std::string();
  // Counted before the capture starts, and again after it has ended, so that descriptors of the
  // capture do not enter the comparison.
  int files_before = open_file_count();

  // A run that ends without a fatal error leaves -1 here and fails the check for status 1.
  exit_status = -1;
  exit_cleanup_hook = return_to_test;
  testing::internal::CaptureStderr();
  // Yields 0 at first and runs the case; after the jump it yields 1 and the block is skipped. Both
  // ways lead to the lines below, which end the capture.
  if (setjmp(back_to_test) == 0) {
    if (c.file)
      specfile_load(file.c_str(), false, true);
    if (c.spec)
      spec_run(spec.c_str());
  }
  std::string printed = testing::internal::GetCapturedStderr();
  exit_cleanup_hook = nullptr;
  // The jump left the diagnostic code in the middle of a fatal error, so its state is put back by
  // hand before another case reports one.
  diag_global->exiting = false;
  diag_global->reentry_depth = 0;

  EXPECT_EQ(exit_status, 1);
  EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  // Ending the session releases what the failed run still held, so it has to come before the files
  // are counted and leaks are looked for.
  driver_session_fresh();
  EXPECT_EQ(open_file_count(), files_before);
#ifdef ZOR_TEST_LEAK_CHECK
  // This form of the check reports and returns instead of ending the process, so a leak is charged
  // to the case that caused it.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Driver, FatalErrors, testing::ValuesIn(fatal_cases),
                         [](const testing::TestParamInfo<fatal_case> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
