// Option-table generator.  Reads the option definitions (options.def) and
// writes options.h and options.cc: the constant option table, the named
// index constants, the option-value record and its explicit twin, the
// constant template of initial values, the enumeration descriptors with
// their setters and getters, and the implied-option handlers.
//
// Usage: optgen DEFINITIONS OUTPUT-DIRECTORY
//
// Every invariant that the decoder relies on is checked here; a broken one
// ends the generator with status 1 and a message naming the definitions
// line, so that the build fails instead of producing a wrong table.
//
// The generator is built for the build machine only and is not part of any
// program, so it uses the standard library freely.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a text of option definitions into a C++ header and source file. One generator object
// carries the state: read fills its vectors and name maps line by line, check_and_compute resolves
// names to row numbers and derives flags and links, and header and source then just print the
// result. That order is required, because the printing code looks up rows and fields without
// checking again. A row's position in the vector is its number in the generated table, so rows
// must not move after reading. Broken input ends the process here, at the first fault found.
[[noreturn]] void fail(const std::string &where, const std::string &what) {
  std::fprintf(stderr, "optgen: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

// One token of a definitions line: a bare word, a quoted text, or
// KEY=VALUE where VALUE may be quoted.
struct token {
  std::string key; // empty for a plain word or text
  std::string value;
  // Set when the value stood in quotes, which lets the record readers insist on a text where a
  // bare word would be a mistake.
  bool quoted = false;
};

// Splits at spaces and tabs outside quotes. The input alias="-a b" gives one token with key alias,
// value -a b and quoted set. A blank line gives no tokens, and a '#' has no special meaning here.
std::vector<token> tokenize(const std::string &line, const std::string &where) {
  std::vector<token> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    token t;
    std::string word;
    // A key is a run of letters before '='.
    size_t j = i;
    // The scan looks ahead without moving i, so a word that turns out to have no key is read again
    // from its start. Digits and underscores are accepted as well as letters. A word such as -x=1
    // has no key, since '-' stops the scan at once.
    while (j < line.size() &&
           (std::isalnum((unsigned char)line[j]) || line[j] == '_'))
      ++j;
    // Requiring j > i leaves a word that begins with '=' as a plain word instead of giving it an
    // empty key.
    if (j < line.size() && line[j] == '=' && j > i) {
      t.key = line.substr(i, j - i);
      i = j + 1;
    }
    // A quote opens a text just at the start of a value; inside a bare word it is an ordinary
    // character.
    if (i < line.size() && line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Escapes are resolved after the test for the closing quote, so an escaped quote joins the
        // text instead of ending it.
        if (c == '\\') {
          if (i >= line.size())
            fail(where, "backslash at end of line");
          char e = line[i++];
          if (e == 't')
            c = '\t';
          else if (e == '"' || e == '\\')
            c = e;
          else
            fail(where, std::string("unknown escape \\") + e);
        }
        word += c;
      }
      if (!closed)
        fail(where, "unterminated text");
      // Without this check "a"b would be split silently into two tokens.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t')
        fail(where, "text followed by garbage");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        word += line[i++];
    }
    // An empty quoted text still yields a token, so help="" counts as given.
    t.value = word;
    out.push_back(t);
  }
  return out;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 010 is 8. An empty text,
// trailing characters as in 4k, and a number outside long long all end the run. errno is cleared
// first because strtoll sets it on overflow but does not reset it on success.
long long parse_int(const std::string &text, const std::string &where) {
  errno = 0;
  char *end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0)
    fail(where, "bad number '" + text + "'");
  return v;
}

