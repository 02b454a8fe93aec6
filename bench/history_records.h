// The records of the benchmark's history files: varied, realistic fields (caller names,
// places, addresses, a running date and time, line speeds) and all four kinds of entry
// (received only, sent only, both, idle) in an irregular mix. The same seed gives the same
// records.
#ifndef KLOV_BENCH_HISTORY_RECORDS_H_
#define KLOV_BENCH_HISTORY_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "bulletin/history.h"

namespace klov_bench {

inline const char* const kFirstNames[] = {
    "Jaakko",   "Tuula",  "Heikki", "Riitta", "Markku", "Pekka", "Leena",  "Sami",
    "Kristian", "Anneli", "Olli",   "Mirja",  "Juha",   "Satu",  "Tapani", "Eeva"};
inline const char* const kLastNames[] = {"Virtanen",   "Korhonen", "Nieminen",     "Makinen",
                                         "Hamalainen", "Laine",    "Heikkinen",    "Koskinen",
                                         "Jarvinen",   "Lehtonen", "Saarinen-Aho", "Salminen"};
inline const char* const kPlaces[] = {"Helsinki, Finland",     "Tampere, Finland",
                                      "Turku, Finland",        "Oulu, Finland",
                                      "Jyvaskyla, Finland",    "Stockholm, Sweden",
                                      "Tallinn, Estonia",      "Hameenlinna, Southern Finland",
                                      "Lappeenranta, Finland", "Uppsala, Sweden",
                                      "Rovaniemi, Lapland",    "Vaasa, Ostrobothnia, Finland"};
inline const uint16_t kSpeeds[] = {2400, 9600, 14400, 16800, 19200, 28800, 33600};

template <typename T, std::size_t N>
constexpr std::size_t CountOf(const T (&)[N]) {
  return N;
}

// A small, fast generator: the same seed gives the same file.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// The clock of the history: each call is a few minutes to a few hours after the last.
struct Clock {
  int year = 1996, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  void Advance(Random* random) {
    second += static_cast<int>(random->Below(60));
    minute += static_cast<int>(random->Below(180)) + second / 60;
    second %= 60;
    hour += minute / 60;
    minute %= 60;
    day += hour / 24;
    hour %= 24;
    if (day > 28) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
};

inline klov::HistoryRecord MakeRecord(Random* random, const Clock& clock) {
  klov::HistoryRecord r;
  r.Year = static_cast<uint16_t>(clock.year);
  r.Month = static_cast<uint16_t>(clock.month);
  r.Day = static_cast<uint16_t>(clock.day);
  r.Hour = static_cast<uint16_t>(clock.hour);
  r.Minute = static_cast<uint16_t>(clock.minute);
  r.Second = static_cast<uint16_t>(clock.second);
  r.Zone = static_cast<uint16_t>(1 + random->Below(4));
  r.Net = static_cast<uint16_t>(100 + random->Below(900));
  r.Node = static_cast<uint16_t>(1 + random->Below(400));
  r.Point = static_cast<uint16_t>(random->Below(8) == 0 ? 1 + random->Below(20) : 0);
  r.FieldA = kFirstNames[random->Below(CountOf(kFirstNames))];
  r.FieldA += " ";
  r.FieldA += kLastNames[random->Below(CountOf(kLastNames))];
  r.FieldC = kPlaces[random->Below(CountOf(kPlaces))];
  r.FieldT = static_cast<uint8_t>(random->Below(4));
  r.FieldL = kSpeeds[random->Below(CountOf(kSpeeds))];
  // The four kinds of entry, idle ones with zero or (rarely) negative counters.
  switch (random->Below(8)) {
    case 0:
    case 1:
    case 2:
      r.CounterR = static_cast<int32_t>(1 + random->Below(2000000));
      break;
    case 3:
    case 4:
      r.CounterE = static_cast<int32_t>(1 + random->Below(500000));
      break;
    case 5:
    case 6:
      r.CounterR = static_cast<int32_t>(1 + random->Below(2000000));
      r.CounterE = static_cast<int32_t>(1 + random->Below(500000));
      break;
    default:
      if (random->Below(16) == 0) r.CounterR = -1;
      break;
  }
  r.FieldU = static_cast<uint16_t>(random->Below(3600));
  return r;
}

}  // namespace klov_bench

#endif  // KLOV_BENCH_HISTORY_RECORDS_H_
