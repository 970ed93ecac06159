// The end of a coverage reporter session: everything it holds is freed.
#include "coverage/session.h"

#include <cstdlib>

#include "coverage/solve.h"
#include "coverage/sources.h"

// The session can take a new function list afterwards, because its pointers and buffers are reset
// as they are freed.
void cov_release_run(cov_session *s) {
  ravo_finish(&s->reader);
  cov_free_sources(s);
  for (cov_function *fn = s->functions; fn != nullptr;) {
    cov_function *next = fn->next;
    cov_free_function(fn);
    fn = next;
  }
  s->functions = nullptr;
  // The tail may point into a freed function's next field, so it returns to the list head.
  s->functions_tail = &s->functions;
  free(s->operand_name);
  free(s->notes_name);
  free(s->data_name);
  s->operand_name = s->notes_name = s->data_name = nullptr;
  free(s->source_line);
  s->source_line = nullptr;
  s->source_line_size = 0;
  s->created_listings.clear();
}