// C++ string literal for a text, or nullptr.
std::string c_text(const std::string *text);
// An absent text becomes nullptr and a given but empty one becomes an empty literal, so the
// generated table keeps the two apart.
std::string c_text(const std::optional<std::string> &text) {
  return c_text(text ? &*text : nullptr);
}
std::string c_text(const std::string *text) {
  if (!text)
    return "nullptr";
  std::string out = "\"";
  // Reading the bytes as unsigned keeps those above 127 positive, so they reach the octal branch
  // as values from 128 to 255.
  for (unsigned char c : *text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      // Three octal digits are the most such an escape can take, so a digit that follows in the
      // text is not swallowed. Byte 195 is written as \303.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// Identifier part of an index constant: the option text without its first
// '-', with '#' written H, '+' written p and any other punctuation '_'.
std::string ident_of(const std::string &text) {
  std::string out;
  // The first character is skipped unseen, so callers with a name that has no dash put one in
  // front. The mapping is not one to one: -a-b and -a_b both give a_b, which check_and_compute
  // refuses.
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (std::isalnum((unsigned char)c))
      out += c;
    else if (c == '#')
      out += 'H';
    else if (c == '+')
      out += 'p';
    else
      out += '_';
  }
  return out;
}

// The order ties several places together: both name arrays below are indexed by it, and header
// prints the positions as the OPT_VAR_ constants. A new kind must be added to all of them, and to
// the loops that run to 7.
enum var_kind_t {
  VK_BOOLEAN,
  VK_EQUAL,
  VK_BIT_CLEAR,
  VK_BIT_SET,
  VK_STRING,
  VK_ENUM,
  VK_DEFER
};
// These are the words accepted after var= in a row, and they also form the kind_ names of the
// counts.
const char *const var_kind_names[] = {"boolean", "equal", "bitclear", "bitset",
                                      "string",  "enum",  "defer"};
const char *const var_kind_consts[] = {
    "OPT_VAR_BOOLEAN", "OPT_VAR_EQUAL", "OPT_VAR_BIT_CLEAR", "OPT_VAR_BIT_SET",
    "OPT_VAR_STRING",  "OPT_VAR_ENUM",  "OPT_VAR_DEFER"};

// read_row fills the members up to enum_index from one definitions line. The rest stay at their
// defaults until check_and_compute, because they depend on other rows or on the languages.
struct row_def {
  std::string where;
  std::string text;
  bool joined = false, separate = false;
  std::set<std::string> classes, langs, bits;
  bool ignore = false;
  // Texts of the row; absent unless given.
  std::optional<std::string> alias, alias_arg, neg_alias_arg, neg, missing,
      warn, help;
  // A row without var= keeps the boolean kind and an empty field, which means that it sets no
  // variable.
  int kind = VK_BOOLEAN;
  std::string field;
  long long value = 0;
  // Tells a given val=0 from no val= at all, which value alone cannot show.
  bool has_value = false;
  // Stays -1 for rows without a descriptor; source prints 0 in that case, so the number in the
  // table means something just for the enumerated kind.
  int enum_index = -1;
  // Computed.
  unsigned alias_target = 0, back_chain = 0;
  // Holds the number of the next row in the negation group, the row's own number when it stands
  // alone, or -1 for no negation.
  int neg_index = -1;
  unsigned flags = 0;
};

// Row attributes that hold a text.
const std::map<std::string, std::optional<std::string> row_def::*>
    text_attributes = {{"alias", &row_def::alias},
                       {"aliasarg", &row_def::alias_arg},
                       {"negaliasarg", &row_def::neg_alias_arg},
                       {"neg", &row_def::neg},
                       {"missing", &row_def::missing},
                       {"warn", &row_def::warn},
                       {"help", &row_def::help}};

struct enum_value_def {
  std::string text;
  long long value;
  bool driver_only = false, canonical = false;
};

struct enum_def {
  bool defined = false;
  // Width in bytes of the variable behind the enumeration; it decides both the field type and the
  // code of the setter and getter.
  int size = 4;
  std::optional<std::string> help, unknown;
  std::vector<enum_value_def> values;
  std::vector<std::string> rows; // option texts using it
};

// A field of opt_values.  ctype is the C++ declaration type; array is the
// element count for arrays (0 for scalars).
struct field_def {
  std::string name, ctype;
  int array = 0;
  // Separates fields made by rows, which several rows may share, from those of field records,
  // which must be unique.
  bool from_option = false;
  std::string init; // initial value expression, empty for zero
  // The first row that used the field, named in type conflicts and in the comment beside the
  // member in the generated header.
  std::string first_row;
};

// The bare words that a row may carry. undoc and cppbit end up in the flags word, the other eleven
// in the bit-field members of the record. check_counts also offers a bit_ count for each word, so
// a new one can be used in an expect line at once.
const char *const known_bits[] = {
    "undoc",    "cppbit",  "disabled", "sepalias",  "negalias",
    "nodrvarg", "rejdrv",  "rejneg",   "missingok", "uint",
    "wide",     "tolower", "report"};

// An implied-option rule: when GIVEN reaches the handler, IMPLIED is applied
// unless the command line set it explicitly.
struct imply_rule {
  // The value is a symbolic name such as nz, which emit_implied turns into a C++ expression.
  std::string where, handler, given, implied, value, cond;
};

// The maps store positions in the vectors instead of pointers, because the vectors still grow
// while definitions are read and pointers into them would become stale.
struct generator {
  std::vector<imply_rule> implies;
  std::map<std::string, std::string>
      imply_as; // language -> language whose rules it uses
  std::vector<std::string> langs;
  std::vector<enum_def> enums;
  std::vector<field_def> fields;
  std::map<std::string, size_t> field_index;
  std::vector<row_def> rows;
  std::map<std::string, size_t> row_index;
  std::vector<std::pair<std::string, std::string>>
      inits; // field, value; with where
  // Runs parallel to inits, entry by entry, so that a bad field name found after reading can still
  // be reported with its line.
  std::vector<std::string> init_where;
  std::map<std::string, long long> expects;
  std::map<std::string, std::string> expect_where;

  // Rows may share a variable, for example two bit rows with different masks in one int, and the
  // first of them creates the field. A field record may share its name with nothing, neither a row
  // nor another record.
  void add_field(const std::string &name, const std::string &ctype, int array,
                 bool from_option, const std::string &where,
                 const std::string &row) {
    auto it = field_index.find(name);
    if (it != field_index.end()) {
      field_def &f = fields[it->second];
      if (!from_option || !f.from_option)
        fail(where, "field " + name + " defined twice");
      // Sharing needs the same type: a wide equal row and a plain one on the same field would
      // disagree on its size.
      if (f.ctype != ctype)
        fail(where, "field " + name + " is " + f.ctype + " for " + f.first_row +
                        " but " + ctype + " here");
      return;
    }
    field_def f;
    f.name = name;
    f.ctype = ctype;
    f.array = array;
    f.from_option = from_option;
    f.first_row = row;
    // Taken before the push, the size is the position that the new field is about to get.
    field_index[name] = fields.size();
    fields.push_back(f);
  }

  // Handles one record per line and checks what can be judged from that line and the ones before
  // it. References between rows wait for check_and_compute, since a row may name one that comes
  // later.
  void read(const char *path) {
    std::ifstream in(path);
    if (!in)
      fail(path, "cannot open");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::string where = std::string(path) + ":" + std::to_string(n);
      // A comment is recognized by '#' in the first column; an indented one would reach the
      // tokenizer and fail as an unknown record.
      if (line.empty() || line[0] == '#')
        continue;
      std::vector<token> t = tokenize(line, where);
      if (t.empty())
        continue;
      const std::string &kw = t[0].value;
      if (kw == "lang") {
        if (t.size() != 2 || !t[1].quoted)
          fail(where, "lang takes one text");
        // The position in this list is the language's bit number in the flags, so the order of the
        // lang lines fixes the generated constants.
        langs.push_back(t[1].value);
      } else if (kw == "enum") {
        read_enum(t, where);
      } else if (kw == "value") {
        read_value(t, where);
      } else if (kw == "field") {
        read_field(t, where);
      } else if (kw == "init") {
        if (t.size() != 3)
          fail(where, "init takes a field and a value");
        // The number is parsed just to refuse bad input. The original spelling is kept and pasted
        // into the initializer, where C++ reads the same decimal, hexadecimal or octal form.
        parse_int(t[2].value, where);
        inits.emplace_back(t[1].value, t[2].value);
        init_where.push_back(where);
      } else if (kw == "expect") {
        if (t.size() != 3)
          fail(where, "expect takes a name and a count");
        if (expects.count(t[1].value))
          fail(where, "expectation " + t[1].value + " given twice");
        expects[t[1].value] = parse_int(t[2].value, where);
        expect_where[t[1].value] = where;
      } else if (kw == "imply") {
        if (t.size() < 5 || !t[2].quoted || !t[3].quoted)
          fail(where, "imply takes a handler, two option texts and a value");
        imply_rule r;
        r.where = where;
        r.handler = t[1].value;
        r.given = t[2].value;
        r.implied = t[3].value;
        r.value = t[4].value;
        for (size_t i = 5; i < t.size(); ++i) {
          if (t[i].key != "if")
            fail(where, "unknown imply attribute");
          r.cond = t[i].value;
        }
        // Rules keep their order in the definitions, which emit_implied relies on when it groups
        // them into switch cases.
        implies.push_back(r);
      } else if (kw == "imply_as") {
        if (t.size() != 3)
          fail(where, "imply_as takes two language names");
        // The first language takes over the rules of the second and may have none of its own.
        imply_as[t[1].value] = t[2].value;
      } else if (kw == "row") {
        read_row(t, where);
      } else {
        fail(where, "unknown record '" + kw + "'");
      }
    }
  }

  void read_enum(const std::vector<token> &t, const std::string &where) {
    if (t.size() < 3)
      fail(where, "enum takes an index and a size");
    // The index is redundant with the order of the lines, but writing and checking it means that
    // the enum= numbers in rows and the index in value lines match what the reader of the
    // definitions sees.
    long long n = parse_int(t[1].value, where);
    if (n != (long long)enums.size())
      fail(where, "enumeration descriptors must be numbered in order from 0");
    enum_def e;
    e.defined = true;
    for (size_t i = 2; i < t.size(); ++i) {
      if (t[i].key == "size") {
        e.size = (int)parse_int(t[i].value, where);
        // The two sizes correspond to the two setter forms that source can print, through unsigned
        // char and through int.
        if (e.size != 4 && e.size != 1)
          fail(where, "enumeration size must be 4 or 1");
      } else if (t[i].key == "help" || t[i].key == "unknown") {
        (t[i].key == "help" ? e.help : e.unknown) = t[i].value;
      } else {
        fail(where, "unknown enum attribute '" + t[i].value + "'");
      }
    }
    enums.push_back(e);
  }

  void read_value(const std::vector<token> &t, const std::string &where) {
    if (t.size() < 4 || !t[2].quoted)
      fail(where, "value takes an index, a text and a number");
    // A value line refers back, so its enum line must come earlier in the file.
    long long n = parse_int(t[1].value, where);
    if (n < 0 || n >= (long long)enums.size())
      fail(where, "value of an undefined enumeration");
    enum_value_def v;
    v.text = t[2].value;
    // An empty text is refused to keep it clearly apart from the end of the list, which source
    // marks with a null entry.
    if (v.text.empty())
      fail(where, "empty enumeration text (it would end the list)");
    v.value = parse_int(t[3].value, where);
    // The generated record stores the value as a 32-bit integer.
    if (v.value < INT32_MIN || v.value > INT32_MAX)
      fail(where, "enumeration value out of range");
    for (size_t i = 4; i < t.size(); ++i) {
      if (t[i].value == "driver")
        v.driver_only = true;
      else if (t[i].value == "canonical")
        v.canonical = true;
      else
        fail(where, "unknown value attribute '" + t[i].value + "'");
    }
    std::vector<enum_value_def> &vals = enums[n].values;
    // Values are stored sorted by text, so that a reader can rely on order.
    if (!vals.empty() && !(vals.back().text < v.text))
      fail(where, "enumeration values must be sorted by text and unique");
    vals.push_back(v);
  }

  // Maps the short type words to C++ types; int3 is the one that makes an array, an int with three
  // elements. These fields have no row, so the row name passed on is empty.
  void read_field(const std::vector<token> &t, const std::string &where) {
    if (t.size() != 3)
      fail(where, "field takes a name and a type");
    const std::string &ty = t[2].value;
    std::string ctype;
    int array = 0;
    if (ty == "int")
      ctype = "int";
    else if (ty == "u8")
      ctype = "unsigned char";
    else if (ty == "intptr")
      ctype = "int *";
    else if (ty == "vecptr")
      ctype = "vec_header *";
    else if (ty == "bytes")
      ctype = "unsigned char *";
    else if (ty == "int3") {
      ctype = "int";
      array = 3;
    } else
      fail(where, "unknown field type '" + ty + "'");
    add_field(t[1].value, ctype, array, false, where, "");
  }

  // Takes the text and the argument mark by position and the other attributes in any order. Class,
  // language and row names are stored as written and looked up later, when the complete lists are
  // known.
  void read_row(const std::vector<token> &t, const std::string &where) {
    if (t.size() < 3 || !t[1].quoted)
      fail(where, "row takes a text and an argument mark");
    row_def r;
    r.where = where;
    r.text = t[1].value;
    const std::string &arg = t[2].value;
    if (arg == "J")
      r.joined = true;
    else if (arg == "S")
      r.separate = true;
    else if (arg == "JS")
      r.joined = r.separate = true;
    else if (arg != "-")
      fail(where, "argument mark must be -, J, S or JS");
    for (size_t i = 3; i < t.size(); ++i) {
      const token &a = t[i];
      if (a.key.empty()) {
        // Kept apart from the known bits because it is not printed as one: it selects a special
        // alias target instead.
        if (a.value == "ignore") {
          r.ignore = true;
          continue;
        }
        bool ok = false;
        for (const char *b : known_bits)
          ok |= a.value == b;
        if (!ok)
          fail(where, "unknown row attribute '" + a.value + "'");
        if (!r.bits.insert(a.value).second)
          fail(where, "attribute " + a.value + " given twice");
        continue;
      }
      if (a.key == "cls" || a.key == "lang") {
        // Comma-separated names go into a set, so cls=driver,driver has the same effect as
        // cls=driver.
        std::stringstream ss(a.value);
        std::string item;
        while (std::getline(ss, item, ','))
          (a.key == "cls" ? r.classes : r.langs).insert(item);
      } else if (text_attributes.count(a.key)) {
        // The map gives a pointer to the member that belongs to the key, so the seven text
        // attributes share this one path. A slot holding an empty text still counts as given when
        // the attribute is repeated.
        std::optional<std::string> &slot = r.*text_attributes.at(a.key);
        if (slot)
          fail(where, "attribute " + a.key + " given twice");
        slot = a.value;
      } else if (a.key == "var") {
        std::string kind = a.value, field;
        // For var=equal:warn_x the kind becomes equal and the field warn_x. Without a colon the
        // field stays empty, while a colon with nothing after it is an error. A second colon stays
        // in the field name and is refused by the name check later.
        size_t colon = kind.find(':');
        if (colon != std::string::npos) {
          field = kind.substr(colon + 1);
          kind = kind.substr(0, colon);
          if (field.empty())
            fail(where, "empty field name");
        }
        int k = -1;
        for (int i = 0; i < 7; ++i)
          if (kind == var_kind_names[i])
            k = i;
        if (k < 0)
          fail(where, "unknown variable kind '" + kind + "'");
        r.kind = k;
        r.field = field;
      } else if (a.key == "val") {
        r.value = parse_int(a.value, where);
        r.has_value = true;
      } else if (a.key == "enum") {
        // The number is compared with the list of descriptors in check_and_compute, so the
        // descriptor may be defined after the row.
        r.enum_index = (int)parse_int(a.value, where);
      } else {
        fail(where, "unknown row attribute '" + a.key + "'");
      }
    }
    if (row_index.count(r.text))
      fail(where, "row " + r.text + " defined twice");
    row_index[r.text] = rows.size();
    rows.push_back(r);
  }

  // The index name of a row.  A text ending in '-' whose twin ending in '='
  // exists (the old spellings "-Wlarger-than-", "-finline-limit-",
  // "-ftemplate-depth-") is told apart by a trailing "dash".
  std::string row_ident(const std::string &text) const {
    // Gives correct names just once reading is complete, because it asks whether a twin row
    // exists. -Wlarger-than- and -Wlarger-than= would both become Wlarger_than_, so the first gets
    // Wlarger_than_dash.
    std::string id = ident_of(text);
    if (text.back() == '-' &&
        row_index.count(text.substr(0, text.size() - 1) + "="))
      id += "dash";
    return id;
  }

  bool bit(const row_def &r, const char *b) const {
    return r.bits.count(b) != 0;
  }

  // An enumerated row must have passed the check of its descriptor number first, since the number
  // is used as an index here. Deferred rows get a pointer to a handle.
  std::string field_ctype(const row_def &r) const {
    switch (r.kind) {
    case VK_BOOLEAN:
      return "int";
    case VK_EQUAL:
    case VK_BIT_CLEAR:
    case VK_BIT_SET:
      return bit(r, "wide") ? "std::int64_t" : "int";
    case VK_STRING:
      return "const char *";
    case VK_ENUM:
      return enums[r.enum_index].size == 1 ? "unsigned char" : "int";
    default:
      return "vec_header **";
    }
  }

  // Works in passes because later ones need the results of earlier ones: rows on their own, then
  // links between rows, negation groups, back chains, and finally enumerations, initial values,
  // implied rules and counts.
  void check_and_compute() {
    if (rows.empty())
      fail("definitions", "no rows");
    // Eleven languages take bits 0 to 10, the mask 0x7ff that check_counts uses; the class bits
    // start at bit 16.
    if (langs.size() > 11)
      fail("definitions",
           "more than 11 languages do not fit the language bits");
    // The special indices run up to the row count plus 4 and must fit in 16 bits as well. The
    // largest accepted table has 65529 rows, so its last special index is 65533.
    if (rows.size() >= 0xffff - 5)
      fail("definitions", "too many rows for 16-bit indices");
    // Besides being the size, this number stands for "none" in alias_target and back_chain, as it
    // is one past the last row.
    const unsigned count = rows.size();
    // Order: strictly ascending by byte comparison; the binary search of the
    // lookup relies on it.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (!(std::strcmp(rows[i].text.c_str(), rows[i + 1].text.c_str()) < 0))
        fail(rows[i + 1].where, "rows out of order: " + rows[i].text +
                                    " before " + rows[i + 1].text);
    std::set<std::string> idents;
    for (row_def &r : rows) {
      const std::string &w = r.where;
      // Later code depends on the two characters: the negation default reads the second one, and
      // the back-chain loop subtracts 1 from the length.
      if (r.text.size() < 2 || r.text[0] != '-')
        fail(w, "an option text begins with '-' and has a name");
      // The length is counted without the dash, as it is stored, so a text may have 256 characters
      // with it.
      if (r.text.size() - 1 > 255)
        fail(w, "option text too long for its 8-bit length");
      if (!idents.insert(row_ident(r.text)).second)
        fail(w, "index name OPT_" + row_ident(r.text) + " is not unique");
      // Flags.
      static const std::map<std::string, unsigned> class_bits = {
          {"params", 0x10000}, {"warning", 0x20000}, {"optimization", 0x40000},
          {"driver", 0x80000}, {"target", 0x100000}, {"common", 0x200000}};
      // The numbers in the map repeat the OPT_CLASS_ constants that header prints as text, so a
      // change must be made in both places. The same holds for the argument and attribute bits set
      // below.
      for (const std::string &c : r.classes) {
        auto it = class_bits.find(c);
        if (it == class_bits.end())
          fail(w, "unknown class '" + c + "'");
        r.flags |= it->second;
      }
      for (const std::string &l : r.langs) {
        size_t i = 0;
        while (i < langs.size() && langs[i] != l)
          ++i;
        if (i == langs.size())
          fail(w, "unknown language '" + l + "'");
        // The language in position 3 gets bit 3, that is 0x8, matching the constant that header
        // prints for it.
        r.flags |= 1u << i;
      }
      if (r.joined)
        r.flags |= 0x400000;
      if (r.separate)
        r.flags |= 0x800000;
      if (bit(r, "undoc"))
        r.flags |= 0x1000000;
      if (bit(r, "cppbit"))
        r.flags |= 0x2000000;
      // Arguments and attributes that only make sense together.
      if (bit(r, "missingok") && !r.joined)
        fail(w, "missingok on a row without a joined argument");
      if (bit(r, "nodrvarg") && !r.separate)
        fail(w, "nodrvarg on a row without a separate argument");
      if (r.missing && !r.joined && !r.separate)
        fail(w, "missing-argument message on a row without an argument");
      // Just the percent signs are counted, so a literal one in the message is refused as a second
      // placeholder.
      if (r.missing &&
          std::count(r.missing->begin(), r.missing->end(), '%') != 1)
        fail(w, "a missing-argument message takes exactly one %qs");
      if (r.help && !r.help->empty() && (*r.help)[0] == '\t')
        fail(w, "help text begins with a TAB");
      // Aliases.
      if (r.ignore && r.alias)
        fail(w, "a row is either ignored or an alias");
      if (r.ignore && (r.alias_arg || r.neg_alias_arg))
        fail(w, "an ignored row has no alias arguments");
      if ((bit(r, "sepalias") || bit(r, "negalias") || r.alias_arg ||
           r.neg_alias_arg) &&
          !r.alias)
        fail(w, "alias attributes on a row that is no alias");
      if (r.neg_alias_arg && !r.alias_arg)
        fail(w, "negated alias argument without the positive one");
      // With 1000 rows this gives 1002 for an ignored row, the value of OPT_SPECIAL_IGNORE, and
      // 1000 for none. The second pass overwrites it for aliases.
      r.alias_target = r.ignore ? count + 2 : count;
      // Variables.
      if (r.kind == VK_ENUM) {
        // This must come before field_ctype is called below, which indexes the descriptors with
        // the number.
        if (r.enum_index < 0 || r.enum_index >= (int)enums.size())
          fail(w, "enumerated row without a valid descriptor");
        enums[r.enum_index].rows.push_back(r.text);
        if (!r.joined)
          fail(w, "an enumerated row takes a joined argument");
      } else if (r.enum_index >= 0) {
        fail(w, "descriptor on a row that is not enumerated");
      }
      // One comparison covers both mistakes: a kind that needs val= without it, and val= on a kind
      // that has no use for it.
      bool needs_value =
          r.kind == VK_EQUAL || r.kind == VK_BIT_CLEAR || r.kind == VK_BIT_SET;
      if (needs_value != r.has_value)
        fail(w, needs_value ? "equal and bit kinds need val="
                            : "val= only for equal and bit kinds");
      if ((r.kind == VK_BIT_CLEAR || r.kind == VK_BIT_SET) && r.value == 0)
        fail(w, "a bit mask of 0");
      if (bit(r, "wide") && !needs_value)
        fail(w, "wide on a row that is not equal or bit kind");
      // Without the wide bit the variable is an int, so 0x80000000 is refused for such a row and
      // accepted for a wide one.
      if (!bit(r, "wide") && (r.value > INT32_MAX || r.value < INT32_MIN))
        fail(w, "value does not fit an int variable");
      if (r.kind == VK_STRING && bit(r, "uint"))
        fail(w, "a string row cannot be uint");
      if (!r.field.empty()) {
        // The name is pasted into the generated code as a struct member, hence the limits on its
        // characters. Names of a single character are refused too.
        if (r.field.size() < 2 || !(std::isalpha((unsigned char)r.field[0])))
          fail(w, "bad field name " + r.field);
        for (char c : r.field)
          if (!std::isalnum((unsigned char)c) && c != '_')
            fail(w, "bad field name " + r.field);
        // Fields are added here and not while reading, because the type of an enumerated one
        // depends on its descriptor. As a result the members from field records come before those
        // from rows in opt_values.
        add_field(r.field, field_ctype(r), 0, true, w, r.text);
      } else if (needs_value || r.kind == VK_DEFER) {
        fail(w, "equal, bit and deferred kinds need a field");
      }
    }
    // Second pass: references to other rows.
    for (row_def &r : rows) {
      const std::string &w = r.where;
      if (r.alias) {
        auto it = row_index.find(*r.alias);
        if (it == row_index.end())
          fail(w, "alias target " + *r.alias + " is no row");
        // The distance from the first element is the row's own number; it works because r refers
        // to the element itself and the vector no longer changes.
        if (it->second == (size_t)(&r - &rows[0]))
          fail(w, "a row is no alias of itself");
        r.alias_target = it->second;
        const row_def &tg = rows[it->second];
        // Aliases go one step deep: the target must be a real option, except that a target with
        // sepalias may itself name an alias.
        if (tg.alias && !bit(tg, "sepalias"))
          fail(w, "alias target " + tg.text + " is itself an alias");
        if (r.warn && tg.warn)
          fail(w, "both the alias and its target carry a warning");
        if (r.neg_alias_arg && bit(r, "negalias"))
          fail(w, "a negated alias argument and an inverting alias");
        bool tg_takes = tg.joined || tg.separate;
        if (r.alias_arg && !tg_takes)
          fail(w, "alias argument for a target without argument");
        if ((r.joined || r.separate) && !tg_takes)
          fail(w, "an alias with an argument of a target without one");
        // An alias with no argument of its own must supply one through aliasarg, unless the target
        // accepts an empty argument. So -a standing for a joined -b= without missingok is refused
        // until it gets aliasarg.
        if (!r.alias_arg && !r.joined && !r.separate && tg_takes &&
            !bit(tg, "missingok"))
          fail(w, "an argument-less alias of a target whose argument may not "
                  "be empty");
      }
      if (r.neg) {
        auto it = row_index.find(*r.neg);
        if (it == row_index.end())
          fail(w, "negation link " + *r.neg + " is no row");
        r.neg_index = (int)it->second;
      } else {
        // Rows whose names begin with W, f or m are negated by themselves unless rejneg is set, so
        // an -f row in position 12 gets link 12. Other rows keep -1.
        char c = r.text[1];
        if ((c == 'W' || c == 'f' || c == 'm') && !bit(r, "rejneg"))
          r.neg_index = (int)(&r - &rows[0]);
      }
    }
    // Negation groups are cycles: following the links from any member that
    // other rows point to comes back to it.
    for (size_t i = 0; i < rows.size(); ++i) {
      const row_def &r = rows[i];
      if (r.neg_index < 0 || r.neg_index == (int)i)
        continue;
      // The set guarantees that the walk ends, also when it enters a loop that does not contain
      // row i.
      std::set<int> seen;
      int at = r.neg_index;
      while (at >= 0 && !seen.count(at) && at != (int)i) {
        seen.insert(at);
        at = rows[at].neg_index;
      }
      // With links 3 to 5 and 5 to 3, a walk from 3 comes back to 3 and is a member. A walk from
      // row 7 that links to 3 stops at 3 the second time, having reached a loop without 7 in it;
      // that is allowed just for joined rows. A walk that ends at -1 has found no loop.
      bool member_of_cycle = at == (int)i;
      bool points_into_cycle =
          at >= 0 && at != (int)i; // reached a cycle without i
      if (!member_of_cycle && !points_into_cycle)
        fail(r.where,
             "negation links of " + r.text + " end without closing a group");
      // Pruning follows the links of rows without a joined argument and
      // stops only when it comes back to the row it started from.
      if (!member_of_cycle && !r.joined)
        fail(r.where,
             r.text + " points into a negation group it is not part of");
    }
    // Back chains: the longest proper prefix among the joined rows.
    std::map<std::string, unsigned> joined_rows;
    // Just joined rows can be the prefix of a longer option, so the others are left out of the
    // lookup.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].joined)
        joined_rows[rows[i].text] = i;
    for (row_def &r : rows) {
      r.back_chain = count;
      // Starting one below the full length excludes the row itself, and trying longer prefixes
      // first finds the longest. With joined rows -a and -ab, -abc links to -ab. The loop stops at
      // two characters, as a lone dash is no option, and a two-character text keeps the value for
      // none.
      for (size_t len = r.text.size() - 1; len >= 2; --len) {
        auto it = joined_rows.find(r.text.substr(0, len));
        if (it != joined_rows.end()) {
          r.back_chain = it->second;
          break;
        }
      }
    }
    // Enumeration descriptors are all used and consistent.
    for (size_t e = 0; e < enums.size(); ++e) {
      if (enums[e].values.empty())
        fail("definitions",
             "enumeration " + std::to_string(e) + " has no values");
      // The list of users was filled while the rows were checked, so this test has to follow that
      // pass.
      if (enums[e].rows.empty())
        fail("definitions",
             "enumeration " + std::to_string(e) + " is used by no row");
    }
    // Initial values name existing fields.
    for (size_t i = 0; i < inits.size(); ++i) {
      // Initial values are matched after the fields of all rows exist, so an init line may stand
      // before the row that creates its field.
      auto it = field_index.find(inits[i].first);
      if (it == field_index.end())
        fail(init_where[i],
             "initial value for unknown field " + inits[i].first);
      field_def &f = fields[it->second];
      if (!f.init.empty())
        fail(init_where[i], "field " + f.name + " initialised twice");
      if (f.ctype.find('*') != std::string::npos)
        fail(init_where[i], "a pointer field starts as none");
      f.init = inits[i].second;
    }
    static const std::set<std::string> values = {"v",   "nz",       "2nz",
                                                 "3nz", "nzlevel0", "nzlevel1"};
    for (const imply_rule &r : implies) {
      if (r.handler != "common" &&
          std::find(langs.begin(), langs.end(), r.handler) == langs.end())
        fail(r.where, "unknown implied-option handler " + r.handler);
      // emit_implied prints no switch for such a handler, so rules given to it would be lost
      // without this check.
      if (imply_as.count(r.handler))
        fail(r.where,
             "handler " + r.handler + " takes the rules of another language");
      // Both rows need a variable: the generated code tests the explicit mark of the implied one,
      // and emit_implied can then use the field names without looking for empty ones.
      for (const std::string *t : {&r.given, &r.implied}) {
        auto it = row_index.find(*t);
        if (it == row_index.end())
          fail(r.where, *t + " is no row");
        if (rows[it->second].field.empty())
          fail(r.where, *t + " sets no variable");
      }
      if (!values.count(r.value))
        fail(r.where, "unknown implied value " + r.value);
      // The word level occurs in nzlevel0 and nzlevel1, whose generated conditions read the
      // -Wformat= variable.
      if (r.value.find("level") != std::string::npos &&
          !row_has_field("-Wformat="))
        fail(r.where, "the format level needs the variable of -Wformat=");
      if (!r.cond.empty() && r.cond != "unused_extra")
        fail(r.where, "unknown implied condition " + r.cond);
      if (r.cond == "unused_extra" &&
          !(row_has_field("-Wunused") && row_has_field("-Wextra")))
        fail(r.where,
             "the condition needs the variables of -Wunused and -Wextra");
    }
    for (auto &[lang, other] : imply_as) {
      if (std::find(langs.begin(), langs.end(), lang) == langs.end() ||
          std::find(langs.begin(), langs.end(), other) == langs.end())
        fail("definitions", "imply_as names an unknown language");
    }
    // Counting comes last because several totals use the flags and back chains computed above.
    check_counts();
  }

  // Answers false both for a row that does not exist and for one without a variable, so callers
  // need no separate lookup.
  bool row_has_field(const std::string &text) const {
    auto it = row_index.find(text);
    return it != row_index.end() && !rows[it->second].field.empty();
  }

  void emit_implied(std::ostringstream &o) const;

  // Compares the totals named in expect lines with the table that was built, so an accidental
  // change to the definitions stops the build. Totals that no expect line names are not compared.
  void check_counts() {
    std::map<std::string, long long> got;
    got["rows"] = rows.size();
    got["languages"] = langs.size();
    got["enums"] = enums.size();
    std::set<std::string> used_fields;
    for (const row_def &r : rows) {
      // Adding a true or false value creates the entry even when it adds 0, so an expectation of 0
      // finds its name.
      got["help"] += r.help.has_value();
      got["help_with_argument"] +=
          r.help && r.help->find('\t') != std::string::npos;
      got["language_rows"] += (r.flags & 0x7ff) != 0;
      // The mask joins the six class bits, 0x3f0000, with the eleven language bits, 0x7ff.
      got["no_class_no_language"] += (r.flags & 0x3f07ff) == 0;
      for (const char *c :
           {"warning", "optimization", "driver", "target", "common", "params"})
        got[std::string("class_") + c] += r.classes.count(c);
      got["joined"] += r.joined;
      got["separate"] += r.separate;
      for (const char *b : known_bits)
        got[std::string("bit_") + b] += bit(r, b);
      got["back_chains"] += r.back_chain != rows.size();
      got["aliases"] += r.alias.has_value();
      got["ignored"] += r.ignore;
      // These entries appear just for kinds that some row has, so expecting 0 of a kind that no
      // row uses ends as an unknown count.
      got["kind_" + std::string(var_kind_names[r.kind])]++;
      if (r.field.empty())
        got["kind_" + std::string(var_kind_names[r.kind]) +
            "_without_variable"]++;
      got["without_variable"] += r.field.empty();
      got["with_variable"] += !r.field.empty();
      if (!r.field.empty())
        used_fields.insert(r.field);
      got["missing_messages"] += r.missing.has_value();
      got["warning_messages"] += r.warn.has_value();
    }
    // A set holds the names, so a variable shared by three rows counts once here but three times
    // in with_variable.
    got["option_fields"] = used_fields.size();
    for (auto &[name, want] : expects) {
      auto it = got.find(name);
      if (it == got.end())
        fail(expect_where[name], "unknown count '" + name + "'");
      if (it->second != want)
        fail(expect_where[name], "count " + name + " is " +
                                     std::to_string(it->second) +
                                     ", expected " + std::to_string(want));
    }
  }

  // ---- Output ------------------------------------------------------------

  std::string header() const;
  std::string source() const;
};

