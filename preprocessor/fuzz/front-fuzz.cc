// The whole preprocessor on arbitrary bytes: the test front's -E path
// (directives, includes, macro expansion, the printer) over a main file
// holding the input, with a fixed include tree (guarded, once-only,
// self-including and #include_next headers, function-like macros for deep
// nesting).  The first byte chooses the language, the second options (-C,
// -P, -fpreprocessed, -M with -MG and -MP, -pedantic, an -include,
// -trigraphs, -traditional-cpp), the third -fopenmp (deferred pragmas) and
// whether the input's first line is also given to the directive API as a
// -D, -A or -U text.  Nothing may crash, leak, read outside a buffer or run
// away.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preprocessor/tests/host/front.h"

namespace {

std::string tree; // the scratch directory, made once

void put(const std::string &rel, const char *text) {
  std::string path = tree + "/" + rel;
  for (std::size_t slash = path.find('/', tree.size() + 1);
       slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  if (std::FILE *f = std::fopen(path.c_str(), "w")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

void remove_tree(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") {
        continue;
      }
      std::string p = dir + "/" + n;
      struct stat st;
      if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(p);
      } else {
        unlink(p.c_str());
      }
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

void remove_scratch() { remove_tree(tree); }

void make_tree() {
  char name[] = "/tmp/zor-front-fuzz-XXXXXX";
  if (!mkdtemp(name)) {
    std::abort();
  }
  tree = name;
  std::atexit(remove_scratch);
  put("inc/guard.h", "#ifndef GUARD_H\n#define GUARD_H\n#define G(x) "
                     "[x]\nguarded G(1)\n#endif\n");
  put("inc/once.h", "#pragma once\n#define ONCE 1\nonce ONCE\n");
  put("inc/self.h", "#include \"self.h\"\nself __INCLUDE_LEVEL__\n");
  put("inc/fn.h",
      "#define F(x) x\n#define F2(x, y) F(x) F(y)\n#define S(x) #x\n"
      "#define C(a, b) a ## b\n#define V(...) __VA_ARGS__\n"
      "#define NEST F(F(F(F(F(F(F(F(1))))))))\n");
  put("sys1/n.h", "#include_next <n.h>\nfirst_n\n");
  put("sys2/n.h", "second_n __FILE__\n");
  put("quote/q.h", "#include <guard.h>\nquoted\n");
  put("pre.h", "#define PRE(x) pre x\n");
}

const char *const standards[] = {
    "-std=gnu89",          "-std=gnu99",   "-std=gnu11", "-std=c89",
    "-std=iso9899:199409", "-std=c99",     "-std=c11",   "-std=gnu++98",
    "-std=c++98",          "-std=gnu++11", "-std=c++11", nullptr,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  make_tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 3) {
    return 0;
  }
  unsigned lang = data[0] % 12;
  unsigned options = data[1];
  unsigned more = data[2];
  data += 3;
  size -= 3;
  // With bit 2 or 4 of the third byte, the input's first line also goes to
  // the directive API as the text of a -D or an -A.
  std::string first_line(reinterpret_cast<const char *>(data),
                         std::find(data, data + size, '\n') - data);
  first_line.erase(std::find(first_line.begin(), first_line.end(), '\0'),
                   first_line.end());
  std::string main_path = tree + "/main.c";
  if (std::FILE *f = std::fopen(main_path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  std::string inc = tree + "/inc", quote = tree + "/quote";
  std::string sys1 = tree + "/sys1", sys2 = tree + "/sys2";
  std::string pre = tree + "/pre.h";
  std::vector<const char *> argv = {"prep-front", "-I",          inc.c_str(),
                                    "-iquote",    quote.c_str(), "-isystem",
                                    sys1.c_str(), "-isystem",    sys2.c_str(),
                                    "-DFUZZ=1",   "-UNONE"};
  if (standards[lang]) {
    argv.push_back(standards[lang]);
  } else {
    argv.push_back("-x");
    argv.push_back("assembler-with-cpp");
  }
  if (options & 1)
    argv.push_back("-C");
  if (options & 2)
    argv.push_back("-P");
  if (options & 4)
    argv.push_back("-fpreprocessed");
  if (options & 8) {
    argv.push_back("-M");
    argv.push_back("-MG");
    argv.push_back("-MP");
  }
  if (options & 16)
    argv.push_back("-pedantic");
  if (options & 32) {
    argv.push_back("-include");
    argv.push_back(pre.c_str());
  }
  if (options & 64)
    argv.push_back("-trigraphs");
  if (options & 128)
    argv.push_back("-traditional-cpp");
  if (more & 1)
    argv.push_back("-fopenmp");
  if (more & 2) {
    argv.push_back("-D");
    argv.push_back(first_line.c_str());
  }
  if (more & 4) {
    argv.push_back("-A");
    argv.push_back(first_line.c_str());
  }
  if (more & 8) {
    argv.push_back("-U");
    argv.push_back(first_line.c_str());
  }
  argv.push_back(main_path.c_str());
  std::FILE *sink = std::fopen("/dev/null", "w");
  if (!sink) {
    return 0;
  }
  // Inputs whose expansion grows without end are cut off.
  prep_front_run(static_cast<int>(argv.size()), argv.data(), sink, sink,
                 200000);
  std::fclose(sink);
  return 0;
}
