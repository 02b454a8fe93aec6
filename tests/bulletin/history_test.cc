#include "bulletin/history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/fake_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using Bytes = std::vector<unsigned char>;

// Builds records byte by byte, independently of the encoder under test.
struct RawRecord {
  Bytes bytes = Bytes(kHistoryRecordSize, 0);

  RawRecord& U16(std::size_t at, uint16_t v) {
    bytes[at] = static_cast<unsigned char>(v & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8);
    return *this;
  }
  RawRecord& Raw(std::size_t at, Bytes raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) bytes[at + i] = raw[i];
    return *this;
  }
  // A text field: length byte, then the characters.
  RawRecord& TextField(std::size_t at, unsigned char length, std::string_view chars) {
    bytes[at] = length;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      bytes[at + 1 + i] = static_cast<unsigned char>(chars[i]);
    }
    return *this;
  }
};

// A record whose fields all differ, so a field read from the wrong offset shows.
RawRecord DistinctRecord() {
  RawRecord r;
  r.U16(0, 1993).U16(2, 11).U16(4, 27).U16(6, 23).U16(8, 59).U16(10, 58);
  r.U16(12, 2).U16(14, 280).U16(16, 5006).U16(18, 7);
  r.TextField(20, 9, "Some Node").TextField(51, 10, "Amsterdam,");
  r.bytes[89] = 0x42;
  r.U16(90, 0x1234);
  r.Raw(92, {0x10, 0x20, 0x30, 0x40});  // 0x40302010
  r.Raw(96, {0x01, 0x02, 0x03, 0x04});  // 0x04030201
  r.U16(100, 0xBEEF);
  return r;
}

HistoryRecord Decode(const RawRecord& r) { return DecodeHistoryRecord(r.bytes.data()); }

Bytes Encode(const HistoryRecord& record) {
  Bytes bytes(kHistoryRecordSize, 0xAA);  // stale bytes the encoder must clear
  EncodeHistoryRecord(record, bytes.data());
  return bytes;
}

TEST(HistoryRecordTest, DecodesEveryFieldFromItsOffset) {
  HistoryRecord r = Decode(DistinctRecord());
  EXPECT_EQ(r.Year, 1993);
  EXPECT_EQ(r.Month, 11);
  EXPECT_EQ(r.Day, 27);
  EXPECT_EQ(r.Hour, 23);
  EXPECT_EQ(r.Minute, 59);
  EXPECT_EQ(r.Second, 58);
  EXPECT_EQ(r.Zone, 2);
  EXPECT_EQ(r.Net, 280);
  EXPECT_EQ(r.Node, 5006);
  EXPECT_EQ(r.Point, 7);
  EXPECT_EQ(r.FieldA, "Some Node");
  EXPECT_EQ(r.FieldC, "Amsterdam,");
  EXPECT_EQ(r.FieldT, 0x42);
  EXPECT_EQ(r.FieldL, 0x1234);
  EXPECT_EQ(r.CounterR, 0x40302010);
  EXPECT_EQ(r.CounterE, 0x04030201);
  EXPECT_EQ(r.FieldU, 0xBEEF);
}

TEST(HistoryRecordTest, UnsignedFieldsKeepTheirHighValues) {
  RawRecord raw;
  for (std::size_t at : {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 90, 100}) raw.U16(at, 0xFFFF);
  raw.bytes[89] = 0xFF;
  HistoryRecord r = Decode(raw);
  for (uint16_t v : {r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node,
                     r.Point, r.FieldL, r.FieldU}) {
    EXPECT_EQ(v, 65535);
  }
  EXPECT_EQ(r.FieldT, 255);
}

TEST(HistoryRecordTest, CountersAreSignedLittleEndian) {
  struct Case {
    Bytes stored;
    int32_t value;
  };
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},        {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
      {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX}, {{0x00, 0x01, 0x00, 0x00}, 256},
      {{0x01, 0x00, 0x00, 0x00}, 1},         {{0xFE, 0xFF, 0xFF, 0xFF}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RawRecord raw;
    raw.Raw(92, c.stored).Raw(96, c.stored);
    HistoryRecord r = Decode(raw);
    EXPECT_EQ(r.CounterR, c.value);
    EXPECT_EQ(r.CounterE, c.value);
    EXPECT_EQ(Encode(r), raw.bytes);
  }
}

