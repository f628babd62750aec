#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "src/run/run.h"
#include "src/store/store.h"

namespace {

// The document is the tool's only output and its status the only verdict:
// standard error leads nowhere, so that no library, handler or last word of
// the C++ runtime can ever write there. A closed standard output stays
// closed, so that the write still fails as it should.
void silence_standard_error() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || null == STDERR_FILENO) return;
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

}  // namespace

int main() {
  silence_standard_error();
  // A reader that went away must show as a failed write, not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  return tamsa::run(tamsa::Store::create, STDOUT_FILENO);
}
