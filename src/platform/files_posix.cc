// The POSIX file table: the reads (reads_posix.cc), the output writer (output_posix.cc) and
// the path walk that the writer uses (path_walk_posix.cc).
#include "platform/files.h"
#include "platform/posix_files_internal.h"

namespace klov {

namespace {

const FileSystem* g_files = &PosixFileSystem;

}  // namespace

const FileSystem PosixFileSystem = {
    PosixOpenForReading,
    PosixFileLength,
    PosixReadFile,
    PosixReadFileAt,
    PosixCloseFile,
    PosixProbeDirectory,
    PosixSameExistingFile,
    PosixCreateOutput,
    PosixWriteOutput,
    PosixStartWriteback,
    PosixFinishOutput,
    PosixAbandonOutput,
    PosixModifiedTime,
    PosixWriteOutputAt,
    PosixWriteOutputPieces,
    PosixOpenRegularForReading,
    PosixOpenInput,
    PosixLockOutput,
    PosixOpenOutputForReading,
    PosixForgetCached,
};

void InstallFileSystem(const FileSystem* files) {
  g_files = files != nullptr ? files : &PosixFileSystem;
}

const FileSystem& Files() { return *g_files; }

}  // namespace klov