// Writing '+' as X keeps the name a valid identifier: C++ becomes OPT_LANG_CXX.
std::string lang_const(const std::string &name) {
  std::string out = "OPT_LANG_";
  for (char c : name) {
    if (c == '+')
      out += 'X';
    else
      out += (char)std::toupper((unsigned char)c);
  }
  return out;
}

// Builds the text of options.h and changes nothing in the generator. The table sizes and special
// indices are computed from the vectors, so adding a row renumbers them on the next run.
std::string generator::header() const {
  std::ostringstream o;
  o << "// Generated by options/gen/optgen.cc from options/options.def.  Do "
       "not edit.\n"
       "#ifndef ZOR_OPTIONS_OPTIONS_H\n#define ZOR_OPTIONS_OPTIONS_H\n\n"
       "#include <cstddef>\n#include <cstdint>\n\n#include "
       "\"support/vec.h\"\n\n";
  o << "// Rows of the option table, and the special indices that follow "
       "them.\n"
       "constexpr std::uint32_t opt_count = "
    << rows.size()
    << ";\nconstexpr std::uint32_t opt_lang_count = " << langs.size()
    << ";\nconstexpr std::uint32_t opt_enum_count = " << enums.size()
    << ";\n\n";
  // The first special index is the count plus 1, because the count itself already means "none" in
  // the links of a row.
  o << "constexpr std::size_t OPT_SPECIAL_UNKNOWN = " << rows.size() + 1
    << ";\nconstexpr std::size_t OPT_SPECIAL_IGNORE = " << rows.size() + 2
    << ";\nconstexpr std::size_t OPT_SPECIAL_PROGRAM_NAME = " << rows.size() + 3
    << ";\nconstexpr std::size_t OPT_SPECIAL_INPUT_FILE = " << rows.size() + 4
    << ";\n\n";
  o << "// Language bits (bits 0 to " << langs.size() - 1 << ").\n";
  // The hexadecimal mode stays on in the stream until it is switched off, so it is reset after
  // each constant; otherwise later counts would be printed in hexadecimal as well.
  for (size_t i = 0; i < langs.size(); ++i)
    o << "constexpr std::uint32_t " << lang_const(langs[i]) << " = 0x"
      << std::hex << (1u << i) << std::dec << ";\n";
  o << "constexpr std::uint32_t OPT_LANG_ALL_MASK = 0x" << std::hex
    << ((1u << langs.size()) - 1) << std::dec << ";\n\n";
  o << "// Class and attribute bits of opt_record::flags.\n"
       "constexpr std::uint32_t OPT_CLASS_PARAMS = 0x10000;\n"
       "constexpr std::uint32_t OPT_CLASS_WARNING = 0x20000;\n"
       "constexpr std::uint32_t OPT_CLASS_OPTIMIZATION = 0x40000;\n"
       "constexpr std::uint32_t OPT_CLASS_DRIVER = 0x80000;\n"
       "constexpr std::uint32_t OPT_CLASS_TARGET = 0x100000;\n"
       "constexpr std::uint32_t OPT_CLASS_COMMON = 0x200000;\n"
       "constexpr std::uint32_t OPT_JOINED = 0x400000;\n"
       "constexpr std::uint32_t OPT_SEPARATE = 0x800000;\n"
       "constexpr std::uint32_t OPT_UNDOCUMENTED = 0x1000000;\n"
       "constexpr std::uint32_t OPT_CPP_EQUALS_BIT = 0x2000000;  // set on "
       "-cpp= only; unread\n\n"
       "// Variable kinds (opt_record::var_kind).\n";
  for (int i = 0; i < 7; ++i)
    o << "constexpr std::int32_t " << var_kind_consts[i] << " = " << i << ";\n";
  o << "\n// opt_record::var_offset of a row that sets no variable.\n"
       "constexpr std::uint16_t OPT_NO_VARIABLE = 0xffff;\n\n";
  // The rows are initialized by position in source, so the order of members in both structs here
  // must match the order in which source prints them.
  o << "// The attribute bits of a row, 13 bits packed in 16.\n"
       "struct opt_record_bits {\n"
       "  std::uint16_t disabled : 1;\n"
       "  std::uint16_t separate_nargs : 2;\n"
       "  std::uint16_t separate_alias : 1;\n"
       "  std::uint16_t negative_alias : 1;\n"
       "  std::uint16_t no_driver_arg : 1;\n"
       "  std::uint16_t reject_driver : 1;\n"
       "  std::uint16_t reject_negative : 1;\n"
       "  std::uint16_t missing_ok : 1;\n"
       "  std::uint16_t uinteger : 1;\n"
       "  std::uint16_t wide_value : 1;\n"
       "  std::uint16_t to_lower : 1;\n"
       "  std::uint16_t report : 1;\n"
       "};\n\n"
       "// One row of the option table.\n"
       "struct opt_record {\n"
       "  const char *text;             // the option as typed, with its "
       "leading '-'\n"
       "  const char *help;             // help text, or none\n"
       "  const char *missing_arg_msg;  // format with one %qs, or none\n"
       "  const char *warn_msg;         // warning issued on every use, or "
       "none\n"
       "  const char *alias_arg;        // argument for the target (positive "
       "form)\n"
       "  const char *neg_alias_arg;    // argument for the target (negative "
       "form)\n"
       "  std::uint16_t alias_target;   // row this one stands for; opt_count: "
       "none\n"
       "  std::uint16_t back_chain;     // longest joined prefix row; "
       "opt_count: none\n"
       "  std::uint8_t text_len;        // strlen (text) - 1\n"
       "  std::int32_t neg_index;       // next row of the negation group, or "
       "-1\n"
       "  std::uint32_t flags;          // classes, languages, OPT_JOINED...\n"
       "  opt_record_bits bits;\n"
       "  std::uint16_t var_offset;     // offset in opt_values, or "
       "OPT_NO_VARIABLE\n"
       "  std::uint16_t enum_index;     // descriptor of an enumerated "
       "variable\n"
       "  std::int32_t var_kind;        // OPT_VAR_...\n"
       "  std::int64_t var_value;       // value or mask of the equal and bit "
       "kinds\n"
       "};\n\n"
       "// One value of an enumerated option argument.\n"
       "constexpr std::uint32_t OPT_ENUM_CANONICAL = 1;\n"
       "constexpr std::uint32_t OPT_ENUM_DRIVER_ONLY = 2;\n"
       "struct opt_enum_value {\n"
       "  const char *text;  // none ends a list\n"
       "  std::int32_t value;\n"
       "  std::uint32_t flags;\n"
       "};\n\n"
       "struct opt_enum_desc {\n"
       "  const char *help;         // heading above the values in help, or "
       "none\n"
       "  const char *unknown_msg;  // error for an unknown argument (one "
       "%qs), or none\n"
       "  const opt_enum_value *values;\n"
       "  std::uint32_t var_size;   // 4 or 1 bytes\n"
       "  void (*setter)(void *var, int value);\n"
       "  int (*getter)(const void *var);\n"
       "};\n\n"
       "// An element of the deferred-options vector.  Deferred rows store a\n"
       "// pointer to a heap cell (the handle) holding the growable vector\n"
       "// (support/vec.h) of these elements.\n"
       "struct opt_deferred {\n"
       "  std::size_t index;\n"
       "  const char *arg;\n"
       "  std::int32_t value;\n"
       "};\n\n";
  // Index constants.
  o << "// Row indices, named after the option text: the text without its "
       "first\n"
       "// '-', '#' written H, '+' written p and other punctuation '_'; an "
       "old\n"
       "// spelling ending in '-' beside its '=' twin ends in \"dash\".\n"
       "enum opt_code : std::uint32_t {\n";
  // The explicit numbers follow the row positions, so an OPT_ constant can index opt_table
  // directly.
  for (size_t i = 0; i < rows.size(); ++i)
    o << "  OPT_" << row_ident(rows[i].text) << " = " << i << ",  // "
      << rows[i].text << "\n";
  o << "};\n\n";
  // The records.
  auto emit_fields = [&](const char *name) {
    o << "struct " << name << " {\n";
    for (const field_def &f : fields) {
      // A type that ends in '*' gets no space before the member name, which gives const char
      // *name.
      o << "  " << f.ctype << (f.ctype.back() == '*' ? "" : " ") << f.name;
      if (f.array)
        o << "[" << f.array << "]";
      o << ";";
      if (f.from_option)
        o << "  // " << f.first_row;
      o << "\n";
    }
    o << "};\n\n";
  };
  o << "// The option-value record: one field for each variable of the table "
       "and\n"
       "// the fields that option code keeps beside them.\n";
  emit_fields("opt_values");
  o << "// The explicit twin: the same fields, nonzero where the command line "
       "set\n"
       "// the option.\n";
  // Printing both records from the same list gives them the same layout, so an offset taken in
  // opt_values finds the matching mark in opt_explicit.
  emit_fields("opt_explicit");
  // Declaring these extern gives the constexpr definitions in options.cc external linkage, which a
  // constant at namespace scope would not have on its own.
  o << "extern const opt_record opt_table[" << rows.size() << "];\n"
    << "extern const char *const opt_lang_names[" << langs.size() << "];\n"
    << "extern const opt_enum_desc opt_enum_table[" << enums.size() << "];\n"
    << "extern const opt_values opt_values_template;\n\n";
  o << "// Setters and getters of the enumerated variables, one pair per\n"
       "// descriptor.\n";
  for (size_t e = 0; e < enums.size(); ++e)
    o << "void opt_enum_set_" << e
      << "(void *var, int value);\nint opt_enum_get_" << e
      << "(const void *var);\n";
  o << "\n#endif\n";
  return o.str();
}

