// The tool with the Akonadi store linked in and read whatever else the
// session runs, so that the store's tests need no module and no choice
// among the stores. Its standard error is left
// open, so that the tests see whatever the store would write there. With
// the argument `in-session` it runs nothing and says whether the tool
// would find Akonadi running in the session: status 0 when it would, 1
// when not.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "src/run/run.h"
#include "src/store/choice.h"
#include "src/store/module.h"
#include "src/store/session-bus.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "in-session") {
    const tamsa::KnownStore& akonadi = tamsa::kKnownStores[0];
    const std::optional<std::vector<tamsa::OnBus>> on_bus = tamsa::ask_session_bus(
        {tamsa::service_name(akonadi, std::getenv(akonadi.instance_variable))},
        tamsa::kPresenceBound);
    return on_bus && on_bus->front().running ? 0 : 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return tamsa::run(tamsa_store_module()->create, STDOUT_FILENO);
}
