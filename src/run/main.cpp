#include <unistd.h>

#include <csignal>

#include "src/run/run.h"
#include "src/store/store.h"

int main() {
  // A reader that went away must show as a failed write, not kill the run.
  std::signal(SIGPIPE, SIG_IGN);
  return tamsa::run(tamsa::Store::create, STDOUT_FILENO);
}
