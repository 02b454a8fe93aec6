#include "platform/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Pieces of distinct bytes, some of them empty, more than one gathered call takes.
std::vector<std::string> Pieces() {
  std::vector<std::string> texts;
  for (int i = 0; i < kMostOutputPieces + 5; ++i) {
    texts.push_back(i % 4 == 1 ? std::string() : std::string(1000 + i, static_cast<char>('a' + i)));
  }
  return texts;
}

std::vector<OutputPiece> PiecesOf(const std::vector<std::string>& texts) {
  std::vector<OutputPiece> pieces;
  for (const std::string& text : texts) pieces.push_back(OutputPiece{text.data(), text.size()});
  return pieces;
}

// Only a regular file opens, told by the descriptor; a FIFO without a writer is refused at
// once instead of holding the open, and so is one reached through a link.
TEST(PosixOpenRegularTest, OpensOnlyRegularFilesWithoutWaiting) {
  TempDir dir;
  const std::string file = dir.Write("file", "bytes");
  const std::string fifo = dir.PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.PathOf("link");
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    StatusCode code;
  } cases[] = {
      {file, StatusCode::kOk},
      {fifo, StatusCode::kNotRegular},
      {link, StatusCode::kNotRegular},
      {"/dev/null", StatusCode::kNotRegular},
      {dir.Path(), StatusCode::kNotAllowed},  // EISDIR, as for any open for reading
      {dir.PathOf("missing"), StatusCode::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int handle = -1;
    const Status opened = PosixFileSystem.open_regular_for_reading(c.path, &handle);
    EXPECT_EQ(opened.code(), c.code) << opened.Reason();
    EXPECT_EQ(handle >= 0, opened.ok());
    if (!opened.ok()) continue;
    char bytes[8];
    std::size_t got = 0;
    ASSERT_TRUE(PosixFileSystem.read(handle, bytes, sizeof(bytes), &got).ok());
    EXPECT_EQ(std::string(bytes, got), "bytes");
    PosixFileSystem.close(handle);
  }
  EXPECT_EQ(Status::Of(StatusCode::kNotRegular, "open").Reason(), "not a regular file");
}

TEST(PosixOutputPiecesTest, WritesEveryPieceInOrder) {
  TempDir dir;
  const std::string path = dir.PathOf("OUT.MSG");
  const std::vector<std::string> texts = Pieces();
  const std::vector<OutputPiece> pieces = PiecesOf(texts);
  OutputFile out;
  ASSERT_TRUE(CreateOutput(path, &out).ok());
  ASSERT_TRUE(WriteOutputPieces(&out, pieces.data(), static_cast<int>(pieces.size())).ok());
  ASSERT_TRUE(WriteOutputPieces(&out, pieces.data(), 1).ok());
  std::string expected;
  for (const std::string& text : texts) expected += text;
  expected += texts[0];
  EXPECT_EQ(out.length, static_cast<int64_t>(expected.size()));
  ASSERT_TRUE(FinishOutput(&out).ok());
  EXPECT_EQ(ReadWholeFile(path), expected);
}

// A large output gets its room ahead of its writes, and what it did not use is given back
// when it is finished: the file holds its bytes and no blocks past them, whether it ends
// just after a reservation or far into one, written whole or in pieces.
TEST(PosixOutputTest, RoomTakenAheadIsGivenBack) {
  TempDir dir;
  for (const std::size_t blocks : {17, 40, 129}) {
    SCOPED_TRACE(blocks);
    const std::string path = dir.PathOf("BIG.HIS");
    OutputFile out;
    ASSERT_TRUE(CreateOutput(path, &out).ok());
    std::string expected;
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::string block(65536 + i, static_cast<char>('a' + i % 26));
      const OutputPiece piece{block.data(), block.size()};
      ASSERT_TRUE(i % 2 == 0 ? WriteOutput(&out, block.data(), block.size()).ok()
                             : WriteOutputPieces(&out, &piece, 1).ok());
      expected += block;
    }
    EXPECT_GT(out.allocated, out.length);  // room was taken ahead
    ASSERT_TRUE(FinishOutput(&out).ok());
    EXPECT_EQ(ReadWholeFile(path), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Blocks of 512 bytes, the last file system block partly used.
    EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512,
              static_cast<int64_t>(expected.size()) + 65536);
  }
}

// A file size limit in the middle of a piece: the host writes up to it and the next call
// fails, so the write fails and the target keeps what it held.
TEST(PosixOutputPiecesTest, ShortWriteGoesOnAndItsFailureFails) {
  TempDir dir;
  const std::string path = dir.Write("OUT.MSG", "previous");
  const std::vector<std::string> texts = Pieces();
  const std::vector<OutputPiece> pieces = PiecesOf(texts);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  OutputFile out;
  ASSERT_TRUE(CreateOutput(path, &out).ok());
  rlimit limit = saved;
  limit.rlim_cur = 2500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool written = WriteOutputPieces(&out, pieces.data(), static_cast<int>(pieces.size())).ok();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(out.length, 2500);
  AbandonOutput(&out);
  EXPECT_EQ(ReadWholeFile(path), "previous");
}

}  // namespace
}  // namespace klov
