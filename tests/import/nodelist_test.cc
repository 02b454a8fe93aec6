// Nodelists for klov-hist import and filter: the lines of the FTS-5000 form, a nodelist of a
// few hundred lines with every keyword, plain and in ZIP archives built here, and the texts
// they give the entries.
#include "import/nodelist.h"

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hist/hist_format.h"
#include "support/import_run.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::DescribeEntries;
using testing_support::RunHistCommand;

// The lines are parsed as one running nodelist, so the order of the cases is part of the test: an
// address depends on the Zone, Region and Host lines before it.
TEST(NodelistTest, LinesOfTheForm) {
  const struct {
    const char* line;
    Nodelists::Line kind;
    uint16_t address[3];
    const char* name;
    const char* location;
  } cases[] = {
      {"Zone,2,Europe,Berlin,Z2_Coord,-Unpublished-,300,CM",
       Nodelists::Line::kNode,
       {2, 2, 0},
       "Europe",
       "Berlin"},
      {"Region,24,Germany,Hamburg,R24,-Unpublished-,300,CM",
       Nodelists::Line::kNode,
       {2, 24, 0},
       "Germany",
       "Hamburg"},
      {"Host,240,Net_240,Koeln,Host,-Unpublished-,300,CM",
       Nodelists::Line::kNode,
       {2, 240, 0},
       "Net_240",
       "Koeln"},
      {",5853,The_Keep,Koeln,Joe,-Unpublished-,300,IBN",
       Nodelists::Line::kNode,
       {2, 240, 5853},
       "The_Keep",
       "Koeln"},
      {"Hub,100,Hub,Bonn,X,-Unpublished-,300",
       Nodelists::Line::kNode,
       {2, 240, 100},
       "Hub",
       "Bonn"},
      {"pvt,7,Private,,X,-Unpublished-,300,\r", Nodelists::Line::kNode, {2, 240, 7}, "Private", ""},
      {"HOLD,8,Held,Aachen,X,-Unpublished-,300",
       Nodelists::Line::kNode,
       {2, 240, 8},
       "Held",
       "Aachen"},
      {"Down,9,Down,Dueren,X,-Unpublished-,300",
       Nodelists::Line::kNode,
       {2, 240, 9},
       "Down",
       "Dueren"},
      {";S A comment", Nodelists::Line::kSkipped, {}, "", ""},
      {"", Nodelists::Line::kSkipped, {}, "", ""},
      {"\x1A", Nodelists::Line::kSkipped, {}, "", ""},
      {"Boss,2:240/1,X,Y,Z,-Unpublished-,300", Nodelists::Line::kMalformed, {}, "", ""},
      {",65536,X,Y,Z,-Unpublished-,300", Nodelists::Line::kMalformed, {}, "", ""},
      {",12a,X,Y,Z,-Unpublished-,300", Nodelists::Line::kMalformed, {}, "", ""},
      {",5,X,Y,Z,-Unpublished-", Nodelists::Line::kMalformed, {}, "", ""},  // six fields
      {"Zone,0,X,Y,Z,-Unpublished-,300", Nodelists::Line::kMalformed, {}, "", ""},
  };
  // The cursor carries the zone and net from line to line. "Zone,2" sets both to 2, "Region,24"
  // makes the net 24, "Host,240" makes it 240, and ",5853" then becomes 2:240/5853. The Hub line
  // gives a node of its own but leaves the net at 240, as the lines after it show.
  Nodelists::Cursor cursor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared for each line, so that an address left by the line before cannot pass for this
    // one's.
    uint16_t address[3] = {0, 0, 0};
    std::string_view name, location;
    // A wrong kind ends the test at once, since the cursor could then be off for the lines that
    // follow.
    ASSERT_EQ(Nodelists::ParseLine(c.line, &cursor, address, &name, &location), c.kind);
    // For skipped and malformed lines the test makes no demand on the address or the texts.
    if (c.kind != Nodelists::Line::kNode) continue;
    EXPECT_EQ(std::vector<uint16_t>(address, address + 3),
              std::vector<uint16_t>(c.address, c.address + 3));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(location, c.location);
  }
  // A node before any Zone line has no zone.
  Nodelists::Cursor fresh;
  // Left without values because both lines below are malformed and nothing reads it.
  uint16_t address[3];
  std::string_view name, location;
  EXPECT_EQ(Nodelists::ParseLine(",1,X,Y,Z,P,300", &fresh, address, &name, &location),
            Nodelists::Line::kMalformed);
  // A Host line needs a zone as much as a plain node does; it cannot start one.
  EXPECT_EQ(Nodelists::ParseLine("Host,1,X,Y,Z,P,300", &fresh, address, &name, &location),
            Nodelists::Line::kMalformed);
}

