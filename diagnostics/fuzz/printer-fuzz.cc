// Fuzz target for the printer's text paths: word wrapping under every
// prefix rule and cut-off, and the identifier escaping with its UTF-8
// decoder.  Wrapping may only move line breaks and blanks: the text's other
// characters come out in order, after the prefix of each line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/pretty-print.h"

namespace {

std::string without_blanks(const std::string &text) {
  std::string kept;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n')
      kept += c;
  return kept;
}

// Strips the prefix where the rule puts it (the first non-empty line under
// "once", every non-empty line under "every line") and compares the rest
// with the text, blanks and line breaks aside.
void check_wrapped_lines(const std::string &out, std::uint32_t rule,
                         const std::string &text) {
  static const char prefix[] = "p: ";
  std::string body;
  bool first = true;
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty()) {
      if (rule != PRINTER_PREFIX_NEVER &&
          (first || rule == PRINTER_PREFIX_EVERY_LINE)) {
        if (line.compare(0, 3, prefix) != 0)
          std::abort();
        line = line.substr(3);
      }
      first = false;
    }
    body += line + "\n";
    start = end + 1;
  }
  if (without_blanks(body) != without_blanks(text))
    std::abort();
}

void check_wrapping(int cutoff, std::uint32_t rule, const std::string &text) {
  static const char prefix[] = "p: ";
  printer pp;
  printer_init(&pp, strdup(prefix), cutoff);
  pp.prefix_rule = rule;
  printer_update_max_length(&pp);
  printer_put_text(&pp, text.c_str());
  std::string out = printer_text_so_far(&pp);

  // Without wrapping the text goes out in one piece after one prefix.
  if (cutoff <= 0) {
    if (rule != PRINTER_PREFIX_NEVER) {
      if (out.compare(0, 3, prefix) != 0)
        std::abort();
      out = out.substr(3);
    }
    if (out != text)
      std::abort();
  } else {
    check_wrapped_lines(out, rule, text);
  }

  printer_free_prefix(&pp);
  std::free(pp.buffer->formatted.text);
  std::free(pp.buffer->chunks.text);
  std::free(pp.buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 2)
    return 0;
  int cutoff = data[0] % 64;
  std::uint32_t rule = data[1] % 3;
  std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  text = text.c_str(); // up to the first NUL, as a C text
  check_wrapping(cutoff, rule, text);

  const char *escaped = printer_escape_identifier(text.c_str());
  if (escaped != text.c_str()) {
    if (std::strlen(escaped) > 10 * text.size())
      std::abort();
    std::free(const_cast<char *>(escaped));
  }
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code;
    int n = decode_utf8_char(reinterpret_cast<const unsigned char *>(&text[i]),
                             text.size() - i, &code);
    if (n < 0 || n > 6)
      std::abort();
    i += n ? n : 1;
  }
  return 0;
}
