#include "tests/session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>

extern char** environ;

namespace tamsa::testing {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// A bus configuration that offers no service to start.
constexpr const char* kBareBus =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A socket that takes connections into its queue and never reads them: a
// session bus that never answers.
class DeafSocket {
 public:
  explicit DeafSocket(const fs::path& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (fd_ < 0 || name.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
    name.copy(address.sun_path, name.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + name);
  }
  ~DeafSocket() { ::close(fd_); }
  DeafSocket(const DeafSocket&) = delete;
  DeafSocket& operator=(const DeafSocket&) = delete;

 private:
  int fd_;
};

std::unique_ptr<icu::GregorianCalendar> calendar_in(const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), status);
  if (U_FAILURE(status)) throw std::runtime_error("no calendar in " + zone);
  return calendar;
}

std::string stamp(const icu::Calendar& calendar, bool with_time) {
  UErrorCode status = U_ZERO_ERROR;
  char text[32];
  if (with_time)
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", calendar.get(UCAL_YEAR, status),
                  calendar.get(UCAL_MONTH, status) + 1, calendar.get(UCAL_DATE, status),
                  calendar.get(UCAL_HOUR_OF_DAY, status), calendar.get(UCAL_MINUTE, status),
                  calendar.get(UCAL_SECOND, status));
  else
    std::snprintf(text, sizeof text, "%04d%02d%02d", calendar.get(UCAL_YEAR, status),
                  calendar.get(UCAL_MONTH, status) + 1, calendar.get(UCAL_DATE, status));
  return text;
}

// Gives `user` what the test itself owns under `path`; what the test set
// to another owner stays that owner's.
void give(const fs::path& path, uid_t user, gid_t group) {
  const auto hand_over = [&](const fs::path& entry) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) == 0 && status.st_uid == ::geteuid() &&
        ::lchown(entry.c_str(), user, group) != 0)
      throw std::runtime_error("cannot give " + entry.string());
  };
  hand_over(path);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
    hand_over(entry.path());
}

// Whether `account` may pass through `folder`, by its mode.
bool searchable(const fs::path& folder, const passwd& account) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return false;
  if (status.st_uid == account.pw_uid) return status.st_mode & S_IXUSR;
  if (status.st_gid == account.pw_gid) return status.st_mode & S_IXGRP;
  return status.st_mode & S_IXOTH;
}

// The steady clock's reading at `seconds` since boot, the clock on which
// the kernel dates the start of a process and /proc/uptime counts.
Steady::time_point at_boot_time(double seconds) {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const Steady::time_point steady = Steady::now();
  return steady - std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(
                      static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - seconds));
}

}  // namespace

