#include "bulletin/listing_pool.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/bulletin_file.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"
#include "support/fake_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::FakeFiles;
using testing_support::FileCall;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// A history of varied records: every kind of entry, counters up to their extremes (so that
// the totals pass 10^8 and 10^16 and go negative), texts of every length.
std::string HistoryBytes(int64_t count) {
  std::mt19937 random(20261224);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kHistoryRecordSize);
  for (int64_t i = 0; i < count; ++i) {
    HistoryRecord r;
    r.Year = static_cast<uint16_t>(1990 + random() % 40);
    r.Month = static_cast<uint16_t>(random() % 13);
    r.Day = static_cast<uint16_t>(random() % 32);
    r.Hour = static_cast<uint16_t>(random() % 24);
    r.Net = static_cast<uint16_t>(random());
    r.Node = static_cast<uint16_t>(random() % 1000);
    r.FieldA.Assign(std::string(random() % 31, static_cast<char>('a' + i % 26)));
    r.FieldC.Assign(std::string(random() % 38, 'c'));
    const int32_t kCounters[] = {0, -1, 1, 999, 123456789, INT32_MAX, INT32_MIN};
    r.CounterR = random() % 4 == 0 ? kCounters[random() % 7] : static_cast<int32_t>(random());
    r.CounterE = random() % 3 == 0 ? kCounters[random() % 7] : static_cast<int32_t>(random() % 9);
    EncodeHistoryRecord(r, bytes.data() + static_cast<std::size_t>(i) * kHistoryRecordSize);
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string WriteHistory(const TempDir& dir, int64_t count) {
  return dir.Write("H.HIS", HistoryBytes(count));
}

// What the one-by-one listing writes for the records first to end - 1.
std::string ListOneByOne(const EntryTexts& texts, int64_t first, int64_t end) {
  std::string lines;
  SeekRecord(first);
  for (int64_t index = first; index < end; ++index) {
    Listing.RecordNumber = RecordPosition();
    ReadRecord();
    const HistoryRecord& r = CurrentRecord;
    Listing.TotalR += r.CounterR;
    Listing.TotalE += r.CounterE;
    const Text* text = r.CounterR > 0 ? (r.CounterE > 0 ? texts.both : texts.r)
                                      : (r.CounterE > 0 ? texts.e : texts.idle);
    if (text != nullptr && !text->Empty()) {
      lines += std::string(ExpandLine(*text).View());
      lines += "\r\n";
    }
  }
  return lines;
}

struct ListingState {
  HistoryRecord record;
  ListingValues listing;
  FieldFormatState format;
};

void StartListing(int64_t total_r, const FieldFormatState& format, int64_t bar_largest = 0) {
  CurrentRecord = HistoryRecord();
  Listing = ListingValues();
  for (int64_t& largest : Listing.BarLargest) largest = bar_largest;
  Listing.TotalR = total_r;
  Listing.FirstDate = "06/07/1996";
  Listing.FirstTime = "09:05:00";
  FieldFormat = format;
}

ListingState State() { return ListingState{CurrentRecord, Listing, FieldFormat}; }

void ExpectSameState(const ListingState& a, const ListingState& b) {
  EXPECT_EQ(a.record.CounterR, b.record.CounterR);
  EXPECT_EQ(a.record.FieldA.View(), b.record.FieldA.View());
  EXPECT_EQ(a.listing.TotalR, b.listing.TotalR);
  EXPECT_EQ(a.listing.TotalE, b.listing.TotalE);
  EXPECT_EQ(a.listing.RecordNumber, b.listing.RecordNumber);
  EXPECT_EQ(a.format.FieldWidth, b.format.FieldWidth);
  EXPECT_EQ(a.format.FieldAlign, b.format.FieldAlign);
  EXPECT_EQ(a.format.FieldDots, b.format.FieldDots);
}

// The thread count the tests set goes back to the processor count after each test.
class ListingPoolTest : public ::testing::Test {
 protected:
  void TearDown() override { SetListingThreadsForTesting(0); }
};

// The pool's bulletin is byte for byte the one-by-one listing's, and it leaves the record,
// the listing values and FieldFormat as that does: for every kind of definition, with and
// without idle entries, from the first record and from the middle of a block, on each
// number of threads it starts. One thread is no pool: it lists nothing.
TEST_F(ListingPoolTest, WritesWhatTheOneByOneListingWrites) {
  TempDir dir;
  constexpr int64_t kRecords = 3 * kHistoryReadAhead + 77;
  const std::string history = WriteHistory(dir, kRecords);
  const Text kFull(
      "`0B@JL07@HV @JR24^@HA @JR30@HC @JL02@HM/@JL02@HD/@JL04@HY @JL05@HN "
      "in @JL11@HR out @JL11@HE @JL20@HK @JR20^@HJ");
  const Text kPlain("@HV @HA @HR @HK @HJ");
  const Text kNoCodes("an entry without codes");
  const Text kEmpty("");
  const Text kBars("@JL05@HU @CBR @JL10^@CBE @JR20@CBB3 @CBL1 @CBU @JL03@CBT4|");
  const struct {
    EntryTexts texts;
    int64_t first;
    int64_t total_r;
    FieldFormatState format;
    int64_t bar_largest = 0;
  } kCases[] = {
      {{&kFull, &kPlain, &kFull, nullptr}, 1, 0, {0, 'R', false}},
      {{&kPlain, &kFull, &kNoCodes, &kFull}, 1, 0, {0, 'l', true}},
      {{&kNoCodes, &kEmpty, &kPlain, &kNoCodes},
       1000,
       INT64_MAX - 100000000000000,
       {0, 'R', false}},
      {{&kEmpty, &kEmpty, &kEmpty, &kEmpty}, 1, 0, {0, 'L', false}},
      // Bars against a largest value that some records pass.
      {{&kBars, &kBars, &kPlain, &kBars}, 1, 0, {0, 'R', false}, 1000000000},
  };
  for (const auto& c : kCases) {
    (void)OpenHistoryFile(history);
    StartListing(c.total_r, c.format, c.bar_largest);
    const std::string expected = ListOneByOne(c.texts, c.first, kRecords);
    const ListingState one_by_one = State();
    CloseHistoryFile();
    for (int threads : {1, 2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << "from " << c.first << ", " << threads << " threads");
      SetListingThreadsForTesting(threads);
      (void)OpenHistoryFile(history);
      StartListing(c.total_r, c.format, c.bar_largest);
      SeekRecord(c.first);
      const std::string bulletin = dir.PathOf("OUT.MSG");
      auto file = std::make_unique<BulletinFile>();
      ASSERT_TRUE(CreateBulletinFile(file.get(), bulletin).ok());
      const int64_t listed = ListOnPool(file.get(), c.texts, c.first, kRecords);
      ASSERT_TRUE(CloseBulletinFile(file.get()).ok());
      CloseHistoryFile();
      if (threads == 1) {
        EXPECT_EQ(listed, c.first);
        EXPECT_EQ(ReadWholeFile(bulletin), "");
        continue;
      }
      ASSERT_EQ(listed, kRecords);
      EXPECT_EQ(ReadWholeFile(bulletin), expected);
      ExpectSameState(State(), one_by_one);
    }
  }
}

// The history is cut while the pool reads its next block, after part of the block has come
// in: the pool lists the records it read whole before, and the record it leaves current is
// the last of those, not one that the cut read brought into the history's buffer.
TEST_F(ListingPoolTest, HistoryCutDuringARoundLeavesTheLastRecordListed) {
  SetListingThreadsForTesting(2);
  FakeFiles files;
  const std::string kHistory = "/bbs/H.HIS";
  const std::string kBulletin = "/bbs/OUT.MSG";
  constexpr int64_t kRecords = kPoolListingRecords + 1000;
  // The first round is the first block read from record 1, of kFirstBlock records.
  constexpr int64_t kFirstBlock = 64;
  files.Put(kHistory, HistoryBytes(kRecords));
  const Text kPlain("@HV @HA @HR @HE @HK @HJ");
  const EntryTexts texts{&kPlain, &kPlain, &kPlain, &kPlain};

  (void)OpenHistoryFile(kHistory);
  StartListing(0, FieldFormatState());
  const std::string expected = ListOneByOne(texts, 1, 1 + kFirstBlock);
  const ListingState one_by_one = State();
  CloseHistoryFile();

  // Each read brings in one first block's worth: the second block's first read fills the
  // buffer past the last record listed, and its second read is held while the file is cut
  // behind the records listed, so that the read ends with no whole record.
  files.SetShortReads(static_cast<std::size_t>(kFirstBlock) * kHistoryRecordSize);
  files.HoldNext(FileCall::kRead, 2);
  (void)OpenHistoryFile(kHistory);
  StartListing(0, FieldFormatState());
  SeekRecord(1);
  auto file = std::make_unique<BulletinFile>();
  ASSERT_TRUE(CreateBulletinFile(file.get(), kBulletin).ok());
  int64_t listed = 0;
  std::thread run([&] { listed = ListOnPool(file.get(), texts, 1, kRecords); });
  files.WaitUntilHeld();
  files.Truncate(kHistory, static_cast<std::size_t>(1 + kFirstBlock) * kHistoryRecordSize);
  files.Release();
  run.join();
  ASSERT_TRUE(CloseBulletinFile(file.get()).ok());
  CloseHistoryFile();
  EXPECT_EQ(listed, 1 + kFirstBlock);
  EXPECT_EQ(files.Contents(kBulletin), expected);
  ExpectSameState(State(), one_by_one);
}

// The history's texts drawn from every dialect's introducers and control bytes: the pool's
// threads write them harmless in the run's dialect, as the one-by-one listing does.
TEST_F(ListingPoolTest, WritesTheHistorysTextsHarmlessAsTheOneByOneListing) {
  SetListingThreadsForTesting(3);
  TempDir dir;
  constexpr int64_t kRecords = kPoolListingRecords + 500;
  const std::string alphabet = std::string("`~|@\x01\x03\x1b\x07", 8) + "0CFSPALX:5 ";
  std::mt19937 random(20270104);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(kRecords) * kHistoryRecordSize);
  for (int64_t i = 0; i < kRecords; ++i) {
    HistoryRecord r;
    r.CounterR = static_cast<int32_t>(random() % 3);
    std::string a, c;
    for (std::size_t k = random() % 31; k > 0; --k) a += alphabet[random() % alphabet.size()];
    for (std::size_t k = random() % 38; k > 0; --k) c += alphabet[random() % alphabet.size()];
    r.FieldA.Assign(a);
    r.FieldC.Assign(c);
    EncodeHistoryRecord(r, bytes.data() + static_cast<std::size_t>(i) * kHistoryRecordSize);
  }
  const std::string history =
      dir.Write("H.HIS", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const Text kLine("@HA|@JR04@HCPA @JR04@HASP @JR04@HCCLS@ @HC");
  const EntryTexts texts{&kLine, &kLine, &kLine, &kLine};
  for (const CodeDialect codes : {CodeDialect::kTelegard, CodeDialect::kPcboard,
                                  CodeDialect::kWildcat, CodeDialect::kMystic}) {
    SCOPED_TRACE(DialectName(codes));
    RunSettings.Codes = codes;
    (void)OpenHistoryFile(history);
    StartListing(0, FieldFormatState());
    const std::string expected = ListOneByOne(texts, 1, kRecords);
    CloseHistoryFile();
    (void)OpenHistoryFile(history);
    StartListing(0, FieldFormatState());
    SeekRecord(1);
    const std::string bulletin = dir.PathOf("OUT.MSG");
    auto file = std::make_unique<BulletinFile>();
    ASSERT_TRUE(CreateBulletinFile(file.get(), bulletin).ok());
    EXPECT_EQ(ListOnPool(file.get(), texts, 1, kRecords), kRecords);
    ASSERT_TRUE(CloseBulletinFile(file.get()).ok());
    CloseHistoryFile();
    EXPECT_EQ(ReadWholeFile(bulletin), expected);
  }
  RunSettings.Codes = CodeDialect::kTelegard;
}

// What the pool cannot serve it leaves to the one-by-one listing, untouched.
TEST_F(ListingPoolTest, LeavesWhatItCannotServe) {
  SetListingThreadsForTesting(2);  // the pool could start
  TempDir dir;
  constexpr int64_t kRecords = kPoolListingRecords + 10;
  const std::string history = WriteHistory(dir, kRecords);
  const Text kPlain("@HV @HA");
  const Text kPending("@HV @JR06");  // a directive left for the next line
  const Text kTooLong("@JL99@HA@JL99@HC@JL99@HR");
  const struct {
    EntryTexts texts;
    int64_t first;
    uint8_t width;
  } kCases[] = {
      {{&kPlain, &kPlain, &kPending, nullptr}, 1, 0},
      {{&kPlain, &kPlain, &kPlain, &kTooLong}, 1, 0},
      {{&kPlain, &kPlain, &kPlain, nullptr}, 1, 6},   // a directive pending from before
      {{&kPlain, &kPlain, &kPlain, nullptr}, 11, 0},  // too few records
  };
  for (const auto& c : kCases) {
    (void)OpenHistoryFile(history);
    StartListing(0, FieldFormatState{c.width, 'R', false});
    SeekRecord(c.first);
    const std::string bulletin = dir.PathOf("OUT.MSG");
    auto file = std::make_unique<BulletinFile>();
    ASSERT_TRUE(CreateBulletinFile(file.get(), bulletin).ok());
    EXPECT_EQ(ListOnPool(file.get(), c.texts, c.first, kRecords), c.first);
    EXPECT_EQ(RecordPosition(), c.first);
    EXPECT_EQ(Listing.RecordNumber, 0);
    EXPECT_EQ(FieldFormat.FieldWidth, c.width);
    ASSERT_TRUE(CloseBulletinFile(file.get()).ok());
    CloseHistoryFile();
    EXPECT_EQ(ReadWholeFile(bulletin), "");
  }
  FieldFormat = FieldFormatState();
}

}  // namespace
}  // namespace klov
