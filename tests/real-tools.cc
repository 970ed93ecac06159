// Our programs with the real powerpc64 target tools that users of this
// toolchain have: Debian's cross binutils (assembler, linker, archiver,
// symbol lister, archive indexer), its powerpc64 C library and user-mode
// emulation.  The C driver builds static powerpc64 programs through a
// compiler proper made of a small script over clang, the real assembler
// and a real link, once with a start file and C library of our own and once
// with the real C library, and the programs run under qemu-ppc64; the three
// tool wrappers run the real archiver, symbol lister and indexer with our
// stand-in linker plug-in.  Where the tools are not installed the tests
// report themselves skipped.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::run_result;

const char kBinutils[] = "binutils-powerpc64-linux-gnu";
const char kCLibraryPackage[] = "libc6-dev-ppc64-cross";
// Where Debian's powerpc64 C library package puts its headers and its
// start files and libraries.
const char kCLibraryHeaders[] = "/usr/powerpc64-linux-gnu/include";
const char kCLibraryLibs[] = "/usr/powerpc64-linux-gnu/lib";

// One real tool: its path, or "" with the reason it is missing.
std::string real_tool(const std::string &name, std::string *missing,
                      const std::string &package) {
  std::string path = zor_test::find_in_path(name);
  if (path.empty() && missing->empty())
    *missing = name + " is not installed (package " + package + ")";
  return path;
}

// The C source of the program, its start file and its C library: _start
// (reached through its descriptor, as the 64-bit PowerPC ELF ABI v1 has
// entry points) calls main and ends the process with main's value; write
// is the system call.
const char kHello[] =
    "extern long write(int fd, const void *buffer, unsigned long size);\n"
    "static const char line[] = \"hello from powerpc64\\n\";\n"
    "int main(void) {\n"
    "  write(1, line, sizeof line - 1);\n"
    "  return STATUS;\n"
    "}\n";

const char kStart[] = "\t.section \".opd\",\"aw\"\n"
                      "\t.align 3\n"
                      "\t.globl _start\n"
                      "_start:\n"
                      "\t.quad .L_start,.TOC.@tocbase,0\n"
                      "\t.text\n"
                      ".L_start:\n"
                      "\tstdu 1,-128(1)\n"
                      "\tbl main\n"
                      "\tnop\n"
                      "\tli 0,1\n" // exit
                      "\tsc\n";

const char kWrite[] = "\t.section \".opd\",\"aw\"\n"
                      "\t.align 3\n"
                      "\t.globl write\n"
                      "write:\n"
                      "\t.quad .L_write,.TOC.@tocbase,0\n"
                      "\t.text\n"
                      ".L_write:\n"
                      "\tli 0,4\n" // write
                      "\tsc\n"
                      "\tbnslr\n"
                      "\tneg 3,3\n"
                      "\tblr\n";