TEST(HistoryRecordTest, TextLengthBytesAreClampedToTheirRoom) {
  const std::string a_room(30, 'a');
  const std::string c_room(37, 'c');
  struct Case {
    unsigned char length;
    std::size_t a_length;  // characters of FieldA that come back
    std::size_t c_length;
  };
  const Case cases[] = {
      {0, 0, 0}, {3, 3, 3}, {30, 30, 30}, {31, 30, 31}, {37, 30, 37}, {40, 30, 37}, {255, 30, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.length));
    RawRecord raw;
    // The bytes right after each field are marked so that reading past the room shows.
    raw.TextField(20, c.length, a_room).TextField(51, c.length, c_room);
    raw.bytes[89] = 'X';
    HistoryRecord r = Decode(raw);
    EXPECT_EQ(r.FieldA, a_room.substr(0, c.a_length));
    EXPECT_EQ(r.FieldC, c_room.substr(0, c.c_length));
  }
}

TEST(HistoryRecordTest, BytesBehindTheTextAreIgnored) {
  RawRecord raw;
  raw.TextField(20, 2, "OKgarbage").TextField(51, 0, "junk");
  HistoryRecord r = Decode(raw);
  EXPECT_EQ(r.FieldA, "OK");
  EXPECT_EQ(r.FieldC, "");
}

