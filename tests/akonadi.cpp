#include "tests/akonadi.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tamsa::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Single quotes for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string akonadi_missing() {
  for (const char* program : {"dbus-run-session", "akonaditest", "akonadiserver", "akonadi_control",
                              "akonadi_ical_resource"})
    if (!on_path(program)) return std::string("no ") + program + " (Akonadi's packages)";
  if (!fs::exists("/usr/share/akonadi/agents/icalresource.desktop"))
    return "no ical resource for Akonadi (kdepim-runtime)";
  return "";
}

namespace {

// Ends what a throwaway Akonadi left running: an agent that its server's
// restart leaves behind outlives the session, detached from it, and would
// stay for good. Each is known by the session's runtime folder.
void end_leftovers(const fs::path& runtime) {
  const std::string mark = "XDG_RUNTIME_DIR=" + runtime.string();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream environment(slurp(entry.path() / "environ"));
    for (std::string variable; std::getline(environment, variable, '\0');)
      if (variable == mark) {
        ::kill(std::stoi(name), SIGKILL);
        break;
      }
  }
}

}  // namespace

std::vector<Outcome> run_in_akonadi(const std::vector<std::string>& calendars,
                                    const std::vector<AkonadiRun>& runs,
                                    const AkonadiConditions& conditions) {
  std::string pattern = (fs::temp_directory_path() / "tamsa-akonadi-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  const fs::path root = pattern;
  for (const char* folder : {"xdgconfig", "xdglocal", "home", "runtime", "tmp"})
    fs::create_directories(root / folder);
  fs::permissions(root / "runtime", fs::perms::owner_all);

  std::string config =
      "<config>\n  <confighome>xdgconfig</confighome>\n"
      "  <datahome>xdglocal</datahome>\n";
  std::string files;
  for (size_t i = 0; i < calendars.size(); ++i) {
    std::string name = "calendar-";
    name += std::to_string(i);
    name += ".ics";
    const fs::path file = root / name;
    write(file, calendars[i]);
    files += ' ';
    files += quoted(file.string());
    config += "  <agent synchronize=\"false\">akonadi_ical_resource</agent>\n";
  }
  // No agent but those named here: the server starts no other one.
  config += "  <envvar name=\"AKONADI_DISABLE_AGENT_AUTOSTART\">true</envvar>\n</config>\n";
  write(root / "config.xml", config);

  // A test's calendars load in well under a second; one that has not in
  // thirty is stuck.
  std::string options = " --patience 30";
  if (conditions.offline) options += " --offline";
  for (int index : conditions.disabled) {
    options += " --disable ";
    options += std::to_string(index);
  }
  if (conditions.uncached) options += " --uncached";
  if (conditions.stray) {
    options += " --stray ";
    options += quoted(*conditions.stray);
  }
  std::string script = "cd ";
  script += quoted(root.string()) + " || exit 3\n" + quoted(AKONADI_SEED) + options + files +
            " >seed.log 2>&1 || exit 3\n";
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string n = std::to_string(i);
    script += runs[i].before + "\ns=$(date +%s%N)\n";
    script += "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY TZ=" + quoted(runs[i].zone) +
              " timeout 60 " + quoted(runs[i].program) + " " + runs[i].arguments + " >" + n +
              ".out 2>" + n + ".err\n";
    script += "echo $? >" + n + ".status; echo $(( $(date +%s%N) - s )) >" + n + ".ns\n";
    script += runs[i].after + "\n";
  }
  write(root / "runs.sh", script);

  // akonaditest itself wants a Qt platform and a runtime folder, and
  // leaves the server's copy of its folders in the temporary folder: that
  // is the test's own, gone with it.
  const std::string command = "cd " + quoted(root.string()) +
                              " && HOME=" + quoted((root / "home").string()) +
                              " TMPDIR=" + quoted((root / "tmp").string()) +
                              " XDG_RUNTIME_DIR=" + quoted((root / "runtime").string()) +
                              " QT_QPA_PLATFORM=offscreen timeout 180 dbus-run-session -- "
                              "akonaditest -c config.xml -b sqlite -- sh runs.sh >akonadi.log 2>&1";
  const int status = std::system(command.c_str());
  end_leftovers(root / "runtime");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
    throw std::runtime_error("the calendars did not load: " + slurp(root / "seed.log") +
                             slurp(root / "akonadi.log"));

  std::vector<Outcome> outcomes;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string n = std::to_string(i);
    Outcome outcome;
    const std::string code = slurp(root / (n + ".status"));
    outcome.status = code.empty() ? -1 : std::stoi(code);
    outcome.out = slurp(root / (n + ".out"));
    outcome.err = slurp(root / (n + ".err"));
    const std::string ns = slurp(root / (n + ".ns"));
    outcome.took = std::chrono::nanoseconds(ns.empty() ? 0 : std::stoll(ns));
    outcomes.push_back(outcome);
  }
  fs::remove_all(root);
  return outcomes;
}

}  // namespace tamsa::testing