// Prints two layers: one switch function per set of rules, then a wrapper per language that calls
// the function it uses, and the array of those wrappers. Rows are fetched with at and no test,
// since check_and_compute has verified the names.
void generator::emit_implied(std::ostringstream &o) const {
  auto field_of = [&](const std::string &text) {
    return rows[row_index.at(text)].field;
  };
  auto index_of = [&](const std::string &text) {
    return "OPT_" + row_ident(text);
  };
  std::vector<std::string> handlers = {"common"};
  for (const std::string &l : langs)
    handlers.push_back(l);
  // The conditions read the level from the global record, not from the one passed to the handler.
  // The "0" fills the gap when the row has no variable; no rule uses it then, as the level values
  // are refused in that case.
  std::string level = row_has_field("-Wformat=")
                          ? "opt_global_values." + field_of("-Wformat=")
                          : "0";
  for (const std::string &h : handlers) {
    // This handler's wrapper calls the function of the other language, so printing one here would
    // leave an unused static function.
    if (imply_as.count(h))
      continue;
    // The dash is added because ident_of drops the first character; C++ thus gives
    // opt_implied_Cpp.
    std::string fn = "opt_implied_" + ident_of("-" + h);
    o << "// Implied options of the " << h << " handler.\n"
      << "static void " << fn
      << "(opt_values *values, opt_explicit *explicit_marks, std::size_t "
         "index,\n"
         "    int value, std::uint32_t lang_mask, diag_kind kind, loc_id "
         "location,\n"
         "    const opt_handler_set *handlers, diag_context *context) {\n"
         "  (void)values;\n  (void)explicit_marks;\n  (void)value;\n  "
         "(void)lang_mask;\n"
         "  (void)kind;\n  (void)location;\n  (void)handlers;\n  "
         "(void)context;\n"
         "  switch (index) {\n";
    std::string current;
    for (const imply_rule &r : implies) {
      if (r.handler != h)
        continue;
      // Consecutive rules with the same given option share one case: A, A, B prints case A with
      // two tests and a break, then case B. The rules of one option must therefore stand together
      // within a handler, or the switch would get the same case label twice.
      if (r.given != current) {
        if (!current.empty())
          o << "    break;\n";
        o << "  case " << index_of(r.given) << ":\n";
        current = r.given;
      }
      // The expression decides what the implied option receives. With 2nz a given value of 5
      // becomes 2 and 0 stays 0, while nzlevel1 gives true just for a nonzero value and a format
      // level above 1.
      std::string v;
      if (r.value == "v")
        v = "value";
      else if (r.value == "nz")
        v = "value != 0";
      else if (r.value == "2nz")
        v = "value != 0 ? 2 : 0";
      else if (r.value == "3nz")
        v = "value != 0 ? 3 : 0";
      else if (r.value == "nzlevel0")
        v = "value != 0 && " + level + " > 0";
      else
        v = "value != 0 && " + level + " > 1";
      // The test on the explicit mark lets a setting from the command line win over an implied
      // one, whichever came first. The unused_extra condition additionally requires both of its
      // variables to be nonzero.
      o << "    if (!explicit_marks->" << field_of(r.implied);
      if (r.cond == "unused_extra")
        o << " && values->" << field_of("-Wunused") << " && values->"
          << field_of("-Wextra");
      o << ")\n      opt_apply_generated(values, explicit_marks, "
        << index_of(r.implied) << ", nullptr, " << v
        << ",\n                          lang_mask, kind, location, handlers, "
           "context);\n";
    }
    // Closes the last case; a handler without rules has opened none and gets just the default.
    if (!current.empty())
      o << "    break;\n";
    o << "  default:\n    break;\n  }\n}\n\n";
  }
  // This entry point has external linkage and runs the common rules, while the languages are
  // reached through the array printed at the end.
  o << "bool common_handle_option_auto(opt_values *values, opt_explicit "
       "*explicit_marks,\n"
       "                               const opt_decoded *decoded, "
       "std::uint32_t lang_mask,\n"
       "                               diag_kind kind, loc_id location,\n"
       "                               const opt_handler_set *handlers, "
       "diag_context *context) {\n"
       "  zor_assert(decoded->canonical_count <= 2);\n"
       "  opt_implied_common(values, explicit_marks, decoded->index, "
       "decoded->value, lang_mask,\n"
       "                     kind, location, handlers, context);\n"
       "  return true;\n}\n\n";
  // A language that borrows rules still gets its own wrapper, so the array has an entry for it.
  for (const std::string &l : langs) {
    std::string uses = imply_as.count(l) ? imply_as.at(l) : l;
    o << "static bool opt_lang_auto_handler_" << ident_of("-" + l)
      << "(opt_values *values, opt_explicit *explicit_marks,\n"
         "    std::size_t index, const char *arg, int value, std::uint32_t "
         "lang_mask,\n"
         "    diag_kind kind, loc_id location, const opt_handler_set "
         "*handlers,\n"
         "    diag_context *context) {\n  (void)arg;\n"
      << "  opt_implied_" << ident_of("-" + uses)
      << "(values, explicit_marks, index, value, lang_mask, kind, location,\n"
         "      handlers, context);\n  return true;\n}\n\n";
  }
  o << "const opt_lang_auto_handler_fn opt_lang_auto_handlers[" << langs.size()
    << "] = {\n";
  // Entries follow the order of the language list, so slot i belongs to the language with bit i.
  for (const std::string &l : langs)
    o << "    opt_lang_auto_handler_" << ident_of("-" + l) << ",\n";
  o << "};\n";
}

