// The sources of klov-hist import that are packed or streamed: each packing found by its
// magic bytes and unpacked whole, damaged or cut, from a file or a pipe.
#include "import/stream.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/history.h"
#include "hist/hist.h"
#include "hist/import.h"
#include "support/fake_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::FakeFiles;

// Two sessions' worth of binkd log, long enough that the packed forms span several pieces.
std::string Log() {
  std::string log =
      "+ 01 Jan 10:00:00 [1] incoming session with a\n"
      "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n";
  for (int i = 0; i < 2000; ++i) log += "  01 Jan 10:00:06 [2] line " + std::to_string(i) + "\n";
  log +=
      "+ 01 Jan 11:00:00 [3] incoming session with b\n"
      "+ 01 Jan 11:00:05 [3] done (from 1:1/2, OK, S/R: 1/1 (5/6 bytes))\n";
  return log;
}

std::string Packed(Packing packing, const std::string& text) {
  std::string out(text.size() + 1024, '\0');
  switch (packing) {
    case Packing::kGzip: {
      z_stream z = {};
      EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      z.avail_in = static_cast<uInt>(text.size());
      z.next_out = reinterpret_cast<Bytef*>(&out[0]);
      z.avail_out = static_cast<uInt>(out.size());
      EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      out.resize(z.total_out);
      deflateEnd(&z);
      break;
    }
    case Packing::kBzip2: {
      unsigned size = static_cast<unsigned>(out.size());
      EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(text.data()),
                                         static_cast<unsigned>(text.size()), 9, 0, 0),
                BZ_OK);
      out.resize(size);
      break;
    }
    case Packing::kXz: {
      std::size_t size = 0;
      EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                        reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                        reinterpret_cast<uint8_t*>(&out[0]), &size, out.size()),
                LZMA_OK);
      out.resize(size);
      break;
    }
    case Packing::kZstd:
      out.resize(ZSTD_compress(&out[0], out.size(), text.data(), text.size(), 3));
      EXPECT_FALSE(ZSTD_isError(out.size()));
      break;
    case Packing::kNone:
      return text;
  }
  return out;
}

TEST(ImportStreamTest, MagicBytes) {
  const struct {
    std::string head;
    Packing packing;
  } cases[] = {
      {"\x1F\x8B\x08", Packing::kGzip},
      {"BZh9", Packing::kBzip2},
      {"BZh1", Packing::kBzip2},
      {"BZh0", Packing::kNone},
      {"BZh", Packing::kNone},
      {std::string("\xFD"
                   "7zXZ\0",
                   6),
       Packing::kXz},
      {"\xFD"
       "7zXZ",
       Packing::kNone},
      {"\x28\xB5\x2F\xFD", Packing::kZstd},
      {"\x1F", Packing::kNone},
      {"+ 01 Jan", Packing::kNone},
      {"", Packing::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(PackingOf(c.head), c.packing);
  }
}

// Each packing, as a file and through a pipe: whole, it gives the log's sessions whatever the
// name; damaged (every byte after the magic ones spoilt) it is bad input; cut (its second half
// gone) a read error that says so, not a file that shrank. OUT stays as it was.
TEST(ImportStreamTest, PackedSourcesWholeDamagedAndCut) {
  const std::string log = Log();
  const struct {
    Packing packing;
    std::size_t magic;  // the length of its magic bytes
  } packings[] = {
      {Packing::kGzip, 2}, {Packing::kBzip2, 4}, {Packing::kXz, 6}, {Packing::kZstd, 4}};
  for (const auto& p : packings) {
    const std::string name = PackingName(p.packing);
    const std::string whole = Packed(p.packing, log);
    ASSERT_EQ(PackingOf(whole), p.packing);
    std::string damaged = whole;
    for (std::size_t i = p.magic; i < damaged.size(); ++i) damaged[i] = '\xFF';
    // Twice over, so that the whole first member (or frame) may stand and the second be cut.
    const std::string twice = whole + whole;
    // Zero bytes after the last member: gzip's tape padding, and xz's own stream padding (a
    // multiple of four), are read past as their tools read them; for the others they are
    // bytes that start no member.
    const bool pads = p.packing == Packing::kGzip || p.packing == Packing::kXz;
    const std::string padded = whole + std::string(512, '\0');
    const struct {
      const char* what;
      std::string bytes;
      int code;
      std::string message;  // empty: the sessions are imported
      std::size_t entries;
    } cases[] = {
        {"whole", whole, kHistOk, "", 2},
        {"two members", twice, kHistOk, "", 4},
        {"damaged", damaged, kHistBadInput, "SOURCE: the " + name + " data is damaged", 0},
        {"garbage after the last member", whole + "garbage!", kHistBadInput,
         "SOURCE: the " + name + " data is damaged", 0},
        {"a byte of garbage after the last member", whole + "g", kHistBadInput,
         "SOURCE: the " + name + " data is damaged", 0},
        {"zero padding after the last member", padded, pads ? kHistOk : kHistBadInput,
         pads ? "" : "SOURCE: the " + name + " data is damaged", 2},
        {"zero padding, then garbage", padded + "garbage!", kHistBadInput,
         "SOURCE: the " + name + " data is damaged", 0},
        {"cut", whole.substr(0, whole.size() / 2), kHistFileError,
         "cannot read SOURCE: the " + name + " data is cut short", 0},
        {"cut in its header", whole.substr(0, p.magic + 1), kHistFileError,
         "cannot read SOURCE: the " + name + " data is cut short", 0},
        {"cut in the second member", twice.substr(0, whole.size() + whole.size() / 2),
         kHistFileError, "cannot read SOURCE: the " + name + " data is cut short", 0},
    };
    for (const auto& c : cases) {
      for (bool pipe : {false, true}) {
        SCOPED_TRACE(name + " " + c.what + (pipe ? " through a pipe" : ""));
        FakeFiles files;
        if (pipe) {
          files.PutSpecial("SOURCE", c.bytes);
        } else {
          files.Put("SOURCE", c.bytes);
        }
        files.Put("OUT.HIS", "old");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int code = RunImport({"--year", "2027", "SOURCE", "OUT.HIS"}, out, err);
        EXPECT_EQ(code, c.code);
        const std::string said = testing_support::ReadWholeStream(err);
        std::fclose(out);
        std::fclose(err);
        if (c.message.empty()) {
          EXPECT_EQ(said, "");
          EXPECT_EQ(files.Contents("OUT.HIS").size(), (c.entries + 1) * kHistoryRecordSize);
        } else {
          EXPECT_EQ(said, "klov-hist: " + c.message + "\n");
          EXPECT_EQ(files.Contents("OUT.HIS"), "old");
        }
      }
    }
  }
}

}  // namespace
}  // namespace klov