TEST(HistoryRecordTest, EncodeWritesLengthTextAndZerosBehind) {
  HistoryRecord r = Decode(DistinctRecord());
  Bytes bytes = Encode(r);
  EXPECT_EQ(bytes, DistinctRecord().bytes);
  EXPECT_EQ(bytes[20], 9);
  for (std::size_t i = 21 + 9; i < 51; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (std::size_t i = 52 + 10; i < 89; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // Full rooms and every byte value inside a text survive the round trip.
  HistoryRecord full;
  std::string a, c;
  for (int i = 0; i < 30; ++i) a += static_cast<char>(i * 9);
  for (int i = 0; i < 37; ++i) c += static_cast<char>(255 - i * 7);
  full.FieldA.Assign(a);
  full.FieldC.Assign(c);
  full.CounterR = INT32_MIN;
  full.CounterE = -1;
  full.FieldU = 0xFFFF;
  HistoryRecord back = DecodeHistoryRecord(Encode(full).data());
  EXPECT_EQ(back.FieldA, a);
  EXPECT_EQ(back.FieldC, c);
  EXPECT_EQ(back.CounterR, INT32_MIN);
  EXPECT_EQ(back.CounterE, -1);
  EXPECT_EQ(back.FieldU, 0xFFFF);
  EXPECT_EQ(Encode(back), Encode(full));
}

// Record i of a numbered file carries i in its counter and its FieldL.
RawRecord Numbered(int64_t i) {
  RawRecord r;
  uint32_t u = static_cast<uint32_t>(i);
  r.Raw(92, {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
             static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)});
  r.U16(90, static_cast<uint16_t>(i));
  return r;
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseHistoryFile(); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    return dir_.Write(name,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::string WriteNumbered(const std::string& name, int64_t count) {
    Bytes bytes;
    for (int64_t i = 0; i < count; ++i) {
      Bytes one = Numbered(i).bytes;
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return Write(name, bytes);
  }

  testing_support::TempDir dir_;
};

TEST_F(HistoryFileTest, CountsOnlyWholeRecords) {
  const struct {
    std::size_t length;
    int64_t count;
  } cases[] = {{0, 0}, {1, 0}, {101, 0}, {102, 1}, {203, 1}, {204, 2}, {1021, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    (void)OpenHistoryFile(Write("h" + std::to_string(c.length), Bytes(c.length, 0x55)));
    EXPECT_EQ(RecordCount(), c.count);
    EXPECT_EQ(RecordPosition(), 0);
    CloseHistoryFile();
  }
}

TEST_F(HistoryFileTest, FailedOpenHasNoRecords) {
  (void)OpenHistoryFile(dir_.PathOf("missing.his"));
  EXPECT_EQ(RecordCount(), 0);
  (void)OpenHistoryFile(dir_.Path());  // a directory
  EXPECT_EQ(RecordCount(), 0);
}

TEST_F(HistoryFileTest, TrailingPartialRecordIsNeverRead) {
  Bytes bytes = Numbered(0).bytes;
  bytes.resize(203, 0x77);
  (void)OpenHistoryFile(Write("partial.his", bytes));
  ASSERT_EQ(RecordCount(), 1);
  ReadRecord();
  EXPECT_EQ(CurrentRecord.CounterR, 0);
  EXPECT_EQ(CurrentRecord.FieldA, "");
  CurrentRecord.CounterR = 99;
  ReadRecord();  // past RecordCount: nothing to decode, the buffer keeps what it held
  EXPECT_EQ(CurrentRecord.CounterR, 99);
  EXPECT_EQ(RecordPosition(), 2);
}

TEST_F(HistoryFileTest, PositionFollowsReadsAndSeeks) {
  (void)OpenHistoryFile(WriteNumbered("ten.his", 10));
  ASSERT_EQ(RecordCount(), 10);
  EXPECT_EQ(RecordPosition(), 0);
  ReadRecord();
  ReadRecord();
  ReadRecord();
  EXPECT_EQ(RecordPosition(), 3);
  EXPECT_EQ(CurrentRecord.CounterR, 2);
  SeekRecord(7);
  EXPECT_EQ(RecordPosition(), 7);
  ReadRecord();
  EXPECT_EQ(RecordPosition(), 8);
  EXPECT_EQ(CurrentRecord.CounterR, 7);
  SeekRecord(1);
  ReadRecord();
  EXPECT_EQ(CurrentRecord.CounterR, 1);
  SeekRecord(10);
  EXPECT_EQ(RecordPosition(), 10);
}

// Enough records for reads and seeks to cross the read-ahead blocks in both directions,
// with blocks read ahead in the background while others are read.
TEST_F(HistoryFileTest, ReadsEveryRecordAcrossBlocks) {
  constexpr int64_t k = kHistoryReadAhead;
  const int64_t count = 4 * k + 500;
  (void)OpenHistoryFile(WriteNumbered("long.his", count));
  ASSERT_EQ(RecordCount(), count);
  auto read_in_order = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      ReadRecord();
      ASSERT_EQ(CurrentRecord.CounterR, i);
      ASSERT_EQ(CurrentRecord.FieldL, static_cast<uint16_t>(i));
    }
  };
  read_in_order(0, count);
  EXPECT_EQ(RecordPosition(), count);
  for (int64_t index : {int64_t{5}, k - 1, k, k + 1, 2 * k - 1, 2 * k, count - 1, int64_t{0},
                        k + 300, k + 299, 3 * k, 4 * k}) {
    SCOPED_TRACE(index);
    SeekRecord(index);
    ReadRecord();
    EXPECT_EQ(CurrentRecord.CounterR, index);
    ReadRecord();
    if (index + 1 < count) {
      EXPECT_EQ(CurrentRecord.CounterR, index + 1);
    }
    EXPECT_EQ(RecordPosition(), index + 2);
  }
  // A seek while a block is being read ahead, then in order again from there.
  SeekRecord(7);
  read_in_order(7, 3 * k + 20);
  SeekRecord(k + 3);
  read_in_order(k + 3, count);
  CloseHistoryFile();
}

// The mailer packs the history while it is listed: reading ends at the first record that
// is no longer there whole, with CurrentRecord kept, whether the record's block is read in
// the foreground or was being read ahead in the background.
TEST_F(HistoryFileTest, ShrunkFileEndsAtTheFirstRecordNoLongerWhole) {
  constexpr int64_t k = kHistoryReadAhead;
  struct Case {
    int64_t read_before;  // records read before the file shrinks
    int64_t left;         // whole records left
  };
  for (const Case& c : {Case{0, 0}, Case{1, 3}, Case{10, 10}, Case{k + 70, 2 * k + 5},
                        Case{2 * k + 100, 2 * k + 100}}) {
    SCOPED_TRACE(c.left);
    // In the fake the cut is atomic with respect to a read-ahead that is under way: a real
    // file cut during a read may hand the reader zeros for the pages going away.
    testing_support::FakeFiles files;
    const std::string path = "/fd/shrinks.his";
    std::string bytes;
    for (int64_t i = 0; i < 4 * k; ++i) {
      const Bytes one = Numbered(i).bytes;
      bytes.append(one.begin(), one.end());
    }
    files.Put(path, bytes);
    (void)OpenHistoryFile(path);
    ASSERT_EQ(RecordCount(), 4 * k);
    for (int64_t i = 0; i < c.read_before; ++i) ASSERT_TRUE(ReadRecord());
    files.Truncate(path, static_cast<std::size_t>(c.left) * kHistoryRecordSize + 50);
    int64_t read = c.read_before;
    while (read < RecordCount() && ReadRecord()) {
      ASSERT_EQ(CurrentRecord.CounterR, read);
      ++read;
    }
    // Every record still there is read, each once and in order; past the new end, only
    // what was already read ahead before the file shrank.
    EXPECT_GE(read, std::max(c.read_before, c.left));
    EXPECT_LE(read, std::max(c.read_before, c.left) + 2 * k);
    EXPECT_LT(read, RecordCount());
    if (read > 0) {
      EXPECT_EQ(CurrentRecord.CounterR, read - 1);
    }
    EXPECT_FALSE(ReadRecord());
    CloseHistoryFile();
  }
}

// A file table whose one file is cut while a read is under way, as a kernel may do it: the
// read hands back its whole count with zeros for the part cut away, and the length then
// gives the new end.
struct CutDuringRead {
  static std::string bytes;
  static std::size_t cut_to;  // the length from the first read on
  static bool cut;

  static Status Open(std::string_view, int* handle) {
    *handle = 7;
    return Status();
  }
  static Status Length(int, int64_t* length) {
    *length = static_cast<int64_t>(cut ? cut_to : bytes.size());
    return Status();
  }
  static Status ReadAt(int, void* buffer, std::size_t count, int64_t offset, std::size_t* got) {
    const std::size_t at = static_cast<std::size_t>(offset);
    *got = 0;
    if (at >= bytes.size()) return Status();
    const std::size_t n = std::min(count, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    if (at + n > cut_to) {
      const std::size_t from = at > cut_to ? at : cut_to;
      std::memset(static_cast<char*>(buffer) + (from - at), 0, at + n - from);
    }
    cut = true;
    *got = n;
    return Status();
  }
  static void Close(int) {}
};
std::string CutDuringRead::bytes;
std::size_t CutDuringRead::cut_to = 0;
bool CutDuringRead::cut = false;

TEST(HistoryCutTest, RecordsCutAwayDuringAReadAreNotListed) {
  for (int64_t left : {0, 1, 5, 9}) {
    SCOPED_TRACE(left);
    CutDuringRead::bytes.clear();
    for (int64_t i = 0; i < 10; ++i) {
      const Bytes one = Numbered(i).bytes;
      CutDuringRead::bytes.append(one.begin(), one.end());
    }
    CutDuringRead::cut_to = static_cast<std::size_t>(left) * kHistoryRecordSize + 50;
    CutDuringRead::cut = false;
    FileSystem table = PosixFileSystem;
    table.open_for_reading = CutDuringRead::Open;
    table.open_regular_for_reading = CutDuringRead::Open;
    table.file_length = CutDuringRead::Length;
    table.read_at = CutDuringRead::ReadAt;
    table.close = CutDuringRead::Close;
    InstallFileSystem(&table);
    (void)OpenHistoryFile("/fd/cut.his");
    ASSERT_EQ(RecordCount(), 10);
    int64_t read = 0;
    while (read < RecordCount() && ReadRecord()) {
      ASSERT_EQ(CurrentRecord.CounterR, read);  // never a record of zeros
      ++read;
    }
    EXPECT_EQ(read, left);
    CloseHistoryFile();
    InstallFileSystem(nullptr);
  }
}

TEST_F(HistoryFileTest, ReopeningReadsTheNewFile) {
  RawRecord other = DistinctRecord();
  std::string first = WriteNumbered("first.his", 3);
  std::string second = Write("second.his", other.bytes);
  (void)OpenHistoryFile(first);
  ReadRecord();
  ReadRecord();
  CloseHistoryFile();
  (void)OpenHistoryFile(second);
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(RecordPosition(), 0);
  ReadRecord();
  EXPECT_EQ(CurrentRecord.FieldA, "Some Node");
  EXPECT_EQ(CurrentRecord.CounterR, 0x40302010);
}

}  // namespace
}  // namespace klov
