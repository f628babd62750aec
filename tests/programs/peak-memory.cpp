// Runs a program and writes to a file its peak resident memory in KiB, then
// the processor time it used in seconds (user and system): the figures of
// that one process, which the run's process tree would otherwise mix with
// the calendar services'. Ends with the program's own status.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return 127;
  if (std::FILE* figure = std::fopen(argv[1], "w")) {
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    std::fprintf(figure, "%ld\n%.6f\n", usage.ru_maxrss,
                 seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::fclose(figure);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
