// Turns driver/specs.def into the driver's constant spec tables
// (spec-tables.h and spec-tables.cc).  Built for the build machine and run
// by the build; see specs.def for the record format.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct builtin_rec {
  std::string name, var, text;
  bool has_text;
};
struct target_rec {
  std::string name, text;
};
struct compiler_rec {
  std::string suffix, spec, cpp;
  bool has_cpp, combinable, preprocess;
};

const char *def_path;
int line_no;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "%s:%d: %s\n", def_path, line_no, what);
  std::exit(1);
}

void skip_blanks(const char *&p) {
  while (*p == ' ' || *p == '\t')
    ++p;
}

std::string read_word(const char *&p) {
  skip_blanks(p);
  const char *start = p;
  while (*p && *p != ' ' && *p != '\t')
    ++p;
  if (p == start)
    fail("word expected");
  return std::string(start, p);
}

// A double-quoted text with its escapes resolved.
std::string read_text(const char *&p) {
  skip_blanks(p);
  if (*p != '"')
    fail("quoted text expected");
  ++p;
  std::string out;
  for (;;) {
    char c = *p++;
    if (c == '\0')
      fail("unterminated text");
    if (c == '"')
      break;
    if (c == '\\') {
      char e = *p++;
      switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      default:
        fail("unknown escape");
      }
    } else {
      out += c;
    }
  }
  return out;
}

bool at_end(const char *&p) {
  skip_blanks(p);
  return *p == '\0';
}

