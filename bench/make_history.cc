// Benchmark input: writes a FrontDoor history file of N records (see history_records.h).
//
//   klov-bench-history RECORDS PATH [SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bulletin/history.h"
#include "history_records.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s RECORDS PATH [SEED]\n", argv[0]);
    return 2;
  }
  const long long records = std::strtoll(argv[1], nullptr, 10);
  klov_bench::Random random{argc == 4 ? std::strtoull(argv[3], nullptr, 10) | 1
                                      : 0x9E3779B97F4A7C15ull};
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || records < 0) {
    std::perror(argv[2]);
    return 1;
  }
  // Records are encoded into one large block and written a block at a time.
  constexpr std::size_t kBlockRecords = 8192;
  std::vector<unsigned char> block(kBlockRecords * klov::kHistoryRecordSize);
  klov_bench::Clock clock;
  std::size_t used = 0;
  for (long long i = 0; i < records; ++i) {
    clock.Advance(&random);
    klov::EncodeHistoryRecord(klov_bench::MakeRecord(&random, clock), block.data() + used);
    used += klov::kHistoryRecordSize;
    if (used == block.size() || i + 1 == records) {
      if (std::fwrite(block.data(), 1, used, out) != used) {
        std::perror(argv[2]);
        return 1;
      }
      used = 0;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
