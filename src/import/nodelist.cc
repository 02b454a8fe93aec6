// A nodelist is read in pieces of 64 KiB and split into lines as it comes, so that only its
// nodes' names and locations are held. A ZIP archive is found by its signature and read
// through its central directory; a deflated member is unpacked with zlib's raw inflate, the
// library that reads gzip logs. ZIP layout: PKWARE's APPNOTE.TXT, sections 4.3.7 (local file
// header), 4.3.12 (central directory header) and 4.3.16 (end of central directory record).
// A build without zlib reads plain and gzip-less nodelists, and refuses a ZIP archive.
#include "import/nodelist.h"

#if KLOV_HAVE_GZIP
#include <zlib.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

#include "import/formats.h"
#include "import/stream.h"
#include "import/text.h"

namespace klov {

namespace {

constexpr std::size_t kChunk = 1 << 16;
// A line longer than this is no nodelist line; its start stands for it.
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kNameRoom = 30;
constexpr std::size_t kLocationRoom = 37;

uint64_t KeyOf(uint32_t zone, uint32_t net, uint32_t node) {
  return (uint64_t{zone} << 32) | (uint64_t{net} << 16) | node;
}

bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool Number(std::string_view text, uint16_t* value) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > 0xFFFF) return false;
  *value = static_cast<uint16_t>(n);
  return true;
}

// The lines of a nodelist fed in pieces.
class LineSplitter {
 public:
  template <typename Each>
  void Feed(std::string_view piece, Each each) {
    while (!piece.empty()) {
      const std::size_t nl = piece.find('\n');
      const std::string_view part = piece.substr(0, nl);
      if (partial_.size() < kLongestLine) {
        partial_.append(part.substr(0, kLongestLine - partial_.size()));
      }
      if (nl == std::string_view::npos) return;
      const std::string_view line = partial_;
      each(line);
      partial_.clear();
      piece.remove_prefix(nl + 1);
    }
  }
  template <typename Each>
  void Finish(Each each) {
    const std::string_view line = partial_;
    if (!line.empty()) each(line);
    partial_.clear();
  }

 private:
  std::string partial_;
};

// The member of a ZIP archive that is read.
struct ZipMember {
  std::string name;
  unsigned method = 0;
  uint32_t crc = 0;
  int64_t packed = 0;
  int64_t size = 0;
  int64_t data = 0;  // where its bytes start
};

Status ReadAt(const SourceBytes& bytes, std::string* out, std::size_t count, int64_t offset) {
  out->assign(count, '\0');
  return ReadSourceExactly(bytes, &(*out)[0], count, offset);
}

