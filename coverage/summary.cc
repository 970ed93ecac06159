// Summaries per function, per source and per run, and percentage texts.
#include "coverage/summary.h"

#include <cstdio>

#include "coverage/session.h"
#include "diagnostics/diagnostic.h"

// A call_no_return arc counts as a call, even when it is also unconditional; other unconditional
// arcs add nothing. Execution is judged by the source block's count, taking by the arc's own: a
// block run 5 times with branch arcs of 5 and 0 adds two branches, two executed and one taken.
void cov_count_arc_stats(cov_summary *summary, const cov_arc *arc) {
  if (arc->call_no_return) {
    summary->calls++;
    if (arc->source->count != 0)
      summary->calls_executed++;
  } else if (!arc->unconditional) {
    summary->branches++;
    if (arc->source->count != 0)
      summary->branches_executed++;
    if (arc->count != 0)
      summary->branches_taken++;
  }
}

// The percentage is built as a scaled integer, then a point is inserted: 1 of 3 with two decimals
// gives 3333, then "33.33%".
cov_ratio_text cov_format_ratio(int64_t top, int64_t bottom, int decimals) {
  cov_ratio_text result;
  char *buffer = result.text;
  if (decimals < 0) {
    snprintf(buffer, sizeof result.text, "%ld", static_cast<long>(top));
    return result;
  }
  float ratio =
      bottom != 0 ? static_cast<float>(top) / static_cast<float>(bottom) : 0.0f;
  unsigned scale = 100;
  for (int i = 0; i < decimals; i++)
    scale *= 10;
  // The added half makes the later truncation round to nearest.
  float scaled = ratio * static_cast<float>(scale) + 0.5f;
  // Counts read from files can make the ratio negative or enormous; keep
  // the conversion to an integer inside its range.
  unsigned value;
  if (!(scaled >= 1.0f))
    value = 0;
  else if (scaled >= 4294967040.0f)
    value = 4294967040u;
  else
    value = static_cast<unsigned>(scaled);
  // Rounding must not hide a partial result: 1 of 100000 shows 0.01%, and 99999 of 100000 shows
  // 99.99%. A top above bottom is also held below 100%.
  if (value == 0 && top != 0)
    value = 1;
  else if (value >= scale && top != bottom)
    value = scale - 1;

  // The precision pads with zeros so that a digit stands before the point: 1 becomes "001", then
  // "0.01%".
  int length =
      snprintf(buffer, sizeof result.text, "%.*u", decimals + 1, value);
  if (decimals > 0 && length > decimals) {
    // Open a gap for the point before the last decimals digits.
    for (int i = length; i >= length - decimals; i--)
      buffer[i + 1] = buffer[i];
    buffer[length - decimals] = '.';
    length++;
  }
  buffer[length] = '%';
  buffer[length + 1] = 0;
  return result;
}

void cov_print_lines_executed(uint32_t lines, uint32_t executed) {
  diag_notice(stdout, "Lines executed:%s of %d\n",
              cov_format_ratio(executed, lines, 2).text,
              static_cast<int>(lines));
}

void cov_print_coverage_summary(const cov_session *s,
                                const cov_summary *summary, const char *title) {
  diag_notice(stdout, "%s '%s'\n", title, summary->name);
  if (summary->lines != 0)
    cov_print_lines_executed(summary->lines, summary->lines_executed);
  else
    diag_notice(stdout, "No executable lines\n");
  // Without the branches option the summary ends after the line totals.
  if (!s->opts.branches)
    return;
  if (summary->branches != 0) {
    diag_notice(
        stdout, "Branches executed:%s of %d\n",
        cov_format_ratio(summary->branches_executed, summary->branches, 2).text,
        static_cast<int>(summary->branches));
    diag_notice(
        stdout, "Taken at least once:%s of %d\n",
        cov_format_ratio(summary->branches_taken, summary->branches, 2).text,
        static_cast<int>(summary->branches));
  } else {
    diag_notice(stdout, "No branches\n");
  }
  if (summary->calls != 0)
    diag_notice(
        stdout, "Calls executed:%s of %d\n",
        cov_format_ratio(summary->calls_executed, summary->calls, 2).text,
        static_cast<int>(summary->calls));
  else
    diag_notice(stdout, "No calls\n");
}
