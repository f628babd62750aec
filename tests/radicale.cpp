#include "tests/radicale.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tamsa::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A socket listening on 127.0.0.1, on `port` or on one the system picks.
int listening(int port, int& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  bound = ntohs(address.sin_port);
  return fd;
}

bool answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

void write_file(const fs::path& path, const std::string& text) {
  // Whole or not at all, for a server that may read it meanwhile.
  const fs::path partial = path.string() + ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  fs::rename(partial, path);
}

// A Python server starts in well under a second; a loaded machine may take
// several, counted from its start.
constexpr std::chrono::seconds kStartBound{20};
constexpr std::chrono::seconds kStopBound{10};

}  // namespace

std::string Radicale::missing() {
  if (!on_path("radicale")) return "no radicale to serve CalDAV (Debian's radicale)";
  if (!on_path("gnome-keyring-daemon"))
    return "no gnome-keyring-daemon to hold the password (Debian's gnome-keyring)";
  return "";
}

Radicale::Radicale(const std::string& password) {
  std::string pattern = (fs::temp_directory_path() / "tamsa-radicale-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  root_ = pattern;
  const fs::path calendar = root_ / "collections/collection-root/alice/calendar";
  fs::create_directories(calendar);
  write_file(calendar / ".Radicale.props", R"({"tag": "VCALENDAR"})");
  // The port is the system's pick, free when it was picked.
  const int fd = listening(0, port_);
  ::close(fd);
  std::ostringstream config;
  config << "[server]\nhosts = 127.0.0.1:" << port_
         << "\n\n[storage]\nfilesystem_folder = " << (root_ / "collections").string()
         << "\n\n[web]\ntype = none\n\n[logging]\nlevel = "
         << "warning\n\n";
  if (password.empty()) {
    config << "[auth]\ntype = none\n\n[rights]\ntype = authenticated\n";
  } else {
    // A wrong password costs no waiting.
    config << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << (root_ / "users").string()
           << "\nhtpasswd_encryption = plain\ndelay = 0\n\n[rights]\ntype = owner_only\n";
    this->password(password);
  }
  write_file(root_ / "config", config.str());
  start();
}

Radicale::~Radicale() {
  try {
    stop();
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Radicale::put(const std::string& uid, const std::string& ics) {
  write_file(root_ / "collections/collection-root/alice/calendar" / (uid + ".ics"), ics);
}

void Radicale::remove(const std::string& uid) {
  fs::remove(root_ / "collections/collection-root/alice/calendar" / (uid + ".ics"));
}

void Radicale::password(const std::string& password) {
  write_file(root_ / "users", std::string(kUser) + ":" + password + "\n");
}

void Radicale::start() {
  if (pid_ > 0) return;
  std::string config = (root_ / "config").string(), log = (root_ / "log").string();
  std::vector<char*> args = {const_cast<char*>("radicale"), const_cast<char*>("--config"),
                             config.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start radicale");
  }
  const auto started = steady_clock::now();
  while (!answers(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log);
      std::ostringstream said;
      said << in.rdbuf();
      throw std::runtime_error("radicale ended at its start: " + said.str());
    }
    if (steady_clock::now() - started > kStartBound) {
      stop();
      throw std::runtime_error("radicale did not listen in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Radicale::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto asked = steady_clock::now();
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (steady_clock::now() - asked > kStopBound) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

SilentServer::SilentServer() { fd_ = listening(0, port_); }

SilentServer::~SilentServer() { ::close(fd_); }

}  // namespace tamsa::testing