// A nodelist of some 300 lines: two zones, every keyword, CR LF ends, comments, ^Z at the
// end, and four malformed lines.
std::string MakeNodelist() {
  std::string list =
      ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345\r\n";
  list += ";S\r\n;S This list is made by the test.\r\n";
  // Well formed but for its keyword, and ahead of any Zone line: the first of the four malformed
  // lines.
  list += "Bogus,1,Before_a_zone,Nowhere,X,-Unpublished-,300\r\n";
  for (int zone : {1, 2}) {
    list += "Zone," + std::to_string(zone) + ",Zone_" + std::to_string(zone) +
            ",Earth,Coord,-Unpublished-,300,CM\r\n";
    for (int region = 10; region < 13; ++region) {
      // The region's number joins zone and region: zone 2, region 11 gives 211, so its own entry
      // is 2:211/0.
      list += "Region," + std::to_string(zone * 100 + region) + ",Region_" +
              std::to_string(region) + ",Somewhere,R,-Unpublished-,300,CM\r\n";
      for (int net = 0; net < 2; ++net) {
        // Net numbers are unique across the list: zone 1, region 10, net 0 gives 1100, and zone 2,
        // region 12, net 1 gives 2121, the last. The tests below look up both.
        const int number = zone * 1000 + region * 10 + net;
        list += "Host," + std::to_string(number) + ",Net_" + std::to_string(number) + ",Town_" +
                std::to_string(number) + ",Host,-Unpublished-,300,CM,IBN\r\n";
        for (int node = 1; node <= 22; ++node) {
          // The keyword follows from node % 6: node 7 is a Hub, 8 is Pvt, 22 is Down. Remainders 0
          // and 5 give an empty keyword, so the line starts with its comma.
          static const char* const kKeywords[] = {"", "Hub", "Pvt", "Hold", "Down", ""};
          list += std::string(kKeywords[node % 6]) + "," + std::to_string(node) + ",System_" +
                  std::to_string(number) + "_" + std::to_string(node) + ",Place_" +
                  std::to_string(node) + ",Sysop_Name,-Unpublished-,300,CM,IBN\r\n";
        }
      }
    }
  }
  // The other three malformed lines: a number that is not one, too few fields, and a keyword that
  // is not known.
  list += ",x,Bad_number,X,Y,-Unpublished-,300\r\n";
  list += "Host,99\r\n";
  list += "Point,1,A_point,X,Y,-Unpublished-,300\r\n";
  // The ^Z has no line end behind it and must count neither as a node nor as a malformed line.
  list += "\x1A";
  return list;
}

// A ZIP archive of the members given, each stored (method 0) or deflated (8), with a local
// header, a central directory and the end record; flags go into both headers.
struct Member {
  std::string name;
  std::string data;
  // Zip() packs the data for 8 alone; any other number is just written into the headers over plain
  // bytes, which is how a test gets a member of method 12.
  unsigned method = 8;
  // Bit 0 marks a member as encrypted in the ZIP format. The data itself is not changed by it.
  unsigned flags = 0;
};

