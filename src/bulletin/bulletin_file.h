// The output bulletin: lines ending in CR LF, buffered in large blocks, written to a
// temporary file beside the target and put in its place only when complete. A run that
// ends early removes the temporary file, so the previous bulletin stays as it was.
#ifndef KLOV_BULLETIN_BULLETIN_FILE_H_
#define KLOV_BULLETIN_BULLETIN_FILE_H_

#include <cstddef>
#include <string_view>

#include "console/bounded_text.h"
#include "platform/files.h"

namespace klov {

struct BulletinFile {
  OutputFile output;
  bool open = false;
  bool failed = false;  // a write has failed; later writes are skipped
  std::size_t used = 0;
  char buffer[1024 * 1024];  // large blocks: fewer and cheaper writes
};

// Creates the bulletin for the path; false when it cannot be created.
bool CreateBulletinFile(BulletinFile* file, std::string_view path);
// Writes the text and CR LF.
void WriteBulletinLine(BulletinFile* file, const Text& text);

// The room that ReserveBulletinLine gives: a line of up to 255 characters, its CR LF, and
// room past it for writers that copy in whole words.
constexpr std::size_t kBulletinLineRoom = 255 + 2 + 64;
// Room for one line written in place: the caller fills it and hands its length to
// CommitBulletinLine, which adds CR LF.
char* ReserveBulletinLine(BulletinFile* file);
void CommitBulletinLine(BulletinFile* file, std::size_t length);
// Writes the rest, closes and puts the bulletin in place; false when any write, the close
// or the rename failed (the previous bulletin is then kept).
bool CloseBulletinFile(BulletinFile* file);
// Drops an unfinished bulletin (also called on the way out of the process).
void AbandonBulletinFile(BulletinFile* file);

}  // namespace klov

#endif  // KLOV_BULLETIN_BULLETIN_FILE_H_
