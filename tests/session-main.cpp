// The entry of the session tests. Every one of them needs a session bus and
// the calendar service that the bus starts; where either is not installed,
// as on a bare package builder, they are all skipped with the reason rather
// than failed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/session.h"

namespace {

using tamsa::testing::on_path;

namespace fs = std::filesystem;

bool executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// The program a session bus would start for `name`: the Exec line of the
// first service file for it in the folders a session bus reads.
std::string service_program(const std::string& name) {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream folders(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::ifstream file(fs::path(folder) / "dbus-1/services" / (name + ".service"));
    for (std::string line; std::getline(file, line);)
      if (line.starts_with("Exec=")) return line.substr(5, line.find(' ', 5) - 5);
  }
  return "";
}

// Why the sessions cannot run here, or nothing when they can.
std::string missing_service() {
  if (!on_path("dbus-run-session")) return "no dbus-run-session to start a private session bus";
  for (const char* name :
       {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8"}) {
    const std::string program = service_program(name);
    if (program.empty()) return std::string("no session bus service file for ") + name;
    if (!executable(program))
      return "the calendar service is not installed (" + program + ", for " + name + ")";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests are still listed, so that CTest knows them all; a run prints
  // the mark CTest reads as skipped, with the reason, and runs none.
  const std::string missing = missing_service();
  if (!missing.empty() && !GTEST_FLAG_GET(list_tests)) {
    std::printf("[  SKIPPED ] session tests skipped: %s\n", missing.c_str());
    return 0;
  }
  return RUN_ALL_TESTS();
}