// The order of the printed parts matters: values, setters and getters come before the descriptor
// table that names them, and the option table before the checks that read it.
std::string generator::source() const {
  std::ostringstream o;
  o << "// Generated by options/gen/optgen.cc from options/options.def.  Do "
       "not edit.\n"
       "#include \"options/options.h\"\n\n#include <cstddef>\n\n"
       "#include \"options/opts-common.h\"\n#include \"support/assert.h\"\n\n";
  // Enumeration values and setters.
  for (size_t e = 0; e < enums.size(); ++e) {
    const enum_def &d = enums[e];
    o << "static constexpr opt_enum_value opt_enum_values_" << e << "[] = {\n";
    // The flag numbers 1 and 2 are those of OPT_ENUM_CANONICAL and OPT_ENUM_DRIVER_ONLY in the
    // header.
    for (const enum_value_def &v : d.values)
      o << "    {" << c_text(&v.text) << ", " << v.value << ", "
        << ((v.canonical ? 1 : 0) | (v.driver_only ? 2 : 0)) << "},\n";
    o << "    {nullptr, 0, 0},\n};\n\n";
    // A one-byte variable must be written through unsigned char; storing an int there would
    // overwrite the members after it.
    if (d.size == 1) {
      o << "void opt_enum_set_" << e
        << "(void *var, int value) {\n  *static_cast<unsigned char *>(var) = "
           "static_cast<unsigned char>(value);\n}\n"
        << "int opt_enum_get_" << e
        << "(const void *var) {\n  return *static_cast<const unsigned char "
           "*>(var);\n}\n\n";
    } else {
      o << "void opt_enum_set_" << e
        << "(void *var, int value) {\n  *static_cast<int *>(var) = value;\n}\n"
        << "int opt_enum_get_" << e
        << "(const void *var) {\n  return *static_cast<const int "
           "*>(var);\n}\n\n";
    }
  }
  o << "constinit const opt_enum_desc opt_enum_table[" << enums.size()
    << "] = {\n";
  for (size_t e = 0; e < enums.size(); ++e) {
    const enum_def &d = enums[e];
    o << "    {" << c_text(d.help) << ", " << c_text(d.unknown)
      << ", opt_enum_values_" << e << ", " << d.size << ", opt_enum_set_" << e
      << ", opt_enum_get_" << e << "},\n";
  }
  o << "};\n\n";
  o << "constinit const char *const opt_lang_names[" << langs.size() << "] = {";
  for (size_t i = 0; i < langs.size(); ++i)
    o << (i ? ", " : "") << c_text(&langs[i]);
  o << "};\n\n";
  // Template.
  o << "constexpr opt_values opt_values_template = {\n";
  // Designated initializers must follow the order of declaration, which holds because the struct
  // was printed from the same list.
  for (const field_def &f : fields) {
    o << "    ." << f.name << " = ";
    if (f.init.empty()) {
      // Every field is named, so that the image is complete.
      o << (f.array ? "{}" : f.ctype.back() == '*' ? "nullptr" : "0") << ",\n";
      continue;
    }
    // The single initial value is repeated for the elements of an array, so 5 on an int3 field
    // gives {5, 5, 5}.
    if (f.array) {
      o << "{";
      for (int i = 0; i < f.array; ++i)
        o << (i ? ", " : "") << f.init;
      o << "}";
    } else {
      o << f.init;
    }
    o << ",\n";
  }
  o << "};\n\n";
  // Table.
  o << "constexpr opt_record opt_table[" << rows.size() << "] = {\n";
  for (const row_def &r : rows) {
    // The values are positional. The literal 0 after the disabled bit fills separate_nargs, for
    // which the definitions have no attribute.
    o << "    {" << c_text(&r.text) << ", " << c_text(r.help) << ", "
      << c_text(r.missing) << ", " << c_text(r.warn) << ", "
      << c_text(r.alias_arg) << ", " << c_text(r.neg_alias_arg) << ", "
      << r.alias_target << ", " << r.back_chain << ", " << r.text.size() - 1
      << ", " << r.neg_index << ", 0x" << std::hex << r.flags << std::dec
      << ", {" << bit(r, "disabled") << ", 0, " << bit(r, "sepalias") << ", "
      << bit(r, "negalias") << ", " << bit(r, "nodrvarg") << ", "
      << bit(r, "rejdrv") << ", " << bit(r, "rejneg") << ", "
      << bit(r, "missingok") << ", " << bit(r, "uint") << ", " << bit(r, "wide")
      << ", " << bit(r, "tolower") << ", " << bit(r, "report") << "}, ";
    // The compiler of options.cc works out the offset, so the generator needs no knowledge of
    // sizes or padding.
    if (r.field.empty())
      o << "OPT_NO_VARIABLE";
    else
      o << "offsetof(opt_values, " << r.field << ")";
    // Rows without a descriptor print 0, which is also a valid descriptor number, so a reader must
    // look at the variable kind first.
    o << ", " << (r.enum_index < 0 ? 0 : r.enum_index) << ", "
      << var_kind_consts[r.kind] << ", " << r.value << "},\n";
  }
  o << "};\n\n";
  // The limit also keeps real offsets apart from 0xffff, the mark for no variable.
  o << "static_assert(sizeof(opt_values) < 0xffff, \"var_offset is 16 "
       "bits\");\n"
       "static_assert(sizeof(opt_values) == sizeof(opt_explicit));\n\n";
  emit_implied(o);
  o << "\n// Compile-time checks of rows that other code relies on.\n"
       "#include \"options/table-checks.h\"\n";
  return o.str();
}

// An unchanged file is left alone, so its modification time stays and the build does not recompile
// what depends on it. A file that does not exist yet is simply written.
void write_if_changed(const std::string &path, const std::string &text) {
  {
    // The inner block closes the input before the same path is opened for writing. Binary mode on
    // both sides makes the comparison exact to the byte.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text)
        return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing brings out errors that buffering would hide, and a stream that could not be opened
  // fails the same test.
  if (!out.flush())
    fail(path, "cannot write");
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: optgen DEFINITIONS OUTPUT-DIRECTORY\n");
    return 1;
  }
  generator g;
  g.read(argv[1]);
  // Nothing is written until all checks have passed, so bad definitions leave the previous output
  // files as they were.
  g.check_and_compute();
  std::string dir = argv[2];
  write_if_changed(dir + "/options.h", g.header());
  write_if_changed(dir + "/options.cc", g.source());
  return 0;
}
