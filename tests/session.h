// A throwaway desktop session for one test: its own home and XDG folders,
// calendars seeded as the files the local calendar backend keeps, and a
// private session bus for each program run in it, so that every run starts
// the calendar service afresh on exactly what the test wrote.
#ifndef TAMSA_TESTS_SESSION_H_
#define TAMSA_TESTS_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsa::testing {

// What a run of a program left: its exit status (-1 when it had to be
// killed), what it wrote, and how long it took.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  // From the start of the run, the bus and its services included.
  std::chrono::duration<double> took{};
  // When the program itself started, once its bus was up, and when the run
  // was seen to end: the ends of bounds that the machine's load must not
  // move, each measured from the event it waits for.
  std::chrono::steady_clock::time_point began{};
  std::chrono::steady_clock::time_point ended{};
  // The program's peak resident memory and the processor time it used (user
  // and system), when they were measured.
  long peak_kib = 0;
  std::chrono::duration<double> cpu{};
};

class Session {
 public:
  // How the program reaches a session bus.
  enum class Bus {
    private_session,  // a bus of its own, which starts the calendar service
    none,             // no bus at all, as on a server
    without_service,  // a bus with no service to start
    deaf,             // a bus address whose socket never answers
    deaf_service,     // a bus whose calendar service starts and never answers
  };

  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The calendar every new session has ("Personal").
  void system_calendar(const std::string& ics);
  // Another local calendar, declared by its own source file.
  void calendar(const std::string& uid, const std::string& ics, bool enabled = true);
  // A calendar source with this [Calendar] backend and no data.
  void source(const std::string& uid, const std::string& backend);
  // Has a local calendar keep its data in `file` (a path without characters
  // that a URI escapes), of its own choosing.
  void custom_file(const std::string& uid, const std::filesystem::path& file);
  // A CalDAV calendar on 127.0.0.1:`port` at `path`, as `user` (none: no
  // credentials), as the desktop's account settings declare one.
  void caldav(const std::string& uid, int port, const std::string& path,
              const std::string& user = "");
  // The session's home folder, empty at its start.
  std::filesystem::path home() const { return root_ / "home"; }
  // The file that holds a local calendar's data; "system" for Personal.
  std::filesystem::path calendar_file(const std::string& uid) const;

  // Where the program's standard output goes.
  enum class Output {
    file,    // a file, read back as the outcome's `out`
    closed,  // no standard output at all
    // A pipe whose reader takes the first `taken` bytes, which become the
    // outcome's `out`, and then goes away.
    early_closed_pipe,
    // A pipe read slowly to its end, a few KiB at a time, which becomes
    // the outcome's `out`: a writer finds it full most of the time.
    slow_pipe,
    // The same pipe, its write end made non-blocking by the parent, as
    // some parents hand their children theirs.
    nonblocking_pipe,
  };

  // How a run goes, beyond the program itself.
  struct Conditions {
    Bus bus = Bus::private_session;
    std::string zone = "Europe/Paris";
    // Past the tool's own bounds (five seconds for access, thirty for the
    // reading, counted in running time), which end a slow run by
    // themselves: this one is for a run that hangs.
    std::chrono::seconds limit{60};
    Output output = Output::file;
    size_t taken = 10;
    // Measures the program's peak resident memory and processor time, as the
    // outcome's `peak_kib` and `cpu`.
    bool measure = false;
    // The program's clock: empty for the real one, else where a faked one
    // starts, as libfaketime reads it ("@2015-03-20 00:00:00"). The
    // calendar service keeps the real clock.
    std::string now;
    // Runs the program with no TZ at all, so that the system's zone is used.
    bool without_zone = false;
    // Called every few milliseconds while the program runs, with the
    // process group that holds the run and every service it started.
    std::function<void(pid_t)> meanwhile;
    // The program's address-space limit in KiB, as `ulimit -v` sets it; 0
    // for none.
    long address_space_kib = 0;
    // More variables for the environment of the session and the program
    // ("NAME=value").
    std::vector<std::string> environment;
    // Variables the program alone runs without, as a run from cron or ssh
    // has no GSETTINGS_BACKEND, XDG_RUNTIME_DIR or XDG_CACHE_HOME.
    std::vector<std::string> unset;
    // A library that the program alone runs with, preloaded.
    std::string preload;
    // A keyring unlocked with this password before the program starts, as
    // a desktop login does, so that the calendar service can read the
    // passwords kept in it; empty for none. Made on first use.
    std::string keyring;
    // The account the program, its bus and its services run as, when not
    // the test's own: the session's files that the test owns become that
    // account's first, and the program runs from a copy among them, with
    // whatever else of the build it needs, wherever the build is.
    std::string user;
  };