Session::Session() {
  std::string pattern = (fs::temp_directory_path() / "tamsa-session-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  root_ = pattern;
  for (const char* folder : {"home", "data", "config", "cache", "runtime"})
    fs::create_directory(root_ / folder);
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

Session::~Session() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Session::write(const fs::path& path, const std::string& text) const {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void Session::system_calendar(const std::string& ics) {
  write(root_ / "data/evolution/calendar/system/calendar.ics", ics);
}

void Session::calendar(const std::string& uid, const std::string& ics, bool enabled) {
  write(root_ / "config/evolution/sources" / (uid + ".source"),
        "[Data Source]\nDisplayName=" + uid + "\nEnabled=" + (enabled ? "true" : "false") +
            "\nParent=local-stub\n\n[Calendar]\nBackendName=local\n");
  write(root_ / "data/evolution/calendar" / uid / "calendar.ics", ics);
}

void Session::source(const std::string& uid, const std::string& backend) {
  write(root_ / "config/evolution/sources" / (uid + ".source"),
        "[Data Source]\nDisplayName=" + uid +
            "\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=" + backend + "\n");
}

void Session::custom_file(const std::string& uid, const fs::path& file) {
  std::ofstream(root_ / "config/evolution/sources" / (uid + ".source"),
                std::ios::binary | std::ios::app)
      << "\n[Local Backend]\nCustomFile=file://" << fs::absolute(file).string() << "\n";
}

void Session::caldav(const std::string& uid, int port, const std::string& path,
                     const std::string& user) {
  std::string text = "[Data Source]\nDisplayName=" + uid +
                     "\nEnabled=true\nParent=caldav-stub\n\n[Calendar]\nBackendName=caldav\n\n"
                     "[Authentication]\nHost=127.0.0.1\nPort=" +
                     std::to_string(port) + "\n";
  if (!user.empty()) text += "Method=plain/password\nUser=" + user + "\nRememberPassword=true\n";
  text += "\n[Security]\nMethod=none\n\n[WebDAV Backend]\nResourcePath=" + path + "\n";
  write(root_ / "config/evolution/sources" / (uid + ".source"), text);
}

std::filesystem::path Session::calendar_file(const std::string& uid) const {
  return root_ / "data/evolution/calendar" / uid / "calendar.ics";
}

std::string Session::closed_to(const std::string& user) const {
  if (user.empty()) return "";
  if (::geteuid() != 0) return "only root can run a program as " + user;
  const passwd* account = ::getpwnam(user.c_str());
  if (!account) return "no account " + user + " to run the program as";
  if (!on_path("setpriv")) return "no setpriv to run the program as " + user;
  // The session itself becomes the account's; the folders above it must
  // let it through.
  for (fs::path folder = root_.parent_path();; folder = folder.parent_path()) {
    if (!searchable(folder, *account))
      return user + " cannot enter " + folder.string() + ", which holds the session";
    if (folder == folder.root_path()) return "";
  }
}

fs::path Session::own_copy(const fs::path& file) const {
  const fs::path copy = root_ / "own" / file.filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(file, copy, fs::copy_options::skip_existing);
  return copy;
}

Outcome Session::run(const std::string& program, Bus bus, const std::string& zone,
                     std::chrono::seconds limit) const {
  Conditions conditions;
  conditions.bus = bus;
  conditions.zone = zone;
  conditions.limit = limit;
  return run(program, conditions);
}

Outcome Session::run(const std::string& program, const Conditions& conditions) const {
  const Bus bus = conditions.bus;
  const fs::path out = root_ / "out", err = root_ / "err", log = root_ / "session.log",
                 peak = root_ / "peak", began = root_ / "began";
  // Nothing of an earlier run may pass for this one's.
  for (const fs::path& path : {out, err, peak, began}) fs::remove(path);
  std::vector<std::string> environment = {
      "HOME=" + (root_ / "home").string(),
      "XDG_DATA_HOME=" + (root_ / "data").string(),
      "XDG_CONFIG_HOME=" + (root_ / "config").string(),
      "XDG_CACHE_HOME=" + (root_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
      "LANG=C.UTF-8",
      // The service's settings stay in memory, off the user's own.
      "GSETTINGS_BACKEND=memory",
  };
  if (!conditions.without_zone) environment.push_back("TZ=" + conditions.zone);
  // Another account may not reach the build: it runs copies in the session,
  // which becomes its own, and its sanitizers write their reports there,
  // copied to where the build keeps them once the run is over.
  const bool other = !conditions.user.empty();
  if (other) {
    const std::string why = closed_to(conditions.user);
    if (!why.empty()) throw std::runtime_error(why);
  }
  const auto reachable = [&](const std::string& file) {
    return other && !file.empty() ? own_copy(file).string() : file;
  };
  if (other) {
    // The program's store modules too, found where the loader looks before
    // the build's folder that its path names.
    const fs::path modules = root_ / "own" / "store-modules";
    fs::create_directories(modules);
    for (const fs::directory_entry& module : fs::directory_iterator(STORE_MODULES))
      fs::copy_file(module.path(), modules / module.path().filename(),
                    fs::copy_options::skip_existing);
    environment.push_back("LD_LIBRARY_PATH=" + modules.string());
  }
  std::vector<std::pair<std::string, fs::path>> reports;  // name, folder
  const auto sanitizer_options = [&](const std::string& value) {
    if (!other) return value;
    std::string options;
    std::istringstream entries(value);
    for (std::string entry; std::getline(entries, entry, ':');) {
      if (entry.starts_with("suppressions=")) {
        entry = "suppressions=" + reachable(entry.substr(13));
      } else if (entry.starts_with("log_path=")) {
        const fs::path path = entry.substr(9);
        fs::create_directories(root_ / "reports");
        reports.emplace_back(path.filename().string(), path.parent_path());
        entry = "log_path=" + (root_ / "reports" / path.filename()).string();
      }
      options += (options.empty() ? "" : ":") + entry;
    }
    return options;
  };
  for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" +
                            (std::string_view(name) == "PATH" ? value : sanitizer_options(value)));
  environment.insert(environment.end(), conditions.environment.begin(),
                     conditions.environment.end());

  // The program's own output goes to files of its own: the services that
  // the bus starts write to the bus's standard streams, never into them.
  std::vector<std::string> argv;
  std::unique_ptr<DeafSocket> deaf;
  switch (bus) {
    case Bus::private_session:
      argv = {"dbus-run-session", "--"};
      break;
    case Bus::without_service:
    case Bus::deaf_service: {
      std::string config = kBareBus;
      if (bus == Bus::deaf_service) {
        // The bus starts a program for the registry's name, which never
        // takes the name; the bus leaves the request pending meanwhile.
        write(root_ / "services/org.gnome.evolution.dataserver.Sources5.service",
              "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources5\n"
              "Exec=/bin/sleep 60\n");
        config.insert(config.rfind("</busconfig>"),
                      "  <servicedir>" + (root_ / "services").string() + "</servicedir>\n");
      }
      write(root_ / "bare-bus.conf", config);
      argv = {"dbus-run-session", "--config-file=" + (root_ / "bare-bus.conf").string(), "--"};
      break;
    }
    case Bus::none:
      break;
    case Bus::deaf:
      deaf = std::make_unique<DeafSocket>(root_ / "deaf-bus");
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "deaf-bus").string());
      break;
  }
  // The reader of a pipe opens it first, without waiting for the writer,
  // which then finds a reader as soon as it opens its end.
  int reader = -1;
  if (conditions.output == Output::early_closed_pipe) {
    if (::mkfifo(out.c_str(), 0600) != 0) throw std::runtime_error("no pipe");
    reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) throw std::runtime_error("cannot read the pipe");
  }
  // The write end goes to the program as descriptor 3, which the shell
  // makes its standard output: a shared descriptor keeps its flags.
  int pipe_ends[2] = {-1, -1};
  const bool slow =
      conditions.output == Output::slow_pipe || conditions.output == Output::nonblocking_pipe;
  if (slow) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    reader = pipe_ends[0];
    ::fcntl(reader, F_SETFL, O_NONBLOCK);
    if (conditions.output == Output::nonblocking_pipe) ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
  }
  // What only the program gets goes on the shell's line, after the bus and
  // its services have started with the plain environment.
  std::string command;
  // The keyring answers on this run's bus, through a control folder of the
  // run's own: a daemon of an earlier run that is still ending is not it.
  // It takes its name on the bus some time after it returns, and a call to
  // that name before then would have the bus start a second one, locked:
  // the program waits for the name, then for the keyring to be unlocked.
  if (!conditions.keyring.empty())
    command +=
        "printf %s \"$8\" | gnome-keyring-daemon --daemonize --unlock --components=secrets "
        "--control-directory=\"$(mktemp -d -p \"$XDG_RUNTIME_DIR\")\" >/dev/null && "
        "ask() { want=$1 && shift && dbus-send --session --print-reply \"$@\" 2>/dev/null | "
        "grep -q \"boolean $want\"; } && "
        "for try in $(seq 400); do "
        "ask true --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets && "
        "ask false --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default "
        "org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection "
        "string:Locked && break; sleep 0.05; done && ";
  if (!conditions.unset.empty()) {
    command += "unset";
    for (const std::string& name : conditions.unset) command += " " + name;
    command += " && ";
  }
  if (conditions.address_space_kib > 0)
    command += "ulimit -v " + std::to_string(conditions.address_space_kib) + " && ";
  if (!conditions.now.empty() && std::string_view(FAKETIME_LIBRARY).empty())
    throw std::runtime_error("no libfaketime to fake the clock with: install faketime");
  // The faked clock is the program's alone. Its steady clock stays real, so
  // that its bounded waits still end; the sanitizer's runtime must come
  // first among the libraries unless it is told that a preloaded one is fine.
  if (!conditions.now.empty())
    command +=
        "export LD_PRELOAD=\"$5\" FAKETIME=\"$6\" FAKETIME_DONT_FAKE_MONOTONIC=1 "
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" && ";
  if (!conditions.preload.empty())
    command += "export LD_PRELOAD=\"${LD_PRELOAD:+$LD_PRELOAD }$7\" && ";
  // The program's start, in seconds since boot, without a process more.
  command += "read up rest </proc/uptime && echo \"$up\" >\"$9\" && exec ";
  if (conditions.measure) command += "\"$3\" \"$4\" ";
  command += conditions.output == Output::closed ? "\"$0\" >&- 2>\"$2\""
             : slow                              ? "\"$0\" >&3 3>&- 2>\"$2\""
                                                 : "\"$0\" >\"$1\" 2>\"$2\"";
  for (const std::string& word :
       {std::string("/bin/sh"), std::string("-c"), command, reachable(program), out.string(),
        err.string(), conditions.measure ? reachable(PEAK_MEMORY) : "", peak.string(),
        conditions.now.empty() ? "" : reachable(FAKETIME_LIBRARY), conditions.now,
        reachable(conditions.preload), conditions.keyring, began.string()})
    argv.push_back(word);

  if (other) {
    const passwd* account = ::getpwnam(conditions.user.c_str());
    give(root_, account->pw_uid, account->pw_gid);
    const std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
                                         "--regid=" + std::to_string(account->pw_gid),
                                         "--clear-groups", "--"};
    argv.insert(argv.begin(), as.begin(), as.end());
  }

  std::vector<char*> args, env;
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (slow) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that whatever the session started can be ended.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  Outcome outcome;
  const Steady::time_point started = Steady::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

  // Reads what the pipe holds: up to 16 KiB at a time from a slow pipe, up
  // to what its reader takes from any other.
  const auto take = [&] {
    char bytes[16384];
    const size_t wanted =
        slow ? sizeof bytes : std::min<size_t>(4096, conditions.taken - outcome.out.size());
    const ssize_t n = ::read(reader, bytes, wanted);
    if (n > 0) outcome.out.append(bytes, static_cast<size_t>(n));
    return n > 0;
  };
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (reader >= 0) {
      take();
      if (!slow && outcome.out.size() >= conditions.taken) {
        ::close(reader);
        reader = -1;
      }
    }
    if (conditions.meanwhile) conditions.meanwhile(pid);
    if (Steady::now() - started > conditions.limit) {
      ::killpg(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.ended = Steady::now();
  outcome.took = outcome.ended - started;
  // The calendar service ends with its bus; anything left is ended here.
  ::killpg(pid, SIGTERM);
  if (status != -1)
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (reader >= 0) {
    // What a quick program left in the pipe is taken as well; a slow
    // pipe's reader takes all that is left.
    while (take() && slow) {
    }
    ::close(reader);
  } else if (conditions.output == Output::file)
    outcome.out = slurp(out);
  outcome.err = slurp(err);
  if (conditions.measure) {
    std::ifstream figures(peak);
    double seconds = 0;
    figures >> outcome.peak_kib >> seconds;
    outcome.cpu = std::chrono::duration<double>(seconds);
  }
  double up = 0;
  if (std::ifstream(began) >> up) outcome.began = at_boot_time(up);
  for (const auto& [name, folder] : reports)
    for (const fs::directory_entry& report : fs::directory_iterator(root_ / "reports"))
      if (report.path().filename().string().starts_with(name + "."))
        fs::copy_file(report.path(), folder / report.path().filename(),
                      fs::copy_options::overwrite_existing);
  return outcome;
}

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<pid_t> processes(pid_t group, const std::string& name) {
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid pgrp ...": the command name may hold spaces,
    // the last parenthesis ends it.
    // A process may end between the listing and the read, which the
    // stream then reports by throwing.
    std::string stat;
    try {
      stat = slurp(entry.path() / "stat");
    } catch (const std::ios_base::failure&) {
      continue;
    }
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && stat.compare(open + 1, name.size(), name) == 0)
      found.push_back(std::stoi(pid));
  }
  return found;
}