// Appends the low bytes of v, lowest first, the order of all numbers in a ZIP archive: 20 in two
// bytes becomes 14 00.
void Le(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Deflated(const std::string& data) {
  z_stream z = {};
  // Negative window bits ask zlib for a raw deflate stream with a 32 KB window and no zlib header
  // or checksum, the form a ZIP member holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings made by deflateInit2, so it is asked for after that call.
  // With a buffer of this size, one deflate call with Z_FINISH is enough.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from the worst case down to the bytes really written; the rest would otherwise
  // end up in the archive as data.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Builds the archive in one pass: each member's header and data go to zip while its directory
// entry gathers in a second string, which is appended when all the members are in place.
std::string Zip(const std::vector<Member>& members) {
  std::string zip, directory;
  for (const Member& m : members) {
    const std::string packed = m.method == 8 ? Deflated(m.data) : m.data;
    // The checksum is that of the unpacked data, whatever the method.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    // Taken before the member is appended, so it is the position of its local header, which the
    // directory entry has to give.
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    std::string common;
    // These 26 bytes are the same in both headers: version needed, flags, method, a zero time and
    // date, checksum, packed and unpacked size, name length, and an extra field of length 0. With
    // the four bytes of the signature they make the 30-byte local header.
    Le(&common, 20, 2), Le(&common, m.flags, 2), Le(&common, m.method, 2), Le(&common, 0, 4);
    Le(&common, crc, 4), Le(&common, static_cast<uint32_t>(packed.size()), 4);
    Le(&common, static_cast<uint32_t>(m.data.size()), 4);
    Le(&common, static_cast<uint32_t>(m.name.size()), 2), Le(&common, 0, 2);
    zip += "PK\x03\x04" + common + m.name + packed;
    directory += "PK\x01\x02";
    // The version that made the archive stands in the directory entry only, ahead of the shared
    // part.
    Le(&directory, 20, 2);
    directory += common;
    // Comment length, disk number, internal and external attributes, all zero.
    Le(&directory, 0, 2), Le(&directory, 0, 2), Le(&directory, 0, 2), Le(&directory, 0, 4);
    Le(&directory, offset, 4);
    directory += m.name;
  }
  // The directory's position, which the end record needs; it has to be read before the directory
  // is appended.
  const uint32_t at = static_cast<uint32_t>(zip.size());
  zip += directory + "PK\x05\x06";
  // Two disk numbers of two bytes each, both 0 for an archive in one piece.
  Le(&zip, 0, 4);
  // The format wants the number of entries twice: on this disk and in total.
  Le(&zip, static_cast<uint32_t>(members.size()), 2);
  Le(&zip, static_cast<uint32_t>(members.size()), 2);
  // The last field is the length of the archive comment; at 0, the end record closes the file.
  Le(&zip, static_cast<uint32_t>(directory.size()), 4), Le(&zip, at, 4), Le(&zip, 0, 2);
  return zip;
}

// An entry of 102 bytes with the address and texts given.
std::string Entry(uint16_t zone, uint16_t net, uint16_t node, uint16_t point,
                  const std::string& name, const std::string& location) {
  // Only the date, address and two texts are set. The time is not, and the filter test below
  // expects such an entry to read 2026-01-02 00:00:00 with zero counts.
  HistoryRecord r;
  r.Year = 2026, r.Month = 1, r.Day = 2;
  r.Zone = zone, r.Net = net, r.Node = node, r.Point = point;
  r.FieldA.Assign(name);
  r.FieldC.Assign(location);
  std::string bytes(kHistoryRecordSize, '\0');
  EncodeHistoryRecord(r, reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

class NodelistFileTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
};

TEST_F(NodelistFileTest, FillsWhatTheEntryLacks) {
  Nodelists lists;
  ImportFailure failure;
  ASSERT_TRUE(lists.Add(dir_.Write("NODELIST.002", MakeNodelist()), TextCharsets(), &failure))
      << failure.message;
  // Per zone: the zone, 3 regions, 6 hosts, 132 nodes.
  EXPECT_EQ(lists.nodes(), 2u * (1 + 3 + 6 + 132));
  EXPECT_EQ(lists.malformed(), 4);
  // "changed" is the number of texts Fill() is to put in. Without prefer it fills empty ones:
  // "Own" with no location gives 1. With prefer it also replaces those present: "Own" and "Mine"
  // give 2. The names expected have spaces where the nodelist has underscores.
  const struct {
    std::string entry;
    bool prefer;
    int changed;
    std::string name;
    std::string location;
  } cases[] = {
      {Entry(1, 1100, 7, 0, "", ""), false, 2, "System 1100 7", "Place 7"},  // Hub
      {Entry(1, 1100, 8, 0, "Own", ""), false, 1, "Own", "Place 8"},         // Pvt
      {Entry(2, 2121, 22, 0, "", "Mine"), false, 1, "System 2121 22", "Mine"},
      {Entry(2, 2121, 22, 0, "Own", "Mine"), false, 0, "Own", "Mine"},
      {Entry(2, 2121, 22, 0, "Own", "Mine"), true, 2, "System 2121 22", "Place 22"},
      {Entry(2, 211, 0, 0, "", ""), false, 2, "Region 11", "Somewhere"},
      {Entry(1, 1, 0, 0, "", ""), false, 2, "Zone 1", "Earth"},
      {Entry(2, 2121, 0, 0, "", ""), false, 2, "Net 2121", "Town 2121"},
      {Entry(2, 2121, 22, 1, "", ""), true, 0, "", ""},   // a point keeps what it has
      {Entry(2, 2121, 23, 0, "", ""), false, 0, "", ""},  // not listed
      {Entry(3, 2121, 22, 0, "", ""), false, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        testing_support::DescribeEntry(reinterpret_cast<const unsigned char*>(c.entry.data())));
    // Fill() changes the entry in place, and the case is const, so it works on a copy.
    std::string bytes = c.entry;
    auto* r = reinterpret_cast<unsigned char*>(&bytes[0]);
    EXPECT_EQ(lists.Fill(c.prefer, r), c.changed);
    const HistoryRecord filled = DecodeHistoryRecord(r);
    EXPECT_EQ(std::string(filled.FieldA), c.name);
    EXPECT_EQ(std::string(filled.FieldC), c.location);
  }
}

// A Russian nodelist is written in code page 866; a newer one may be UTF-8. Under
// --charset cp866 --legacy-charset cp866 both give the bulletin's code page 866 bytes; under
// the defaults the UTF-8 letters have no code page 437 byte and the CP866 bytes stay.
TEST_F(NodelistFileTest, Cp866Lines) {
  // One file holds both encodings, the Host line in CP866 and the node line in UTF-8, so the
  // encoding cannot be settled once for the whole file.
  const std::string list =
      "Zone,2,Europe,Berlin,Z2,-Unpublished-,300,CM\r\n"
      "Host,5020,\x8C\xAE\xE1\xAA\xA2\xA0,\x8C\xAE\xE1\xAA\xA2\xA0,X,-Unpublished-,300,CM\r\n"
      ",1957,\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0_"
      "\xE2\x84\x96_1,X,"
      "-Unpublished-,300,CM\r\n";
  // The two calls set different parts of the same object, as the two options do; a default
  // TextCharsets stands for a run without them.
  TextCharsets cp866;
  ASSERT_TRUE(ParseBulletinCharset("cp866", &cp866));
  ASSERT_TRUE(ParseLegacyCharset("cp866", &cp866));
  const struct {
    TextCharsets charsets;
    uint16_t node;
    std::string name;
    std::string location;
  } cases[] = {
      {cp866, 0, "\x8C\xAE\xE1\xAA\xA2\xA0", "\x8C\xAE\xE1\xAA\xA2\xA0"},  // Москва, kept
      {cp866, 1957, "\xF0\xAB\xAA\xA0", "\x8C\xAE\xE1\xAA\xA2\xA0 \xFC 1"},  // Ёлка; Москва № 1
      {TextCharsets(), 0, "\x8C\xAE\xE1\xAA\xA2\xA0", "\x8C\xAE\xE1\xAA\xA2\xA0"},
      {TextCharsets(), 1957, "????", "?????? ? 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    // The charsets go to Add(), not to Fill(), so every case has to read the list anew.
    Nodelists lists;
    ImportFailure failure;
    ASSERT_TRUE(lists.Add(dir_.Write("NODELIST.RU", list), c.charsets, &failure))
        << failure.message;
    std::string bytes = Entry(2, 5020, c.node, 0, "", "");
    auto* r = reinterpret_cast<unsigned char*>(&bytes[0]);
    // Texts made of question marks count as filled too, hence 2 under both settings.
    EXPECT_EQ(lists.Fill(false, r), 2);
    const HistoryRecord filled = DecodeHistoryRecord(r);
    EXPECT_EQ(std::string(filled.FieldA), c.name);
    EXPECT_EQ(std::string(filled.FieldC), c.location);
  }
}

TEST_F(NodelistFileTest, ZipArchivesAndRefusals) {
  const std::string list = MakeNodelist();
  const std::string readme = "This is not a nodelist\r\n";
  std::string bad_crc = Zip({{"NODELIST.002", list, 0}});
  // 30 bytes of local header and 12 of "NODELIST.002" put this at the sixth byte of the data. The
  // member is stored, so one flipped bit leaves the archive's structure whole and only the
  // checksum can tell.
  bad_crc[30 + 12 + 5] ^= 1;  // a byte of the data, behind the local header and the name
  const std::string whole = Zip({{"NODELIST.002", list}});
  // The end record stands last, so the first half of the archive has none.
  const std::string cut = whole.substr(0, whole.size() / 2);
  const struct {
    std::string name;
    std::string bytes;
    std::string message;  // empty: read, with the nodes of MakeNodelist
  } cases[] = {
      {"plain", list, ""},
      {"deflated.zip", Zip({{"README.TXT", readme}, {"nodelist.002", list}}), ""},
      {"stored.zip", Zip({{"NODELIST.002", list, 0}, {"NODELIST.001", "x"}}), ""},
      {"none.zip", Zip({{"README.TXT", readme}}),
       ": no member of the ZIP archive is a nodelist (a name that starts with NODELIST)"},
      {"method.zip", Zip({{"NODELIST.002", list, 12}}),
       ": NODELIST.002 is packed with method 12 (only stored and deflated members are read)"},
      {"secret.zip", Zip({{"NODELIST.002", list, 0, 1}}), ": NODELIST.002 is encrypted"},
      {"crc.zip", bad_crc, ": the ZIP archive is damaged (NODELIST.002)"},
      {"cut.zip", cut, ": the ZIP archive is damaged (no end record)"},
      {"text", "no nodelist at all\r\n", ": the nodelist names no node"},
      {"empty", "", ": the nodelist names no node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Nodelists lists;
    ImportFailure failure;
    const std::string path = dir_.Write(c.name, c.bytes);
    const bool read = lists.Add(path, TextCharsets(), &failure);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << failure.message;
      // 142 is the count for one zone: 1 + 3 + 6 + 132.
      EXPECT_EQ(lists.nodes(), 2u * 142);
      continue;
    }
    EXPECT_FALSE(read);
    // Tells a file whose contents are no use as a nodelist from one that could not be read, the
    // "missing" case below.
    EXPECT_TRUE(failure.NotOfForm());
    EXPECT_EQ(failure.message, path + c.message);
    // A refused file leaves nothing behind in the lists.
    EXPECT_TRUE(lists.empty());
  }
  // Larger than 64 MB: refused from its length, without reading it.
  const std::string big = dir_.Write("NODELIST.BIG", "");
  // Sets the length to one byte above the limit without the test having to write that much data.
  std::filesystem::resize_file(big, kMostNodelistBytes + 1);
  Nodelists lists;
  ImportFailure failure;
  EXPECT_FALSE(lists.Add(big, TextCharsets(), &failure));
  EXPECT_EQ(failure.message, big + ": larger than 64 MB; a nodelist is at most that");
  // The same failure object is passed again, so this call has to replace what the refusal before
  // it left there.
  EXPECT_FALSE(lists.Add(dir_.PathOf("missing"), TextCharsets(), &failure));
  EXPECT_FALSE(failure.status.ok());
  EXPECT_FALSE(failure.NotOfForm());
  EXPECT_EQ(failure.message,
            "cannot read " + dir_.PathOf("missing") + ": No such file or directory");
}

// import and filter with --nodelist: the first nodelist given wins, --names nodelist
// prefers its texts, --verbose counts them and the lines skipped.
TEST_F(NodelistFileTest, ImportAndFilterTakeNames) {
  // The entries show local time; with UTC, 1798136505 always reads 18:21:45.
  testing_support::ZoneForTest zone("UTC0");
  // Lists node 1 but not node 2, and ends with a line that is malformed, the one counted as
  // skipped below.
  const std::string first = dir_.Write("NODELIST.001",
                                       "Zone,2,Z,E,C,P,300\r\nHost,5020,Net,Moscow,H,P,300\r\n"
                                       ",1,First_List,Moscow,S,P,300\r\nnot a line\r\n");
  // Node 1 is here too, under another name, so the result shows which list was used; node 2 is in
  // this one alone.
  const std::string second = dir_.Write("NODELIST.ZIP", Zip({{"NODELIST.002",
                                                              "Zone,2,Z,E,C,P,300\r\n"
                                                              "Host,5020,Net,Moscow,H,P,300\r\n"
                                                              ",1,Second_List,Tver,S,P,300\r\n"
                                                              ",2,Node_Two,Tula,S,P,300\r\n"}}));
  // qico's history has no names at all.
  const std::string history = dir_.Write("history",
                                         "t,1798136505,100,2:5020/1,I1,1,2\n"
                                         "t,1798136505,100,2:5020/2,O1,1,2\n"
                                         "t,1798136505,100,2:5020/2.1,O1,1,2\n");
  const std::string out = dir_.PathOf("out.his");
  // The option is given in both its forms, with the value as the next argument and behind an
  // equals sign.
  testing_support::HistRun run = RunHistCommand(
      {"import", "--verbose", "--nodelist", first, "--nodelist=" + second, history, out});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  // The four texts are a name and a location each for nodes 1 and 2; the point 2:5020/2.1 gets
  // none.
  EXPECT_EQ(run.err,
            "klov-hist: import: 3 sessions written, 0 of them failed, 0 skipped, 0 lines not "
            "understood, 4 texts from the nodelist, 1 nodelist lines skipped\n");
  const std::vector<std::string> named = {
      "2026-12-24 18:21:45 2:5020/1.0 [First List] [Moscow] 0 100 2 1 0",
      "2026-12-24 18:21:45 2:5020/2.0 [Node Two] [Tula] 0 100 2 1 0",
      "2026-12-24 18:21:45 2:5020/2.1 [] [] 0 100 2 1 0",
  };
  EXPECT_EQ(DescribeEntries(testing_support::ReadWholeFile(out)), named);

  // filter on a history of the same sessions with names of their own.
  const std::string own = dir_.Write(
      "own.his", std::string(kHistoryRecordSize, '\0') + Entry(2, 5020, 1, 0, "Own", "") +
                     Entry(2, 5020, 2, 0, "Own", "Home") + Entry(2, 5020, 3, 0, "", ""));
  // Without the preference only the empty location of node 1 is filled, 1 text. With it both texts
  // of nodes 1 and 2 are replaced, 4 texts. Node 3 is in no list and stays empty either way.
  for (const bool prefer : {false, true}) {
    SCOPED_TRACE(prefer);
    std::vector<std::string> args = {"filter", "--verbose", "--nodelist", second};
    if (prefer) args.insert(args.end(), {"--names", "nodelist"});
    args.insert(args.end(), {own, out});
    run = RunHistCommand(args);
    ASSERT_EQ(run.code, kHistOk) << run.err;
    EXPECT_EQ(run.err, std::string("klov-hist: filter: 3 entries passed, ") + (prefer ? "4" : "1") +
                           " texts from the nodelist, 0 nodelist lines skipped\n");
    EXPECT_EQ(
        DescribeEntries(testing_support::ReadWholeFile(out)),
        prefer ? (std::vector<std::string>{
                     "2026-01-02 00:00:00 2:5020/1.0 [Second List] [Tver] 0 0 0 0 0",
                     "2026-01-02 00:00:00 2:5020/2.0 [Node Two] [Tula] 0 0 0 0 0",
                     "2026-01-02 00:00:00 2:5020/3.0 [] [] 0 0 0 0 0"})
               : (std::vector<std::string>{"2026-01-02 00:00:00 2:5020/1.0 [Own] [Tver] 0 0 0 0 0",
                                           "2026-01-02 00:00:00 2:5020/2.0 [Own] [Home] 0 0 0 0 0",
                                           "2026-01-02 00:00:00 2:5020/3.0 [] [] 0 0 0 0 0"}));
  }

  // A nodelist that cannot be used stops the run before anything is written.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } refused[] = {
      {{"import", "--nodelist", history, history, out},
       kHistBadInput,
       history + ": the nodelist names no node"},
      {{"filter", "--nodelist", dir_.PathOf("none"), own, out},
       kHistFileError,
       "cannot read " + dir_.PathOf("none") + ": No such file or directory"},
      {{"import", "--names", "nodelist", history, out},
       kHistBadInput,
       "--names nodelist needs --nodelist"},
      {{"filter", "--names", "both", own, out},
       kHistBadInput,
       "bad value 'both' for --names (nodelist or remote)"},
      {{"totals", "--nodelist", first, own, out},
       kHistBadInput,
       "--nodelist is an option of filter only"},
  };
  // The output of the last filter run serves as the old content: each refused run names this file
  // as its output and must leave it byte for byte the same.
  const std::string before = testing_support::ReadWholeFile(out);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    run = RunHistCommand(c.args);
    EXPECT_EQ(run.code, c.code);
    // Compares the first line only, as more may follow it. Without a line end, find() gives npos
    // and substr() takes the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "klov-hist: " + c.message);
    EXPECT_EQ(testing_support::ReadWholeFile(out), before);
  }
}

}  // namespace
}  // namespace klov
