// Preloaded into a program: as the program exits, copies its own mappings
// (/proc/self/maps) to the file that TAMSA_MAPPINGS names, so that a test
// sees every library the run had loaded, those it opened itself included.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((destructor)) void record_mappings() {
  const char* path = std::getenv("TAMSA_MAPPINGS");
  if (!path || !*path) return;
  const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char buffer[1 << 16];
  for (ssize_t got; in >= 0 && out >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
    if (::write(out, buffer, static_cast<size_t>(got)) != got) break;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}

}  // namespace