// The compiler proper: translates what the driver passes into one clang
// run that writes powerpc64 assembly for the GNU assembler, or with -E the
// preprocessed text.  It keeps the input, -o, -E, the -D/-U/-I and -i...
// options with their arguments and -O; -fpreprocessed reads preprocessed C
// (without the options HEADERS, which say where headers come from);
// -MD/-MMD FILE write dependencies to FILE or to the -MF file, for the
// -MT/-MQ targets or else for the input's base name with ".o", with -MP's
// phony targets.  Other options that take a separate argument are skipped
// with it, the rest dropped.
std::string compiler_script(const std::string &clang,
                            const std::string &headers) {
  return "#!/bin/sh\n"
         "out=\n"
         "input=\n"
         "mode=-S\n"
         "language=\n"
         "deps=\n"
         "deps_file=\n"
         "targets=\n"
         "n=$#\n"
         "while [ \"$n\" -gt 0 ]; do\n"
         "  arg=$1; shift; n=$((n - 1))\n"
         "  case $arg in\n"
         "    -o) out=$1; shift; n=$((n - 1)) ;;\n"
         "    -E) mode=-E ;;\n"
         "    -fpreprocessed) language=cpp-output ;;\n"
         "    -MD|-MMD) deps=$arg; [ -n \"$deps_file\" ] || deps_file=$1\n"
         "      shift; n=$((n - 1)) ;;\n"
         "    -MF) deps_file=$1; shift; n=$((n - 1)) ;;\n"
         "    -MF?*) deps_file=${arg#-MF} ;;\n"
         "    -MT|-MQ) set -- \"$@\" \"$arg\" \"$1\"; targets=1\n"
         "      shift; n=$((n - 1)) ;;\n"
         "    -MT?*|-MQ?*) set -- \"$@\" \"$arg\"; targets=1 ;;\n"
         "    -MP) set -- \"$@\" \"$arg\" ;;\n"
         "    -D|-U|-I|-include|-imacros|-iquote|-isystem|-idirafter)\n"
         "      set -- \"$@\" \"$arg\" \"$1\"; shift; n=$((n - 1)) ;;\n"
         "    "
         "-A|-iprefix|-isysroot|-imultilib|-dumpbase|-auxbase|-auxbase-strip)\n"
         "      shift; n=$((n - 1)) ;;\n"
         "    -D?*|-U?*|-I?*|-O*) set -- \"$@\" \"$arg\" ;;\n"
         "    -*) ;;\n"
         "    *) input=$arg ;;\n"
         "  esac\n"
         "done\n"
         // -MF names the file wherever it stands; -MD's own is the default.
         "if [ -n \"$deps\" ]; then\n"
         "  if [ -z \"$targets\" ]; then\n"
         "    base=${input##*/}\n"
         "    set -- \"$@\" -MQ \"${base%.*}.o\"\n"
         "  fi\n"
         "  set -- \"$@\" \"$deps\" -MF \"$deps_file\"\n"
         "fi\n"
         "[ -z \"$out\" ] || set -- \"$@\" -o \"$out\"\n"
         "if [ -n \"$language\" ]; then\n"
         "  set -- \"$@\" -x \"$language\"\n"
         "else\n"
         "  set -- " +
         headers +
         " \"$@\"\n"
         "fi\n"
         "exec '" +
         clang +
         "' --target=powerpc64-linux-gnu $mode -fno-addrsig \"$@\" "
         "\"$input\"\n";
}

// clang, or "" with the reason it is missing.
std::string find_clang(std::string *missing) {
  std::string clang = zor_test::find_in_path("clang");
  if (clang.empty())
    clang = zor_test::find_in_path("clang-14");
  if (clang.empty() && missing->empty())
    *missing = "clang is not installed";
  return clang;
}

