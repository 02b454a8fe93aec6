// Benchmark input: a binkd text log of about the given size, sessions of eight PIDs at a
// time interleaved line by line as a busy node's log is, each with the lines binkd writes
// (handshake, files, done), over a year's end.
//
//   klov-bench-binkd-log MEGABYTES OUT
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The lines of one session after its session line, with %s for the remote's address.
const char* const kBody[] = {
    "- OPT CRAM-MD5-063d564d39ebf153e5b50d00a17924ee",
    "- SYS The %s BBS",
    "- ZYZ Sysop of %s",
    "- LOC Somewhere, Earth",
    "- NDL 115200,TCP,BINKP",
    "- TIME Thu, 24 Dec 2026 18:21:45 +0000",
    "- VER binkd/1.1a-115/Linux binkp/1.1",
    "+ addr: %s@fidonet",
    "- OPT EXTCMD GZ",
    "+ Remote supports EXTCMD mode",
    "+ sending /var/spool/ftn/outb/0000abcd.pkt as 0000abcd.pkt (2048)",
    "- receiving 5f3e1a2b.su0 (40960 byte(s), off 0)",
    "+ 5f3e1a2b.su0 -> /var/spool/ftn/inb/5f3e1a2b.su0",
    "+ rcvd: 5f3e1a2b.su0 (40960, 40960.00 CPS, %s@fidonet)",
    "+ sent: /var/spool/ftn/outb/0000abcd.pkt (2048, 2048.00 CPS, %s@fidonet)",
};
constexpr int kBodyLines = sizeof(kBody) / sizeof(kBody[0]);
constexpr int kParallel = 8;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MEGABYTES OUT\n", argv[0]);
    return 2;
  }
  const long long target = std::atoll(argv[1]) * 1024 * 1024;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof(buffer));
  long long written = 0, second = 0;
  unsigned pid = 1000, node = 1;
  // Starts on 20 December, so that the log crosses a year's end.
  int month = 11, day = 20;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  while (written < target) {
    char stamp[32], address[8][24];
    const auto line = [&](int p, const char* format, const char* arg) {
      std::string text = std::string(format).replace(
          1, 0, std::string(" ") + stamp + " [" + std::to_string(pid + p) + "]");
      char full[512];
      std::snprintf(full, sizeof(full), text.c_str(), arg);
      written += std::fprintf(out, "%s\n", full);
    };
    std::snprintf(stamp, sizeof(stamp), "%02d %s %02lld:%02lld:%02lld", day, kMonths[month],
                  second / 3600 % 24, second / 60 % 60, second % 60);
    for (int p = 0; p < kParallel; ++p) {
      std::snprintf(address[p], sizeof(address[p]), "2:5020/%u", node++ % 60000 + 1);
      line(p,
           p % 2 == 0 ? "+ incoming session with h%s [192.0.2.1]"
                      : "+ outgoing session with h%s:24554 [192.0.2.1]",
           address[p]);
    }
    for (int b = 0; b < kBodyLines; ++b) {
      for (int p = 0; p < kParallel; ++p) line(p, kBody[b], address[p]);
    }
    second += 30;
    std::snprintf(stamp, sizeof(stamp), "%02d %s %02lld:%02lld:%02lld", day, kMonths[month],
                  second / 3600 % 24, second / 60 % 60, second % 60);
    for (int p = 0; p < kParallel; ++p) {
      line(p,
           p % 3 == 0 ? "+ done (from %s@fidonet, OK, S/R: 1/1 (2048/40960 bytes))"
                      : "+ done (to %s@fidonet, failed, S/R: 0/1 (0/40960 bytes))",
           address[p]);
    }
    pid += kParallel;
    if (second >= 86400) {
      second = 0;
      if (++day > kDays[month]) day = 1, month = (month + 1) % 12;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
