// The credit line at the end of the bulletin, with the greeting of the day on a dozen
// fixed days of the year.
#ifndef KLOV_BULLETIN_CREDIT_H_
#define KLOV_BULLETIN_CREDIT_H_

#include <cstdint>

#include "base/bounded_text.h"

namespace klov {

struct BulletinFile;

struct GreetingRow {
  uint16_t month;
  uint16_t day;
  const char* text;
};

extern const GreetingRow GreetingTable[12];
extern GreetingText Greeting;

// Chooses Greeting from today's local date (all twelve rows are tested, in order).
void PickGreeting();
// Sets Greeting to the row's text when today's month and day are the row's.
void MatchGreeting(uint16_t month, uint16_t day, uint16_t row_month, uint16_t row_day,
                   const char* text);

// The credit line without its line end: the version, 23 - length(Greeting) blanks,
// "`0E" and the greeting.
Text CreditLine();
// Writes the credit line and its line end into the open bulletin.
void WriteCreditLine(BulletinFile* file);

}  // namespace klov

#endif  // KLOV_BULLETIN_CREDIT_H_