double seconds_between(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void expect_refused(const Outcome& outcome, double at_most) {
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_LT(seconds_between(outcome.began, outcome.ended), at_most);
}

std::chrono::steady_clock::time_point started(pid_t pid) {
  std::string stat;
  try {
    stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::ios_base::failure&) {
  }
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  // The start is the twentieth field after the command name, in clock
  // ticks since boot.
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  for (int n = 0; n < 20; ++n)
    if (!(rest >> field)) return {};
  return at_boot_time(std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

std::vector<std::string> vevent(const std::vector<std::string>& properties) {
  std::vector<std::string> lines = {"BEGIN:VEVENT"};
  lines.insert(lines.end(), properties.begin(), properties.end());
  lines.push_back("END:VEVENT");
  return lines;
}

std::string ics(const std::vector<std::vector<std::string>>& components) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tamsa tests//EN\r\n";
  for (const std::vector<std::string>& component : components)
    for (const std::string& line : component) text += line + "\r\n";
  return text + "END:VCALENDAR\r\n";
}

std::string document(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text + "\n";
}

Block timed(const std::string& uid, const std::string& summary, std::int64_t start,
            std::int64_t end, const std::string& rule, const std::string& location) {
  Block block{start,
              end,
              uid,
              {"BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + summary,
               "DTSTART;TZID=Europe/Paris:" + stamp_in(start, "Europe/Paris"),
               "DTEND;TZID=Europe/Paris:" + stamp_in(end, "Europe/Paris")}};
  if (!rule.empty()) block.lines.push_back(rule);
  if (!location.empty()) block.lines.push_back("LOCATION:" + location);
  block.lines.push_back("END:VEVENT");
  return block;
}

std::string document_of(std::vector<Block> blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    return std::tie(a.start, a.end, a.uid) < std::tie(b.start, b.end, b.uid);
  });
  std::vector<std::string> lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Oskel//Tamsa//FR"};
  for (const Block& block : blocks)
    lines.insert(lines.end(), block.lines.begin(), block.lines.end());
  lines.push_back("END:VCALENDAR");
  return document(lines);
}

