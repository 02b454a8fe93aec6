// Fuzz target: klov-hist import of one source. The input's first byte picks the format from
// the format table: byte % (rows + 2) is 0 or rows + 1 for the format found from the bytes,
// else the row before it. The second byte chooses the options: bit 0 --charset keep, bit 1
// --ok-only, bits 2 and 3 --direction in and out, bit 4 the file name "fdinhist" instead of
// "source", bit 5 a nodelist: the bytes up to the first "\n--\n" are the file NODELIST,
// given with --nodelist, bit 6 --names nodelist. The other bytes are the source. The import
// must return 0 or 1; on 1 it writes nothing; on 0 OUT is whole records, no entry lacks an address,
// every entry that was not copied from a history file has FieldT 0 or the failed mark and no
// negative counter, and importing the source again with --update leaves OUT as it was. No temporary
// file is ever left. The files are kept in memory.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bulletin/history.h"
#include "fuzz_support.h"
#include "hist/hist_totals.h"
#include "hist/import.h"

namespace {

int Import(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  KLOV_FUZZ_CHECK(out != nullptr && err != nullptr);
  const int code = klov::RunImport(args, out, err);
  std::fclose(out);
  std::fclose(err);
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const klov::ImportFormatTable rows = klov::ImportFormatRows();
  const std::size_t pick = data[0] % (rows.size() + 2);
  const unsigned choice = data[1];
  const std::string source = (choice & 0x10) != 0 ? "fdinhist" : "source";
  const std::string out = "out.his";
  klov::fuzzing::FakeFiles files;
  std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string nodelist = "NODELIST";
  const bool with_nodelist = (choice & 0x20) != 0;
  if (with_nodelist) {
    const std::size_t cut = input.find("\n--\n");
    files.Put(nodelist, input.substr(0, cut));
    input = cut == std::string::npos ? std::string() : input.substr(cut + 4);
  }
  files.Put(source, input);

  std::vector<std::string> args = {"--year", "2027"};
  const char* format = pick >= 1 && pick <= rows.size() ? rows[pick - 1].name : nullptr;
  if (format != nullptr) args.insert(args.end(), {"--format", format});
  if ((choice & 0x01) != 0) args.insert(args.end(), {"--charset", "keep"});
  if ((choice & 0x02) != 0) args.push_back("--ok-only");
  if ((choice & 0x0C) == 0x04) args.insert(args.end(), {"--direction", "in"});
  if ((choice & 0x0C) == 0x08) args.insert(args.end(), {"--direction", "out"});
  if (with_nodelist) args.insert(args.end(), {"--nodelist", nodelist});
  if (with_nodelist && (choice & 0x40) != 0) args.insert(args.end(), {"--names", "nodelist"});
  args.insert(args.end(), {source, out});

  // Packed data that is cut short is a read error (exit status 2), as a cut file is.
  const auto packed = [](const std::string& bytes) {
    for (const std::string& magic : {std::string("\x1F\x8B"), std::string("BZh"),
                                     std::string("\xFD"
                                                 "7zXZ",
                                                 5),
                                     std::string("\x28\xB5\x2F\xFD")}) {
      if (bytes.compare(0, magic.size(), magic) == 0) return true;
    }
    return false;
  };
  const bool any_packed =
      packed(files.Contents(source)) || (with_nodelist && packed(files.Contents(nodelist)));
  const int code = Import(args);
  KLOV_FUZZ_CHECK(code == klov::kHistOk || code == klov::kHistBadInput ||
                  (any_packed && code == klov::kHistFileError));
  std::vector<std::string> inputs = {source};
  if (with_nodelist) inputs.push_back(nodelist);
  std::sort(inputs.begin(), inputs.end());
  if (code != klov::kHistOk) {
    KLOV_FUZZ_CHECK(files.Paths() == inputs);
    return 0;
  }
  std::vector<std::string> both = inputs;
  both.push_back(out);
  std::sort(both.begin(), both.end());
  KLOV_FUZZ_CHECK(files.Paths() == both);
  const std::string written = files.Contents(out);
  KLOV_FUZZ_CHECK(written.size() >= klov::kHistoryRecordSize);
  KLOV_FUZZ_CHECK(written.size() % klov::kHistoryRecordSize == 0);
  // Only a 102-byte history is copied as it stands; its format shows in record 0's date.
  const auto* bytes = reinterpret_cast<const unsigned char*>(written.data());
  for (std::size_t at = klov::kHistoryRecordSize; at < written.size();
       at += klov::kHistoryRecordSize) {
    const klov::HistoryRecord r = klov::DecodeHistoryRecord(bytes + at);
    KLOV_FUZZ_CHECK(r.Zone != 0 || r.Net != 0 || r.Node != 0 || r.Point != 0);
    if (format != nullptr && std::string(format) != "fd") {
      KLOV_FUZZ_CHECK(r.FieldT == 0 || r.FieldT == klov::kFailedSessionMark);
      KLOV_FUZZ_CHECK(r.CounterR >= 0 && r.CounterE >= 0);
      KLOV_FUZZ_CHECK(bytes[at + 20] <= 30 && bytes[at + 51] <= 37);
      // The remote's texts carry no control byte and no Telegard code.
      for (const std::string_view text : {r.FieldA.View(), r.FieldC.View()}) {
        for (std::size_t i = 0; i < text.size(); ++i) {
          const unsigned char c = static_cast<unsigned char>(text[i]);
          const bool letter_after =
              i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])) != 0;
          KLOV_FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '`');
          KLOV_FUZZ_CHECK(c != '~' || (i + 1 < text.size() && !letter_after));
        }
      }
    }
  }

  // The same source again adds nothing; --update leaves its lock file beside OUT.
  args.insert(args.begin(), "--update");
  KLOV_FUZZ_CHECK(Import(args) == klov::kHistOk);
  KLOV_FUZZ_CHECK(files.Contents(out) == written);
  std::vector<std::string> with_lock = both;
  with_lock.push_back(out + ".lock");
  std::sort(with_lock.begin(), with_lock.end());
  KLOV_FUZZ_CHECK(files.Paths() == with_lock);
  return 0;
}