#if KLOV_HAVE_GZIP
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Finds the first member named NODELIST...; false with the reason (failure->status for a
// read that failed).
bool FindZipMember(const std::string& path, const SourceBytes& bytes, ZipMember* member,
                   ImportFailure* failure) {
  const auto bad = [&](const std::string& reason) {
    return failure->NotOfForm(path, path + ": " + reason);
  };
  const auto read_failed = [&](const Status& status) { return failure->CannotRead(path, status); };
  // The end record is the last 22 bytes, or sits before a comment of up to 65535 bytes.
  const int64_t tail_size = std::min<int64_t>(bytes.length, 22 + 0xFFFF);
  std::string tail;
  Status read = ReadAt(bytes, &tail, static_cast<std::size_t>(tail_size), bytes.length - tail_size);
  if (!read.ok()) return read_failed(read);
  std::size_t end = std::string::npos;
  for (std::size_t at = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") == 0) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return bad("the ZIP archive is damaged (no end record)");
  const unsigned char* e = Bytes(tail) + end;
  const unsigned entries = LoadU16(e + 10);
  const int64_t directory_size = LoadU32(e + 12);
  const int64_t directory = LoadU32(e + 16);
  if (directory + directory_size > bytes.length) return bad("the ZIP archive is damaged");
  std::string cd;
  read = ReadAt(bytes, &cd, static_cast<std::size_t>(directory_size), directory);
  if (!read.ok()) return read_failed(read);
  std::size_t at = 0;
  for (unsigned i = 0; i < entries; ++i) {
    if (at + 46 > cd.size() || cd.compare(at, 4, "PK\x01\x02") != 0) {
      return bad("the ZIP archive is damaged (its central directory)");
    }
    const unsigned char* c = Bytes(cd) + at;
    const std::size_t name_size = LoadU16(c + 28);
    const std::size_t skip = 46 + name_size + LoadU16(c + 30) + LoadU16(c + 32);
    if (at + skip > cd.size()) return bad("the ZIP archive is damaged (its central directory)");
    const std::string name = cd.substr(at + 46, name_size);
    if (name.size() >= 8 && SameLetters(name.substr(0, 8), "nodelist")) {
      member->name = name;
      member->method = LoadU16(c + 10);
      member->crc = LoadU32(c + 16);
      member->packed = LoadU32(c + 20);
      member->size = LoadU32(c + 24);
      const int64_t local = LoadU32(c + 42);
      if ((LoadU16(c + 8) & 1) != 0) return bad(name + " is encrypted");
      if (member->method != 0 && member->method != 8) {
        return bad(name + " is packed with method " + std::to_string(member->method) +
                   " (only stored and deflated members are read)");
      }
      if (member->size > kMostNodelistBytes) {
        return bad(name + " is larger than 64 MB; a nodelist is at most that");
      }
      std::string header;
      if (local + 30 > bytes.length) return bad("the ZIP archive is damaged");
      read = ReadAt(bytes, &header, 30, local);
      if (!read.ok()) return read_failed(read);
      if (header.compare(0, 4, "PK\x03\x04") != 0) return bad("the ZIP archive is damaged");
      member->data = local + 30 + LoadU16(Bytes(header) + 26) + LoadU16(Bytes(header) + 28);
      if (member->data + member->packed > bytes.length) {
        return bad("the ZIP archive is damaged (" + name + " is cut)");
      }
      return true;
    }
    at += skip;
  }
  return bad("no member of the ZIP archive is a nodelist (a name that starts with NODELIST)");
}
#endif

// The failure of a nodelist that could not be opened, in the nodelist's words where the
// stream's do not say it.
void OpenFailed(const std::string& path, ImportFailure* failure) {
  if (failure->status.code() == StatusCode::kNotRegular) {
    failure->NotOfForm(path, path + ": a nodelist is read from a file or a pipe, not a device");
  } else if (failure->over_limit) {
    failure->NotOfForm(path, path + ": larger than 64 MB; a nodelist is at most that");
  }
}

// Where the nodelist is in the file: all of its bytes, or the member of the ZIP archive it
// is; false with the failure.
bool LocateNodelist(const std::string& path, const SourceBytes& bytes, ZipMember* member,
                    ImportFailure* failure) {
  std::string head;
  const Status read =
      ReadAt(bytes, &head, static_cast<std::size_t>(std::min<int64_t>(bytes.length, 4)), 0);
  if (!read.ok()) return failure->CannotRead(path, read);
  if (bytes.length > kMostNodelistBytes) {
    return failure->NotOfForm(path, path + ": larger than 64 MB; a nodelist is at most that");
  }
  if (head == "PK\x03\x04" || head == "PK\x05\x06") {
#if KLOV_HAVE_GZIP
    return FindZipMember(path, bytes, member, failure);
#else
    return failure->NotOfForm(path, path +
                                        ": a ZIP archive, and this klov-hist was built without "
                                        "the library that unpacks it (Debian: zlib1g-dev; "
                                        "install it and build again)");
#endif
  }
  member->size = member->packed = bytes.length;
  return true;
}

// Reads the nodelist's bytes where LocateNodelist found them, unpacking a deflated member
// and checking a member's size and CRC, and gives each line to each; false with the failure.
template <typename Each>
bool ReadNodelistLines(const std::string& path, const SourceBytes& bytes, const ZipMember& member,
                       Each each, ImportFailure* failure) {
  bool ok = true;
  const auto damaged = [&](const std::string& message) { ok = failure->NotOfForm(path, message); };
  const auto read_failed = [&](const Status& status) { ok = failure->CannotRead(path, status); };
  LineSplitter lines;
  std::vector<char> in(kChunk), out(kChunk);
#if KLOV_HAVE_GZIP
  z_stream z = {};
  const bool inflating = member.method == 8;
  if (inflating && inflateInit2(&z, -15) != Z_OK) {
    // zlib found no memory for its state: a call that failed, told in the nodelist's words.
    read_failed(Status::OutOfMemory("read"));
    failure->message = path + ": out of memory";
  }
  uLong crc = crc32(0, nullptr, 0);
#else
  const bool inflating = false;  // only a plain nodelist gets here
  uint32_t crc = 0;
#endif
  int64_t made = 0;
  bool ended = !inflating;
  for (int64_t at = 0; ok && at < member.packed;) {
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(kChunk, member.packed - at));
    const Status got = ReadSourceExactly(bytes, in.data(), n, member.data + at);
    if (!got.ok()) {
      read_failed(got);
      break;
    }
    at += static_cast<int64_t>(n);
    if (!inflating) {
#if KLOV_HAVE_GZIP
      crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(n));
#endif
      made += static_cast<int64_t>(n);
      lines.Feed(std::string_view(in.data(), n), each);
      continue;
    }
#if KLOV_HAVE_GZIP
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    while (ok && z.avail_in > 0 && !ended) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = out.size() - z.avail_out;
      made += static_cast<int64_t>(produced);
      if ((result != Z_OK && result != Z_STREAM_END) || made > member.size) {
        damaged(path + ": the ZIP archive is damaged (" + member.name + ")");
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(produced));
      lines.Feed(std::string_view(out.data(), produced), each);
      ended = result == Z_STREAM_END;
    }
#endif
  }
