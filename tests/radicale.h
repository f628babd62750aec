// A CalDAV server for one test: Debian's Radicale on 127.0.0.1, on a port
// of its own, with a throwaway storage and, when asked, a password file.
// Its one calendar is /alice/calendar/; the test changes it on the server's
// side by writing its storage, as another client's upload would.
#ifndef TAMSA_TESTS_RADICALE_H_
#define TAMSA_TESTS_RADICALE_H_

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tamsa::testing {

class Radicale {
 public:
  // Why no server can be started here, or nothing when one can.
  static std::string missing();

  // With a password, the server asks user "alice" for it; without, it asks
  // nobody for anything.
  explicit Radicale(const std::string& password = "");
  ~Radicale();
  Radicale(const Radicale&) = delete;
  Radicale& operator=(const Radicale&) = delete;

  int port() const { return port_; }
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPath = "/alice/calendar/";

  // Puts an item on the calendar (an iCalendar document), or takes it off.
  void put(const std::string& uid, const std::string& ics);
  void remove(const std::string& uid);
  // What the server now asks of alice.
  void password(const std::string& password);

  // Stops the server, which then refuses connections on its port; starts it
  // again on the same port. Both wait for it.
  void stop();
  void start();

 private:
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A port on 127.0.0.1 that takes connections into its queue and never
// reads them: a server that accepts and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tamsa::testing

#endif  // TAMSA_TESTS_RADICALE_H_