// TEXT as a C++ string literal.
std::string literal(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    default:
      if (c < 0x20 || c >= 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}

bool is_identifier(const std::string &s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
    return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_')
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s specs.def output-directory\n", argv[0]);
    return 1;
  }
  def_path = argv[1];
  std::FILE *in = std::fopen(def_path, "r");
  if (!in) {
    std::perror(def_path);
    return 1;
  }
  std::vector<builtin_rec> builtins;
  std::vector<target_rec> targets;
  std::vector<compiler_rec> compilers;
  std::string link;
  bool have_link = false;
  std::string line;
  int c;
  for (;;) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n')
      line += static_cast<char>(c);
    if (c == EOF && line.empty())
      break;
    ++line_no;
    const char *p = line.c_str();
    skip_blanks(p);
    if (*p == '\0' || *p == '#')
      continue;
    std::string kind = read_word(p);
    if (kind == "builtin") {
      builtin_rec r;
      r.name = read_word(p);
      if (!is_identifier(r.name))
        fail("spec name must be an identifier");
      r.var = "spec_text_" + r.name;
      skip_blanks(p);
      if (std::strncmp(p, "var=", 4) == 0) {
        p += 4;
        r.var = read_word(p);
        if (!is_identifier(r.var))
          fail("bad variable name");
      }
      skip_blanks(p);
      if (std::strncmp(p, "none", 4) == 0) {
        p += 4;
        r.has_text = false;
      } else {
        r.text = read_text(p);
        r.has_text = true;
      }
      builtins.push_back(r);
    } else if (kind == "link") {
      if (have_link)
        fail("second link command");
      link = read_text(p);
      have_link = true;
    } else if (kind == "target") {
      target_rec r;
      r.name = read_word(p);
      r.text = read_text(p);
      targets.push_back(r);
    } else if (kind == "compiler") {
      compiler_rec r{};
      r.suffix = read_text(p);
      r.spec = read_text(p);
      while (!at_end(p)) {
        if (std::strncmp(p, "cpp=", 4) == 0) {
          p += 4;
          r.cpp = read_text(p);
          r.has_cpp = true;
          continue;
        }
        std::string attr = read_word(p);
        if (attr == "combinable")
          r.combinable = true;
        else if (attr == "preprocess")
          r.preprocess = true;
        else
          fail("unknown compiler attribute");
      }
      compilers.push_back(r);
    } else {
      fail("unknown record");
    }
    if (!at_end(p))
      fail("trailing characters");
  }
  std::fclose(in);
  if (!have_link)
    fail("no link command");
  std::set<std::string> names;
  for (auto &b : builtins)
    if (!names.insert(b.name).second)
      fail("duplicate spec name");
  for (auto &t : targets)
    if (!names.insert(t.name).second)
      fail("duplicate spec name");

  std::string dir = argv[2];
  std::FILE *h = std::fopen((dir + "/spec-tables.h").c_str(), "w");
  std::FILE *cc = std::fopen((dir + "/spec-tables.cc").c_str(), "w");
  if (!h || !cc) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(
      h,
      "// Generated from driver/specs.def by driver/gen/specgen.cc.  Do not "
      "edit.\n"
      "#ifndef ZOR_DRIVER_SPEC_TABLES_H\n#define ZOR_DRIVER_SPEC_TABLES_H\n\n"
      "#include \"driver/compilers.h\"\n#include \"driver/specs.h\"\n\n"
      "constexpr int BUILTIN_SPEC_COUNT = %zu;\n"
      "constexpr int TARGET_SPEC_COUNT = %zu;\n"
      "constexpr int BUILTIN_COMPILER_COUNT = %zu;\n\n"
      "// The current texts of the built-in named specs (null: no text yet),\n"
      "// one member each.  Every driver session holds one record, started\n"
      "// from builtin_spec_text_start.\n"
      "struct builtin_spec_text_record {\n",
      builtins.size(), targets.size(), compilers.size());
  for (auto &b : builtins)
    std::fprintf(h, "  const char *%s;\n", b.var.c_str());
  std::fprintf(
      h,
      "};\n"
      "extern const builtin_spec_text_record builtin_spec_text_start;\n"
      "\n// The built-in named specs as list nodes without their text slots, "
      "in\n"
      "// list order, and the member of the text record that holds each one's\n"
      "// current text.\n"
      "extern const spec_node builtin_spec_node_rows[%zu];\n"
      "extern const char *builtin_spec_text_record::*const\n"
      "    builtin_spec_text_members[%zu];\n"
      "extern const char *const builtin_link_command;\n"
      "// The target specs, ended by a row without name.\n"
      "extern const target_spec_row target_spec_rows[%zu];\n"
      "// The built-in compilers rows, ended by a row without suffix.\n"
      "extern const compiler_row builtin_compiler_rows[%zu];\n\n#endif\n",
      builtins.size(), builtins.size(), targets.size() + 1,
      compilers.size() + 1);

  std::fprintf(cc, "// Generated from driver/specs.def by "
                   "driver/gen/specgen.cc.  Do not edit.\n"
                   "#include \"driver/spec-tables.h\"\n\n");
  std::fprintf(cc,
               "const builtin_spec_text_record builtin_spec_text_start = {\n");
  for (auto &b : builtins)
    std::fprintf(cc, "  %s,\n",
                 b.has_text ? literal(b.text).c_str() : "nullptr");
  std::fprintf(cc, "};\n\nconst spec_node builtin_spec_node_rows[%zu] = {\n",
               builtins.size());
  for (auto &b : builtins)
    std::fprintf(cc, "  {%s, nullptr, nullptr, nullptr, %zu, false, false},\n",
                 literal(b.name).c_str(), b.name.size());
  std::fprintf(cc,
               "};\n\nconst char *builtin_spec_text_record::*const\n"
               "    builtin_spec_text_members[%zu] = {\n",
               builtins.size());
  for (auto &b : builtins)
    std::fprintf(cc, "  &builtin_spec_text_record::%s,\n", b.var.c_str());
  std::fprintf(cc, "};\n\nconst char *const builtin_link_command =\n  %s;\n",
               literal(link).c_str());
  std::fprintf(cc, "\nconst target_spec_row target_spec_rows[%zu] = {\n",
               targets.size() + 1);
  for (auto &t : targets)
    std::fprintf(cc, "  {%s, %s},\n", literal(t.name).c_str(),
                 literal(t.text).c_str());
  std::fprintf(cc, "  {nullptr, nullptr},\n};\n");
  std::fprintf(cc, "\nconst compiler_row builtin_compiler_rows[%zu] = {\n",
               compilers.size() + 1);
  for (auto &r : compilers)
    std::fprintf(cc, "  {%s, %s, %s, %d, %d},\n", literal(r.suffix).c_str(),
                 literal(r.spec).c_str(),
                 r.has_cpp ? literal(r.cpp).c_str() : "nullptr",
                 r.combinable ? 1 : 0, r.preprocess ? 1 : 0);
  std::fprintf(cc, "  {nullptr, nullptr, nullptr, 0, 0},\n};\n");
  if (std::fclose(h) != 0 || std::fclose(cc) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
