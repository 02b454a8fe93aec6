// The one registry of temporary files. Every temporary file that a program makes with a
// name is registered as soon as it exists (breaks wait from its naming to its registration)
// and removed however the program ends, but for SIGKILL: at exit, on a break (SIGINT,
// SIGTERM, SIGHUP) and on every error path. A file
// is forgotten once it has been renamed into place. Files without a name (O_TMPFILE) need
// no entry: they vanish with their descriptor.
#ifndef KLOV_PLATFORM_TEMP_FILES_H_
#define KLOV_PLATFORM_TEMP_FILES_H_

namespace klov {

// The most temporary files registered at once.
constexpr int kMostTempFiles = 8;

// Registers the file `name` in the folder open as dir_fd (the registry keeps a descriptor of
// the folder of its own, so the file is removed from the folder it was made in, whatever
// happens to the path). Returns the entry, or -1 when the registry cannot take it: the
// caller then removes the file itself and fails.
int RegisterTempFile(int dir_fd, const char* name);
// The file has been renamed into place (or removed): it is no longer the registry's.
void ForgetTempFile(int entry);
// Removes the file and forgets it.
void RemoveTempFile(int entry);
// Removes every registered file. Safe in a signal handler.
void RemoveAllTempFiles();

// For the companion tools, which have no break flag of their own to look at: SIGINT,
// SIGTERM and SIGHUP remove the registered files, restore what `on_break` restores (may be
// nullptr; it must be safe in a signal handler) and end the process with exit code 255;
// SIGPIPE and SIGXFSZ are ignored, so that a write that fails says so. A break during a
// hold is acted on when the hold ends, and one after the output was committed is dropped:
// the run then ends as it would have without it (platform/process.h).
void InstallExitOnBreak(void (*on_break)());

// For the companion tools too: an allocation that fails writes the message (a whole line)
// to standard error, removes the registered files and ends the process with the code. It
// needs no memory of its own, where a thrown std::bad_alloc may (a tight ulimit -v can
// leave the runtime without room to throw it).
void InstallExitOnOutOfMemory(const char* message, int code);

}  // namespace klov

#endif  // KLOV_PLATFORM_TEMP_FILES_H_
