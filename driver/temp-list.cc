#include "driver/temp-list.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "diagnostics/diagnostic.h"
#include "options/opts-common.h"
#include "support/alloc.h"

temp_file_node *tempfile_always_list = nullptr;
temp_file_node *tempfile_failure_list = nullptr;

namespace {

// The names in each list, so that registering stays constant-time however
// many files a run makes (file names compare byte for byte on this host).
std::unordered_set<std::string> *always_names;
std::unordered_set<std::string> *failure_names;

// Adds NAME to the set of LIST; false when it was there already.
bool first_time(std::unordered_set<std::string> *&names, const char *name) {
  if (!names) names = new std::unordered_set<std::string>;
  return names->insert(name).second;
}

void list_push(temp_file_node **list, const char *name) {
  // The node is complete before it is linked in.
  auto *node = static_cast<temp_file_node *>(malloc_or_exit(sizeof(temp_file_node)));
  node->name = strdup_or_exit(name);
  node->next = *list;
  *list = node;
}

void list_free(temp_file_node **list, std::unordered_set<std::string> *names) {
  if (names) names->clear();
  temp_file_node *node = *list;
  *list = nullptr;
  while (node) {
    temp_file_node *next = node->next;
    std::free(node->name);
    std::free(node);
    node = next;
  }
}

}  // namespace

void tempfile_register(const char *name, bool delete_always,
                       bool delete_failure) {
  if (delete_always && first_time(always_names, name))
    list_push(&tempfile_always_list, name);
  if (delete_failure && first_time(failure_names, name))
    list_push(&tempfile_failure_list, name);
}

void tempfile_unlink_regular(const char *name) {
  struct stat st;
  if (stat(name, &st) < 0 || !S_ISREG(st.st_mode)) return;
  if (unlink(name) < 0 && opt_global_values.x_v)
    diag_error("%s: %m", name);
}

void tempfile_purge_failure_list() {
  for (temp_file_node *n = tempfile_failure_list; n; n = n->next)
    tempfile_unlink_regular(n->name);
}

void tempfile_clear_failure_list() {
  list_free(&tempfile_failure_list, failure_names);
}

void tempfile_purge_all() {
  for (temp_file_node *n = tempfile_always_list; n; n = n->next)
    tempfile_unlink_regular(n->name);
  list_free(&tempfile_always_list, always_names);
}
