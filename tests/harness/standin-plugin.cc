// zor-standin-plugin: a stand-in for the linker plug-in (libilk_plugin.so)
// that the target's archiver, symbol lister and archive indexer load when
// the tool wrappers pass it with "--plugin".
//
// A tool loads the shared object and calls its entry point "onload" with
// the tool's own table of services.  The stand-in uses none of them and
// claims no file, so the tool handles every file as it would without a
// plug-in; it answers 0 (ready).  When ZOR_PLUGIN_LOG names a file, every
// load appends the line "onload" to it, so that a test can see that a real
// tool loaded the plug-in.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int onload(void *services) {
  (void)services;
  const char *log = std::getenv("ZOR_PLUGIN_LOG");
  if (log != nullptr && *log != '\0') {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      static const char line[] = "onload\n";
      ssize_t written = write(fd, line, sizeof line - 1);
      (void)written;
      close(fd);
    }
  }
  return 0;
}