#if KLOV_HAVE_GZIP
  if (inflating) inflateEnd(&z);
#endif
  if (ok && !member.name.empty() && (!ended || made != member.size || crc != member.crc)) {
    damaged(path + ": the ZIP archive is damaged (" + member.name + ")");
  }
  if (ok) lines.Finish(each);
  return ok;
}

}  // namespace

Nodelists::Line Nodelists::ParseLine(std::string_view line, Cursor* cursor, uint16_t address[3],
                                     std::string_view* name, std::string_view* location) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line[0] == ';' || line[0] == '\x1A') return Line::kSkipped;
  std::string_view fields[4];
  std::size_t count = 0;
  std::string_view rest = line;
  // Keyword, Number, System_Name, Location, Sysop_Name, Phone, Baud, then the flags.
  std::size_t commas = 0;
  for (char c : line) commas += c == ',';
  if (commas < 6) return Line::kMalformed;
  while (count < 4) {
    const std::size_t comma = rest.find(',');
    fields[count++] = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  uint16_t number = 0;
  if (!Number(fields[1], &number)) return Line::kMalformed;
  const std::string_view keyword = fields[0];
  if (SameLetters(keyword, "zone")) {
    if (number == 0) return Line::kMalformed;
    cursor->zone = cursor->net = number;
    address[2] = 0;
  } else if (SameLetters(keyword, "region") || SameLetters(keyword, "host")) {
    if (cursor->zone < 0) return Line::kMalformed;
    cursor->net = number;
    address[2] = 0;
  } else if (keyword.empty() || SameLetters(keyword, "hub") || SameLetters(keyword, "pvt") ||
             SameLetters(keyword, "hold") || SameLetters(keyword, "down")) {
    if (cursor->zone < 0) return Line::kMalformed;
    address[2] = number;
  } else {
    return Line::kMalformed;
  }
  address[0] = static_cast<uint16_t>(cursor->zone);
  address[1] = static_cast<uint16_t>(cursor->net);
  *name = fields[2];
  *location = fields[3];
  return Line::kNode;
}

