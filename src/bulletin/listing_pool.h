// A long listing formatted on a pool of threads. The main thread takes the history's records
// in rounds of a few thousand; in a first pass over a round it sums the counters, which gives
// each share of the round the record number and the totals at its start. The threads, and the
// main thread with a share of its own, format their shares through their own compiled entry
// lines, bound to a record and listing values of their own, while the bulletin's writer
// writes the lines of the round before, in order. The bulletin comes out byte for byte as
// the one-by-one listing writes it.
#ifndef KLOV_BULLETIN_LISTING_POOL_H_
#define KLOV_BULLETIN_LISTING_POOL_H_

#include <cstdint>

#include "base/bounded_text.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/history.h"
#include "platform/status.h"

namespace klov {

// The entry definitions by the kind of record; idle is nullptr when idle records are not
// listed.
struct EntryTexts {
  const Text* r;
  const Text* e;
  const Text* both;
  const Text* idle;
};

// The fewest records to list for which the pool is started: a shorter listing starts no
// thread.
constexpr int64_t kPoolListingRecords = 8192;

// Lists the records from the current position of the open history file (index first) up to
// end on the pool, when it can serve the listing: enough records, more than one processor,
// no directive pending, and every definition that may be used compiled. Returns the index
// of the first record it did not list: first when it listed none, end when it listed all,
// less when a read failed or a write of the bulletin failed (BulletinWriteFailed). CurrentRecord,
// Listing and FieldFormat are then as the one-by-one listing leaves them after the records listed,
// so that it can go on from there.
int64_t ListOnPool(BulletinFile* bulletin, const EntryTexts& texts, int64_t first, int64_t end);

// The bars' largest values over the records first to end - 1 of the open history file, found
// by the pool's threads side by side, each reading a share of the file in blocks of its own:
// for a long listing, whose one extra read of the records would otherwise cost a single
// thread's pass over the whole file. Raises largest[] as TakeLargest does and returns true,
// with in *status the failure of a read, if any; false, with largest[] unchanged, when the
// pool cannot serve (too few records, one processor, no thread or memory): the caller then
// reads the records itself.
bool FindLargestOnPool(int64_t first, int64_t end, int64_t largest[kBarFieldCount], Status* status);

// Tests: the pool starts `threads` formatting threads, as on a machine of threads + 1
// processors, whatever this one has: below 2 it serves no listing, above 4 it starts 4.
// 0 goes back to the processor count.
void SetListingThreadsForTesting(int threads);

}  // namespace klov

#endif  // KLOV_BULLETIN_LISTING_POOL_H_
