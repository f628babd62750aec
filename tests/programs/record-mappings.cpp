// Preloaded into a program: as the program exits, copies its own mappings
// (/proc/self/maps) to the file that TAMSA_MAPPINGS names followed by a dot
// and the program's name, so that a test sees every library the run had
// loaded, those it opened itself included, whatever else ran beside it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

__attribute__((destructor)) void record_mappings() {
  const char* prefix = std::getenv("TAMSA_MAPPINGS");
  if (!prefix || !*prefix) return;
  const std::string path = std::string(prefix) + "." + program_invocation_short_name;
  const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char buffer[1 << 16];
  for (ssize_t got; in >= 0 && out >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
    if (::write(out, buffer, static_cast<size_t>(got)) != got) break;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}

}  // namespace