void Nodelists::AddLine(std::string_view line, const TextCharsets& charsets, Cursor* cursor) {
  uint16_t address[3];
  std::string_view name, location;
  const Line kind = ParseLine(line, cursor, address, &name, &location);
  if (kind == Line::kMalformed) ++malformed_;
  if (kind != Line::kNode) return;
  const auto text = [&charsets](std::string_view raw, std::size_t room) {
    std::string blanks(raw);
    std::replace(blanks.begin(), blanks.end(), '_', ' ');
    return ImportText(blanks, charsets, room);
  };
  const std::string n = text(name, kNameRoom), l = text(location, kLocationRoom);
  nodes_.push_back(
      {KeyOf(address[0], address[1], address[2]), static_cast<uint32_t>(texts_.size())});
  texts_ += static_cast<char>(n.size());
  texts_ += n;
  texts_ += static_cast<char>(l.size());
  texts_ += l;
}

bool Nodelists::Add(const std::string& path, const TextCharsets& charsets, ImportFailure* failure) {
  *failure = ImportFailure();
  SourceBytes bytes;
  // A packed nodelist is unpacked no further than a nodelist may be long.
  if (!OpenSourceBytes(path, &bytes, failure, kMostNodelistBytes)) {
    OpenFailed(path, failure);
    return false;
  }
  const std::size_t kept_nodes = nodes_.size(), kept_texts = texts_.size();
  const int64_t kept_malformed = malformed_;
  Cursor cursor;
  const auto each = [&](std::string_view line) { AddLine(line, charsets, &cursor); };
  ZipMember member;
  bool ok = LocateNodelist(path, bytes, &member, failure) &&
            ReadNodelistLines(path, bytes, member, each, failure);
  if (ok && nodes_.size() == kept_nodes) {
    ok = failure->NotOfForm(path, path + ": the nodelist names no node");
  }
  CloseSourceBytes(&bytes);
  if (!ok) {
    nodes_.resize(kept_nodes);
    texts_.resize(kept_texts);
    malformed_ = kept_malformed;
    return false;
  }
  // The nodes in order of address; of two with the same, the one read first stays.
  std::stable_sort(nodes_.begin(), nodes_.end(),
                   [](const Node& a, const Node& b) { return a.key < b.key; });
  nodes_.erase(std::unique(nodes_.begin(), nodes_.end(),
                           [](const Node& a, const Node& b) { return a.key == b.key; }),
               nodes_.end());
  return true;
}

int Nodelists::Fill(bool prefer, unsigned char* r) const {
  const uint16_t point = LoadU16(r + 18);
  if (point != 0 || nodes_.empty()) return 0;
  const uint64_t key = KeyOf(LoadU16(r + 12), LoadU16(r + 14), LoadU16(r + 16));
  const auto it = std::lower_bound(nodes_.begin(), nodes_.end(), key,
                                   [](const Node& n, uint64_t k) { return n.key < k; });
  if (it == nodes_.end() || it->key != key) return 0;
  const char* name = texts_.data() + it->text;
  const char* location = name + 1 + static_cast<unsigned char>(name[0]);
  // FieldA: length byte at 20 and 30 bytes; FieldC: length byte at 51 and 37 bytes.
  const auto fill = [&](const char* text, std::size_t at, std::size_t room) {
    const std::size_t size = static_cast<unsigned char>(text[0]);
    if (size == 0 || (!prefer && r[at] != 0)) return 0;
    r[at] = static_cast<unsigned char>(size);
    std::memset(r + at + 1, 0, room);
    std::memcpy(r + at + 1, text + 1, size);
    return 1;
  };
  return fill(name, 20, kNameRoom) + fill(location, 51, kLocationRoom);
}

}  // namespace klov
