// The tool over the Akonadi store alone, for the tests of that store until
// the tool picks among the stores installed. Its standard error is left
// open, so that the tests see whatever the store would write there. With
// the argument `in-session` it runs nothing and says whether the module
// finds Akonadi in the session: status 0 when it does, 1 when not.
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "src/run/run.h"
#include "src/store/module.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "in-session")
    return tamsa_store_module()->in_session() ? 0 : 1;
  std::signal(SIGPIPE, SIG_IGN);
  return tamsa::run(tamsa_store_module()->create, STDOUT_FILENO);
}
