// The tool over the Akonadi store alone, for the tests of that store until
// the tool picks among the stores installed. Its standard error is left
// open, so that the tests see whatever the store would write there.
#include <unistd.h>

#include <csignal>

#include "src/run/run.h"
#include "src/store/module.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  return tamsa::run(tamsa_store_module()->create, STDOUT_FILENO);
}