  // Why a program cannot run as `user` in this session, or nothing when it
  // can (and when `user` is empty, the test's own account).
  std::string closed_to(const std::string& user) const;

  // Runs `program` in the session with TZ set to `zone`, and kills it if it
  // has not ended within `limit`.
  Outcome run(const std::string& program, Bus bus = Bus::private_session,
              const std::string& zone = "Europe/Paris",
              std::chrono::seconds limit = std::chrono::seconds(60)) const;
  Outcome run(const std::string& program, const Conditions& conditions) const;

 private:
  void write(const std::filesystem::path& path, const std::string& text) const;
  // A copy of `file` in the session, which an account it is given to can
  // reach.
  std::filesystem::path own_copy(const std::filesystem::path& file) const;
  std::filesystem::path root_;
};

// Whether `program` is an executable in a folder of PATH.
bool on_path(std::string_view program);

// The whole of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// The processes of `group` whose command name begins with `name`.
std::vector<pid_t> processes(pid_t group, const std::string& name);

// The seconds from `from` to `to`.
double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to);

// A session whose store the tool must refuse, and how soon.
struct Refusal {
  const char* name;
  Session::Bus bus;
  double at_most;  // seconds from the tool's start, once its bus is up
};

// Expects a refusal: status 1 within `at_most` seconds of the tool's start,
// nothing on standard output or error.
void expect_refused(const Outcome& outcome, double at_most);

// When process `pid` started, on the steady clock; the epoch of that clock
// when it has ended.
std::chrono::steady_clock::time_point started(pid_t pid);

// The lines of one event: these properties between its BEGIN and END.
std::vector<std::string> vevent(const std::vector<std::string>& properties);

// An iCalendar file of these components, one list of lines each, CR LF
// throughout.
std::string ics(const std::vector<std::vector<std::string>>& components);

// The document of these lines, as the tool writes it: CR LF between lines,
// one LF after the last.
std::string document(const std::vector<std::string>& lines);

// One expected VEVENT block, with the instants that place it in the
// document.
struct Block {
  std::int64_t start;
  std::int64_t end;
  std::string uid;
  std::vector<std::string> lines;
};

// A timed block; its times are given as instants and written as Paris
// wall-clock stamps.
Block timed(const std::string& uid, const std::string& summary, std::int64_t start,
            std::int64_t end, const std::string& rule = "", const std::string& location = "");

// The document of these blocks, in the order the tool gives them: by start,
// then end, then identifier.
std::string document_of(std::vector<Block> blocks);

// One run of the tool in a session of its own whose calendar holds `seed`,
// with its clock at `now` (as Session::Conditions reads it) in `zone`.
Outcome run_at(const std::string& now, const std::vector<std::vector<std::string>>& seed,
               const std::string& zone = "Europe/Paris");

// The date `offset` days from today in `zone`, as yyyyMMdd.
std::string day(int offset, const std::string& zone = "Europe/Paris");

// The date `days` after `date` (yyyyMMdd), and its weekday (1 Sunday to 7
// Saturday).
std::string add_days(const std::string& date, int days);
int weekday(const std::string& date);

// The end of the export window of a run started now in `zone`: 90 calendar
// days ahead, in seconds since the epoch.
std::int64_t window_end(const std::string& zone);

// The instant of a wall-clock time on `date` (yyyyMMdd) in `zone`, in
// seconds since the epoch.
std::int64_t epoch(const std::string& date, int hour, int minute, const std::string& zone);

// The wall-clock time of an instant in `zone` (yyyyMMdd'T'HHmmss).
std::string stamp_in(std::int64_t seconds, const std::string& zone);

// The same moment as wall-clock time in `to` (yyyyMMdd'T'HHmmss).
std::string wall(const std::string& date, int hour, int minute, const std::string& from,
                 const std::string& to = "Europe/Paris");

}  // namespace tamsa::testing

#endif  // TAMSA_TESTS_SESSION_H_
