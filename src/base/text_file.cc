#include "base/text_file.h"

#include "platform/files.h"
#include "platform/process.h"

namespace klov {

namespace {

constexpr char kEndOfText = '\x1a';

// Makes at least one unread byte available; false once the text has ended. A read error
// ends the text like the physical end does, and so does a break: a line that never ends
// (a device that gives bytes for ever) cannot hold the run, whose next break check ends it.
bool FillBuffer(TextFile* file) {
  if (file->position < file->filled) return true;
  file->position = 0;
  file->filled = 0;
  if (BreakPending()) file->at_end = true;
  if (file->at_end) return false;
  std::size_t count = 0;
  file->status = ReadFile(file->fd, file->buffer, sizeof(file->buffer), &count);
  if (count == 0) {
    file->at_end = true;
    return false;
  }
  file->filled = static_cast<std::size_t>(count);
  return true;
}

// A Ctrl-Z ends the text: nothing after it is ever read.
void EndText(TextFile* file) {
  file->at_end = true;
  file->filled = file->position;
}

}  // namespace

Status OpenTextFile(TextFile* file, std::string_view path) {
  file->status = OpenRegularForReading(path, &file->fd);
  file->at_end = file->fd < 0;
  file->position = 0;
  file->filled = 0;
  return file->status;
}

bool ReadTextLine(TextFile* file, Text* line) {
  line->Clear();
  if (!FillBuffer(file)) return false;
  if (file->buffer[file->position] == kEndOfText) {
    EndText(file);
    return false;
  }
  for (;;) {
    if (!FillBuffer(file)) return true;  // a last line without a line end
    const char* start = file->buffer + file->position;
    const char* end = file->buffer + file->filled;
    const char* stop = start;
    while (stop != end && *stop != '\r' && *stop != '\n' && *stop != kEndOfText) ++stop;
    // Append keeps the first 255 characters: the rest of a long line is passed over
    // without being stored.
    line->Append(std::string_view(start, static_cast<std::size_t>(stop - start)));
    file->position = static_cast<std::size_t>(stop - file->buffer);
    if (stop == end) continue;
    if (*stop == kEndOfText) {
      EndText(file);
      return true;
    }
    ++file->position;  // the CR or the lone LF
    if (*stop == '\n') return true;
    // The LF that follows a CR belongs to its line end; it may be the first byte of the next
    // buffer.
    if (FillBuffer(file) && file->buffer[file->position] == '\n') ++file->position;
    return true;
  }
}

void CloseTextFile(TextFile* file) {
  CloseFile(file->fd);
  file->fd = -1;
  file->at_end = true;
  file->status = Status();
  file->position = 0;
  file->filled = 0;
}

}  // namespace klov
