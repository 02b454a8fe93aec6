// Benchmark runner: runs a command several times as a child process (standard output and
// error to /dev/null) and prints the median wall time in seconds, the largest peak resident
// set in KiB and the median processor time (user and system) in seconds, as
// "SECONDS KIB CPU-SECONDS". A run that does not exit with 0 is an error.
//
//   klov-bench-measure RUNS COMMAND [ARGUMENTS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS COMMAND [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  long peak_kib = 0;
  for (int run = 0; run < runs; ++run) {
    const double start = Now();
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      return 1;
    }
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("wait4");
      return 1;
    }
    seconds.push_back(Now() - start);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    cpu_seconds.push_back(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s: run %d ended with status %d\n", argv[2], run + 1, status);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu_seconds.begin(), cpu_seconds.end());
  std::printf("%.6f %ld %.6f\n", seconds[seconds.size() / 2], peak_kib,
              cpu_seconds[cpu_seconds.size() / 2]);
  return 0;
}