Outcome run_at(const std::string& now, const std::vector<std::vector<std::string>>& seed,
               const std::string& zone) {
  Session session;
  session.system_calendar(ics(seed));
  Session::Conditions conditions;
  conditions.now = now;
  conditions.zone = zone;
  return session.run(TAMSA, conditions);
}

std::string day(int offset, const std::string& zone) {
  auto calendar = calendar_in(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(icu::Calendar::getNow(), status);
  calendar->add(UCAL_DATE, offset, status);
  return stamp(*calendar, false);
}

namespace {

std::unique_ptr<icu::GregorianCalendar> calendar_on(const std::string& date, int hour, int minute,
                                                    const std::string& zone) {
  auto calendar = calendar_in(zone);
  calendar->clear();
  calendar->set(std::stoi(date.substr(0, 4)), std::stoi(date.substr(4, 2)) - 1,
                std::stoi(date.substr(6, 2)), hour, minute, 0);
  return calendar;
}

}  // namespace

std::string add_days(const std::string& date, int days) {
  auto calendar = calendar_on(date, 12, 0, "UTC");
  UErrorCode status = U_ZERO_ERROR;
  calendar->add(UCAL_DATE, days, status);
  return stamp(*calendar, false);
}

int weekday(const std::string& date) {
  UErrorCode status = U_ZERO_ERROR;
  return calendar_on(date, 12, 0, "UTC")->get(UCAL_DAY_OF_WEEK, status);
}

std::int64_t window_end(const std::string& zone) {
  auto calendar = calendar_in(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(icu::Calendar::getNow(), status);
  calendar->add(UCAL_DATE, 90, status);
  return static_cast<std::int64_t>(calendar->getTime(status) / 1000);
}

std::int64_t epoch(const std::string& date, int hour, int minute, const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  return static_cast<std::int64_t>(calendar_on(date, hour, minute, zone)->getTime(status) / 1000);
}

std::string stamp_in(std::int64_t seconds, const std::string& zone) {
  auto calendar = calendar_in(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(seconds) * 1000, status);
  return stamp(*calendar, true);
}

std::string wall(const std::string& date, int hour, int minute, const std::string& from,
                 const std::string& to) {
  return stamp_in(epoch(date, hour, minute, from), to);
}

}  // namespace tamsa::testing
