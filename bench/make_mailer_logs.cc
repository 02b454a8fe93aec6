// Benchmark inputs of the newer import sources: MBSE's mailer.hist of N sessions, a
// binkleyforce history_file and an ifcico iflog of about the given size (an ifcico session
// writes the lines it writes for a call with a file each way, interleaved two at a time),
// and a nodelist of N nodes.
//
//   klov-bench-mailer-logs mbse SESSIONS OUT
//   klov-bench-mailer-logs bforce MEGABYTES OUT
//   klov-bench-mailer-logs ifcico MEGABYTES OUT
//   klov-bench-mailer-logs nodelist NODES OUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC

void Put(unsigned char* r, std::size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) r[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

bool Mbse(long sessions, std::FILE* out) {
  unsigned char r[157];
  for (long i = 0; i <= sessions; ++i) {
    std::memset(r, 0, sizeof(r));
    const uint32_t online = kStart + static_cast<uint32_t>(i) * 30;
    if (i > 0) {
      Put(r, 0, 2, 2), Put(r, 2, 5020, 2), Put(r, 4, static_cast<uint32_t>(i % 5000 + 1), 2);
      std::memcpy(r + 8, "fidonet", 7);
      std::snprintf(reinterpret_cast<char*>(r + 21), 36, "The Node %ld BBS", i % 5000);
      std::memcpy(r + 57, "Sysop Name", 10);
      std::memcpy(r + 93, "Somewhere, Earth", 16);
      r[156] = static_cast<unsigned char>(i & 1);
    }
    Put(r, 136, online, 4);
    Put(r, 140, online + 20, 4);
    Put(r, 144, 2048, 4);
    Put(r, 148, 40960, 4);
    if (std::fwrite(r, sizeof(r), 1, out) != 1) return false;
  }
  return true;
}

bool Bforce(long megabytes, std::FILE* out) {
  const long long bytes = static_cast<long long>(megabytes) << 20;
  long long written = 0;
  for (long i = 0; written < bytes; ++i) {
    // The nodes of zone 1 in the nodelist below, so that every session finds its node there.
    const long node = i % 2000;
    const int n =
        std::fprintf(out, "tcpip,1:%ld/%ld,%lu,%ld,%sI,%d,2048,0,40960,1024,0,8192\n",
                     5000 + node / 50, node % 50 + 1, static_cast<unsigned long>(kStart + i * 30),
                     i % 900, i % 3 == 0 ? "LP" : "", i % 17 == 0 ? 22 : 0);
    if (n < 0) return false;
    written += n;
  }
  return true;
}

bool Ifcico(long megabytes, std::FILE* out) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long long bytes = static_cast<long long>(megabytes) << 20;
  long long written = 0;
  for (long i = 0; written < bytes; i += 2) {
    // Two sessions at once: a call and an answer, their lines alternating.
    const long t = i * 10;
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%s %02ld %02ld:%02ld:%02ld", kMonths[(t / 2419200) % 12],
                  (t / 86400) % 28 + 1, (t / 3600) % 24, (t / 60) % 60, t % 60);
    const long node = i % 5000 + 1;
    const long pid = 1000 + i % 30000;
    std::string lines[2];
    for (int s = 0; s < 2; ++s) {
      const std::string head =
          std::string(stamp) + " local ifcico[" + std::to_string(pid + s) + "]: ";
      const std::string address = "2:5020/" + std::to_string(node) + "@fidonet";
      std::string& l = lines[s];
      l += head + (s == 0 ? "calling " + address + " (Node, addr h:60179)\n"
                          : "incoming IFC/TCP connection from 192.0.2." +
                                std::to_string(node % 250) + "\n");
      l += head + (s == 0 ? "start outbound EMSI session\n" : "start inbound EMSI session\n");
      l += head + "remote  address: " + address + "\n";
      l += head + "remote   system: The Node " + std::to_string(node) + " BBS\n";
      l += head + "remote location: Somewhere, Earth\n";
      l += head + "remote operator: Sysop Name\n";
      l += head + "remote    flags: XA,IFC\n";
      l += head + "TCP send \"/var/spool/ftn/outb/0000abcd.pkt\" (2048 bytes)\n";
      l += head + "sent 2048 bytes in 1 seconds (2048 cps)\n";
      l += head + "TCP receive \"5f3e1a2b.su0\" (40960 bytes)\n";
      l += head + "received 40960 bytes in 2 seconds (20480 cps)\n";
      l += head + (s == 0 ? "call to " + address + " successful (rc=0)\n"
                          : std::string("1 of 1 calls, maxrc=0\n"));
    }
    // Alternate the two sessions' lines.
    std::size_t a = 0, b = 0;
    while (a < lines[0].size() || b < lines[1].size()) {
      for (int s = 0; s < 2; ++s) {
        std::size_t& at = s == 0 ? a : b;
        if (at >= lines[s].size()) continue;
        const std::size_t nl = lines[s].find('\n', at);
        if (std::fwrite(lines[s].data() + at, 1, nl + 1 - at, out) != nl + 1 - at) return false;
        written += static_cast<long long>(nl + 1 - at);
        at = nl + 1;
      }
    }
  }
  return true;
}

bool Nodelist(long nodes, std::FILE* out) {
  std::fprintf(out, ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 1\r\n");
  for (long i = 0; i < nodes; ++i) {
    if (i % 2000 == 0) {
      std::fprintf(out, "Zone,%ld,Zone_%ld,Earth,Coordinator,-Unpublished-,300,CM,IBN\r\n",
                   i / 2000 + 1, i / 2000 + 1);
    }
    if (i % 50 == 0) {
      std::fprintf(out, "Host,%ld,Net_%ld,Town,Host_Sysop,-Unpublished-,300,CM,IBN\r\n",
                   5000 + i / 50, 5000 + i / 50);
    }
    std::fprintf(out,
                 "%s,%ld,The_Node_%ld_BBS,Somewhere_Earth,Sysop_Name,-Unpublished-,300,"
                 "CM,IBN,INA:node%ld.example.org\r\n",
                 i % 7 == 0 ? "Hub" : "", i % 50 + 1, i, i);
  }
  return std::fputs("\x1A", out) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: klov-bench-mailer-logs mbse|bforce|ifcico|nodelist N OUT\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long n = std::strtol(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  const bool ok = kind == "mbse"       ? Mbse(n, out)
                  : kind == "bforce"   ? Bforce(n, out)
                  : kind == "ifcico"   ? Ifcico(n, out)
                  : kind == "nodelist" ? Nodelist(n, out)
                                       : false;
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