class RealTools : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    as_ = real_tool("powerpc64-linux-gnu-as", &missing_, kBinutils);
    ld_ = real_tool("powerpc64-linux-gnu-ld", &missing_, kBinutils);
    ar_ = real_tool("powerpc64-linux-gnu-ar", &missing_, kBinutils);
    nm_ = real_tool("powerpc64-linux-gnu-nm", &missing_, kBinutils);
    ranlib_ = real_tool("powerpc64-linux-gnu-ranlib", &missing_, kBinutils);
  }

  // Assembles SOURCE into the object REL of the tree with the real
  // assembler.
  void assemble(const std::string &source, const std::string &rel) {
    std::string s = tree_.add_file(rel + ".s", source);
    run_result r =
        zor_test::run_program(as_, {"-a64", "-o", tree_.path(rel), s});
    ASSERT_EQ(r.code(), 0) << r.err;
    std::filesystem::remove(s);
  }

  void link_tool(const std::string &real, const std::string &rel) {
    std::error_code ec;
    std::filesystem::create_symlink(real, tree_.path(rel), ec);
    ASSERT_FALSE(ec) << rel << ": " << ec.message();
  }

  // Installs the C driver with the compiler proper over CLANG (with the
  // header options HEADERS), the link wrapper over the real linker, an
  // empty linker plug-in and the real assembler.
  void install_c_driver(const std::string &clang, const std::string &headers) {
    ASSERT_FALSE(tree_.install_program(kDriver).empty());
    std::string lib = install_tree::lib_dir() + "/";
    tree_.add_file(lib + "kesh", compiler_script(clang, headers), 0755);
    tree_.add_file(lib + "brovik2", "#!/bin/sh\nexec '" + ld_ + "' \"$@\"\n",
                   0755);
    tree_.add_file(lib + "libilk_plugin.so");
    link_tool(as_, install_tree::tool_dir() + "/as");
  }

  // Runs one of our installed programs under an environment that holds no
  // host toolchain, in CWD (the tree's root when empty).
  run_result run(const std::string &program,
                 const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &env = {},
                 const std::string &cwd = "") {
    run_options o;
    o.cwd = cwd;
    o.argv = {tree_.path("bin/" + program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.inherit_env = false;
    o.env["PATH"] = "/nonexistent-zor";
    for (const auto &[name, value] : env)
      o.env[name] = value;
    return tree_.run(o.argv[0], o);
  }

  // Links PROGRAM with the C driver from ARGS (and -o PROGRAM), with TMPDIR
  // set to TMP, which must stay empty; checks that PROGRAM is a 64-bit
  // big-endian PowerPC executable and runs it under QEMU into *RAN.
  void build_and_run(const std::string &qemu, std::vector<std::string> args,
                     const std::string &program, const std::string &tmp,
                     run_result *ran) {
    args.insert(args.end(), {"-o", program});
    run_result r = run(kDriver, args, {{"TMPDIR", tmp}});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    std::string elf = zor_test::read_file(tree_.path(program)).substr(0, 20);
    EXPECT_EQ(elf.substr(0, 6), std::string("\x7f"
                                            "ELF\x02\x02",
                                            6));
    EXPECT_EQ(elf.substr(16, 4), std::string("\x00\x02\x00\x15", 4));
    *ran = zor_test::run_program(qemu, {tree_.path(program)});
  }

  void set_up_real_c_library();

  static constexpr const char *kDriver = "powerpc64-kemo-linux-zor-4.8";
  install_tree tree_;
  std::string missing_; // why the tests cannot run, or ""
  std::string as_, ld_, ar_, nm_, ranlib_;
  // Set up by set_up_real_c_library: the emulator, clang and the TMPDIR of
  // the driver's runs.
  std::string qemu_, clang_, tmp_;
};

// The driver compiles with clang's help, assembles with the real assembler
// and links through a link wrapper that runs the real linker, with the
// start file and C library that it finds in its own tree; the program
// prints its line under emulation and ends with the status main returns.
TEST_F(RealTools, DriverBuildsAStaticProgramThatRuns) {
  std::string qemu = real_tool("qemu-ppc64", &missing_, "qemu-user");
  std::string clang = find_clang(&missing_);
  if (!missing_.empty())
    GTEST_SKIP() << "real target tools: " << missing_;
  ASSERT_NO_FATAL_FAILURE(install_c_driver(clang, "-ffreestanding"));
  std::string lib = install_tree::lib_dir() + "/";
  ASSERT_NO_FATAL_FAILURE(assemble(kStart, lib + "crt1.o"));
  ASSERT_NO_FATAL_FAILURE(assemble("", lib + "crti.o"));
  for (const char *name : {"crtbeginT.o", "crtend.o", "crtn.o"})
    std::filesystem::copy_file(tree_.path(lib + "crti.o"),
                               tree_.path(lib + name));
  ASSERT_NO_FATAL_FAILURE(assemble(kWrite, "write.o"));
  run_result r = zor_test::run_program(
      ar_, {"rc", tree_.path(lib + "libc.a"), tree_.path("write.o")});
  ASSERT_EQ(r.code(), 0) << r.err;
  for (const char *name : {"libzor.a", "libzor_eh.a"})
    tree_.add_file(lib + name, "!<arch>\n");
  tree_.add_file("hello.c", kHello);
  std::string tmp = tree_.add_dir("tmp");

  ASSERT_NO_FATAL_FAILURE(build_and_run(
      qemu, {"-static", "-O2", "-DSTATUS=7", "hello.c"}, "hello", tmp, &r));
  EXPECT_EQ(r.out, "hello from powerpc64\n");
  EXPECT_EQ(r.code(), 7) << r.err;
}

// A program of printf and the maths library, linked statically with the
// real C library the way a user's installation holds it: its headers in the
// tree's include directory and its start files and archives in the tree's
// own system library directory, where the driver's start-file and library
// search finds them.
const char kMaths[] =
    "#include <math.h>\n"
    "#include <stdio.h>\n"
    "int main(void) {\n"
    "  volatile double x = 2.0;\n" // no constant folding: the calls happen
    "  printf(\"%s %.6f %.6f %ld\\n\", \"powerpc64\", sqrt(x), cos(x), "
    "lround(pow(x, 10.0)));\n"
    "  return 3;\n"
    "}\n";

// The compiler's own run-time (its support library and unwinder, and the
// start and end files it puts around a program) is part neither of this
// system nor of the C library.  The test uses stand-ins of our own,
// compiled by clang through the C driver, holding only what the static link
// of the program above asks for: the C library's stdio functions name the
// unwinder's resume entry point and the personality routine of C code (the
// name is the C library's), which this program never reaches; the start and
// end files are empty objects and the support library an empty archive.
const char kRuntimeStandIn[] =
    "void abort(void);\n"
    "void _Unwind_Resume(void *exception) { (void)exception; abort(); }\n"
    "int __gcc_personality_v0(void) { abort(); return 0; }\n";

// The tree's system include directory, where the real C library's
// headers are laid out.
const char kSystemInclude[] = "powerpc64-kemo-linux/include";

// Installs the C driver over clang with the real C library in the tree's
// system directories and the compiler run-time stand-ins in the compiler's
// own directory (built through the driver, with TMPDIR set to tmp_); or
// says in missing_ what is not installed.
void RealTools::set_up_real_c_library() {
  qemu_ = real_tool("qemu-ppc64", &missing_, "qemu-user");
  clang_ = find_clang(&missing_);
  if (missing_.empty() &&
      !std::filesystem::exists(std::string(kCLibraryLibs) + "/libc.a"))
    missing_ =
        std::string("the powerpc64 C library is not installed (package ") +
        kCLibraryPackage + ")";
  if (!missing_.empty())
    return;
  tmp_ = tree_.add_dir("tmp");
  const std::string system_lib = "powerpc64-kemo-linux/lib64";
  ASSERT_NO_FATAL_FAILURE(install_c_driver(
      clang_, "-nostdlibinc -isystem '" + tree_.path(kSystemInclude) + "'"));
  tree_.add_dir(system_lib);
  tree_.add_dir("powerpc64-kemo-linux/lib"); // searched as lib/../lib64/
  ASSERT_NO_FATAL_FAILURE(link_tool(kCLibraryHeaders, kSystemInclude));
  for (const char *name : {"crt1.o", "crti.o", "crtn.o", "libc.a", "libm.a"})
    ASSERT_NO_FATAL_FAILURE(link_tool(std::string(kCLibraryLibs) + "/" + name,
                                      system_lib + "/" + name));

  std::string lib = install_tree::lib_dir() + "/";
  tree_.add_file("runtime.c", kRuntimeStandIn);
  tree_.add_file("empty.c", "");
  const std::vector<std::pair<std::string, std::string>> builds = {
      {"runtime.c", "runtime.o"},
      {"empty.c", lib + "crtbeginT.o"},
      {"empty.c", lib + "crtend.o"}};
  for (const auto &[source, object] : builds) {
    run_result r =
        run(kDriver, {"-O2", "-c", source, "-o", object}, {{"TMPDIR", tmp_}});
    ASSERT_EQ(r.code(), 0) << r.err;
  }
  run_result r = zor_test::run_program(
      ar_, {"rc", tree_.path(lib + "libzor_eh.a"), tree_.path("runtime.o")});
  ASSERT_EQ(r.code(), 0) << r.err;
  tree_.add_file(lib + "libzor.a", "!<arch>\n");
}

TEST_F(RealTools, DriverLinksTheRealCLibrary) {
  ASSERT_NO_FATAL_FAILURE(set_up_real_c_library());
  if (!missing_.empty())
    GTEST_SKIP() << "real target tools: " << missing_;

  // The driver finds the start files in the system directory.
  run_result r = run(kDriver, {"-print-file-name=crt1.o"});
  EXPECT_EQ(r.out,
            tree_.path("bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../"
                       "powerpc64-kemo-linux/lib/../lib64/crt1.o\n"));

  tree_.add_file("maths.c", kMaths);
  ASSERT_NO_FATAL_FAILURE(build_and_run(
      qemu_, {"-static", "-O2", "maths.c", "-lm"}, "maths", tmp_, &r));
  EXPECT_EQ(r.out, "powerpc64 1.414214 -0.416147 1024\n");
  EXPECT_EQ(r.code(), 3) << r.err;
}

// The ways users build a program give the same program: in one run,
// keeping the intermediate files (-save-temps), through pipes (-pipe),
// compiling (-c) and linking apart, and writing dependencies on the way
// (-MD -MF).  Each way builds in a directory of its own; none leaves a file
// in TMPDIR.
struct build_way {
  const char *name;
  std::vector<std::vector<std::string>> runs; // driver arguments, in order
};

const build_way build_ways[] = {
    {"one_run", {{"-static", "-O2", "maths.c", "-lm", "-o", "maths"}}},
    {"save_temps",
     {{"-save-temps", "-static", "-O2", "maths.c", "-lm", "-o", "maths"}}},
    {"pipe", {{"-pipe", "-static", "-O2", "maths.c", "-lm", "-o", "maths"}}},
    {"compile_then_link",
     {{"-c", "-O2", "-MD", "-MP", "maths.c"},
      {"-static", "maths.o", "-lm", "-o", "maths"}}},
    {"dependencies",
     {{"-MD", "-MF", "link.d", "-static", "-O2", "maths.c", "-lm", "-o",
       "maths"}}},
};

TEST_F(RealTools, EveryWayOfBuildingGivesTheSameProgram) {
  ASSERT_NO_FATAL_FAILURE(set_up_real_c_library());
  if (!missing_.empty())
    GTEST_SKIP() << "real target tools: " << missing_;

  std::string first;
  for (const build_way &way : build_ways) {
    SCOPED_TRACE(way.name);
    std::string dir = tree_.add_dir(way.name);
    tree_.add_file(std::string(way.name) + "/maths.c", kMaths);
    for (const std::vector<std::string> &args : way.runs) {
      run_result r = run(kDriver, args, {{"TMPDIR", tmp_}}, dir);
      ASSERT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(std::filesystem::is_empty(tmp_));
    }
    std::string program = zor_test::read_file(dir + "/maths");
    ASSERT_FALSE(program.empty());
    if (first.empty()) {
      first = program;
      run_result ran = zor_test::run_program(qemu_, {dir + "/maths"});
      EXPECT_EQ(ran.out, "powerpc64 1.414214 -0.416147 1024\n");
      EXPECT_EQ(ran.code(), 3) << ran.err;
    } else {
      EXPECT_TRUE(program == first) << "the program differs";
    }
  }

  // -save-temps keeps the preprocessed text (which holds the C library's
  // declarations, not its directives), the assembly and the object.
  std::string kept = zor_test::read_file(tree_.path("save_temps/maths.i"));
  EXPECT_EQ(kept.find("#include"), std::string::npos);
  EXPECT_NE(kept.find("printf"), std::string::npos);
  EXPECT_NE(kept.find(tree_.path(kSystemInclude) + "/stdio.h"),
            std::string::npos);
  EXPECT_NE(zor_test::read_file(tree_.path("save_temps/maths.s")).find("bl "),
            std::string::npos);
  EXPECT_EQ(zor_test::read_file(tree_.path("save_temps/maths.o")).substr(0, 4),
            "\x7f"
            "ELF");

  // The dependency files name the object or the program (-MD's default
  // target and the -o file) and the C library's headers, which -MP also
  // makes targets of their own.
  const std::string include = tree_.path(kSystemInclude) + "/";
  std::string separate =
      zor_test::read_file(tree_.path("compile_then_link/maths.d"));
  std::string linked = zor_test::read_file(tree_.path("dependencies/link.d"));
  EXPECT_EQ(separate.substr(0, 16), "maths.o: maths.c") << separate;
  EXPECT_EQ(linked.substr(0, 14), "maths: maths.c") << linked;
  for (const std::string &deps : {separate, linked})
    for (const char *header : {"stdio.h", "math.h"})
      EXPECT_NE(deps.find(" " + include + header), std::string::npos)
          << header << " in " << deps;
  EXPECT_NE(separate.find("\n" + include + "stdio.h:"), std::string::npos)
      << separate;
  EXPECT_EQ(linked.find("\n" + include + "stdio.h:"), std::string::npos)
      << linked;
}

// The wrappers run the real archiver, indexer and symbol lister, which load
// our stand-in plug-in to ask about the member that is no object of theirs.
TEST_F(RealTools, WrappersRunTheRealToolsWithThePlugin) {
  if (!missing_.empty())
    GTEST_SKIP() << "real target tools: " << missing_;
  auto wrapper = [](const std::string &tool) {
    return std::string("powerpc64-kemo-linux-zor-") + tool + "-4.8";
  };
  for (const char *tool : {"ar", "nm", "ranlib"})
    ASSERT_FALSE(tree_.install_program(wrapper(tool)).empty()) << tool;
  ASSERT_FALSE(tree_
                   .place_program("zor-standin-plugin.so",
                                  install_tree::lib_dir() + "/libilk_plugin.so")
                   .empty());
  link_tool(ar_, install_tree::tool_dir() + "/ar");
  link_tool(nm_, install_tree::tool_dir() + "/nm");
  link_tool(ranlib_, install_tree::tool_dir() + "/ranlib");
  ASSERT_NO_FATAL_FAILURE(
      assemble("\t.data\n\t.globl alpha\nalpha:\n\t.long 1\n", "a.o"));
  ASSERT_NO_FATAL_FAILURE(assemble(
      "\t.text\n\t.globl beta\nbeta:\n\tblr\n\t.data\n\t.quad gamma\n", "b.o"));
  tree_.add_file("ir.o", "intermediate code\n");
  std::map<std::string, std::string> env = {
      {"ZOR_PLUGIN_LOG", tree_.path("plugin.log")}};

  // Archived without an index ("qS" reaches the archiver as -qS).
  run_result r = run(wrapper("ar"), {"qS", "lib.a", "a.o", "b.o", "ir.o"}, env);
  ASSERT_EQ(r.code(), 0) << r.err;
  r = run(wrapper("ar"), {"t", "lib.a"}, env);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "a.o\nb.o\nir.o\n");
  r = run(wrapper("nm"), {"--print-armap", "lib.a"}, env);
  EXPECT_EQ(r.out.find("Archive index:"), std::string::npos) << r.out;

  r = run(wrapper("ranlib"), {"lib.a"}, env);
  ASSERT_EQ(r.code(), 0) << r.err;
  std::filesystem::remove(tree_.path("plugin.log"));
  r = run(wrapper("nm"), {"--print-armap", "lib.a"}, env);
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "\nArchive index:\nalpha in a.o\nbeta in b.o\n\n"
                   "a.o:\n0000000000000000 D alpha\n\n"
                   "b.o:\n0000000000000000 T beta\n                 U gamma\n");
  EXPECT_NE(r.err.find("ir.o: file format not recognized"), std::string::npos)
      << r.err;
  EXPECT_NE(zor_test::read_file(tree_.path("plugin.log")).find("onload\n"),
            std::string::npos)
      << "the symbol lister did not load the plug-in";

  // A tool's failure is the wrapper's exit status.
  run_options here;
  here.cwd = tree_.root();
  run_result direct = zor_test::run_program(ar_, {"t", "missing.a"}, here);
  ASSERT_NE(direct.code(), 0);
  r = run(wrapper("ar"), {"t", "missing.a"}, env);
  EXPECT_EQ(r.code(), direct.code());
  EXPECT_NE(r.err.find("missing.a"), std::string::npos) << r.err;
}

} // namespace
