// The unpacking is done by each format's own library: zlib (gzip), libbz2, liblzma (xz) and
// libzstd. Debian ships each with a static archive that needs nothing else, so the static
// build links them as it links the C library; libarchive would bring its archive formats,
// and libraries of its own, for four decoders. A build may lack any of them (KLOV_HAVE_...
// says which it has): a source of that packing is then refused with the package's name.
#include "import/stream.h"

#if KLOV_HAVE_BZIP2
#include <bzlib.h>
#endif
#if KLOV_HAVE_XZ
#include <lzma.h>
#endif
#if KLOV_HAVE_GZIP
#include <zlib.h>
#endif
#if KLOV_HAVE_ZSTD
#include <zstd.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/streams.h"

#ifndef KLOV_HAVE_GZIP
#define KLOV_HAVE_GZIP 0
#endif
#ifndef KLOV_HAVE_BZIP2
#define KLOV_HAVE_BZIP2 0
#endif
#ifndef KLOV_HAVE_XZ
#define KLOV_HAVE_XZ 0
#endif
#ifndef KLOV_HAVE_ZSTD
#define KLOV_HAVE_ZSTD 0
#endif

namespace klov {

namespace {

constexpr std::size_t kChunk = 1 << 16;
// xz's decoder may ask for up to this much for its dictionary (xz -9 takes 65 MiB).
constexpr uint64_t kXzMemoryLimit = uint64_t{128} << 20;

enum class Unpacked { kMore, kEnd, kDamaged };

// One packed stream, fed in pieces; members or frames one after another are one stream.
class Unpacker {
 public:
  virtual ~Unpacker() = default;
  // Unpacks from in (advancing it) into out; *made bytes. kEnd once a member has ended and
  // no input is left over; the next input, if any, starts a new member.
  virtual Unpacked Step(std::string_view* in, unsigned char* out, std::size_t room,
                        std::size_t* made) = 0;
  // Whether the input may end here: the last member is complete.
  virtual bool Complete() const = 0;
  // Whether the input, ending here, ends in bytes that no member can be (padding of a
  // length the format does not allow).
  virtual bool DamagedEnd() const { return false; }
};

#if KLOV_HAVE_GZIP || KLOV_HAVE_XZ
constexpr unsigned char kGzipFirstByte = 0x1F;
constexpr unsigned char kXzFirstByte = 0xFD;

// Zero bytes from the start of in, taken off it.
std::size_t TakeZeros(std::string_view* in) {
  std::size_t n = 0;
  while (n < in->size() && (*in)[n] == '\0') ++n;
  in->remove_prefix(n);
  return n;
}

#endif

#if KLOV_HAVE_GZIP
class GzipUnpacker : public Unpacker {
 public:
  GzipUnpacker() { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~GzipUnpacker() override { inflateEnd(&z_); }
  Unpacked Step(std::string_view* in, unsigned char* out, std::size_t room,
                std::size_t* made) override {
    if (!ok_) return Unpacked::kDamaged;
    *made = 0;
    if (ended_ && !in->empty()) {
      // After a member: zero bytes to the end are padding, which gzip reads past (a tape's
      // blocks, a copy padded to a sector); anything else must start the next member.
      if (padding_ || static_cast<unsigned char>((*in)[0]) == 0) {
        padding_ = true;
        TakeZeros(in);
        return in->empty() ? Unpacked::kMore : Unpacked::kDamaged;
      }
      if (static_cast<unsigned char>((*in)[0]) != kGzipFirstByte) return Unpacked::kDamaged;
      if (inflateReset(&z_) != Z_OK) return Unpacked::kDamaged;
      ended_ = false;
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in->data()));
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in->size(), UINT32_MAX));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z_, Z_NO_FLUSH);
    *made = room - z_.avail_out;
    in->remove_prefix(in->size() - z_.avail_in);
    if (result == Z_STREAM_END) {
      ended_ = true;
      return Unpacked::kEnd;
    }
    if (result == Z_OK || (result == Z_BUF_ERROR && *made == 0 && in->empty())) {
      return Unpacked::kMore;
    }
    return Unpacked::kDamaged;
  }
  bool Complete() const override { return ended_; }

 private:
  z_stream z_ = {};
  bool ok_ = false;
  bool ended_ = false;
  bool padding_ = false;  // in the zero bytes after the last member
};
#endif

#if KLOV_HAVE_BZIP2
class Bzip2Unpacker : public Unpacker {
 public:
  Bzip2Unpacker() { ok_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK; }
  ~Bzip2Unpacker() override {
    if (ok_) BZ2_bzDecompressEnd(&b_);
  }
  Unpacked Step(std::string_view* in, unsigned char* out, std::size_t room,
                std::size_t* made) override {
    if (ended_ && !in->empty()) {
      if (ok_) BZ2_bzDecompressEnd(&b_);
      b_ = bz_stream{};
      ok_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK;
      ended_ = false;
    }
    if (!ok_) return Unpacked::kDamaged;
    b_.next_in = const_cast<char*>(in->data());
    b_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in->size(), UINT32_MAX));
    b_.next_out = reinterpret_cast<char*>(out);
    b_.avail_out = static_cast<unsigned>(room);
    const int result = BZ2_bzDecompress(&b_);
    *made = room - b_.avail_out;
    in->remove_prefix(in->size() - b_.avail_in);
    if (result == BZ_STREAM_END) {
      ended_ = true;
      return Unpacked::kEnd;
    }
    return result == BZ_OK ? Unpacked::kMore : Unpacked::kDamaged;
  }
  bool Complete() const override { return ended_; }

 private:
  bz_stream b_ = {};
  bool ok_ = false;
  bool ended_ = false;
};
#endif

#if KLOV_HAVE_XZ
class XzUnpacker : public Unpacker {
 public:
  XzUnpacker() { Start(); }
  ~XzUnpacker() override { lzma_end(&x_); }
  // Streams one after another are read one at a time: between them (and after the last)
  // stand zero bytes of stream padding, a multiple of four; anything else must start the
  // next stream, so garbage after the last stream is damaged data, as for the others.
  Unpacked Step(std::string_view* in, unsigned char* out, std::size_t room,
                std::size_t* made) override {
    *made = 0;
    if (ended_ && !in->empty()) {
      padding_ += TakeZeros(in);
      if (in->empty()) return Unpacked::kMore;
      if (padding_ % 4 != 0 || static_cast<unsigned char>((*in)[0]) != kXzFirstByte) {
        return Unpacked::kDamaged;
      }
      lzma_end(&x_);
      Start();
    }
    if (!ok_) return Unpacked::kDamaged;
    x_.next_in = reinterpret_cast<const uint8_t*>(in->data());
    x_.avail_in = in->size();
    x_.next_out = out;
    x_.avail_out = room;
    const lzma_ret result = lzma_code(&x_, LZMA_RUN);
    *made = room - x_.avail_out;
    in->remove_prefix(in->size() - x_.avail_in);
    if (result == LZMA_STREAM_END) {
      ended_ = true;
      return Unpacked::kEnd;
    }
    return result == LZMA_OK || result == LZMA_BUF_ERROR ? Unpacked::kMore : Unpacked::kDamaged;
  }
  bool Complete() const override { return ended_ && padding_ % 4 == 0; }
  bool DamagedEnd() const override { return ended_ && padding_ % 4 != 0; }

 private:
  void Start() {
    x_ = LZMA_STREAM_INIT;
    ok_ = lzma_stream_decoder(&x_, kXzMemoryLimit, 0) == LZMA_OK;
    ended_ = false;
    padding_ = 0;
  }
  lzma_stream x_ = LZMA_STREAM_INIT;
  bool ok_ = false;
  bool ended_ = false;
  uint64_t padding_ = 0;  // the zero bytes after the stream
};
#endif

#if KLOV_HAVE_ZSTD
class ZstdUnpacker : public Unpacker {
 public:
  ZstdUnpacker() : d_(ZSTD_createDStream()) {}
  ~ZstdUnpacker() override { ZSTD_freeDStream(d_); }
  Unpacked Step(std::string_view* in, unsigned char* out, std::size_t room,
                std::size_t* made) override {
    if (d_ == nullptr) return Unpacked::kDamaged;
    ZSTD_inBuffer input = {in->data(), in->size(), 0};
    ZSTD_outBuffer output = {out, room, 0};
    const std::size_t result = ZSTD_decompressStream(d_, &output, &input);
    *made = output.pos;
    in->remove_prefix(input.pos);
    if (ZSTD_isError(result)) return Unpacked::kDamaged;
    // 0: a frame has ended; the next bytes, if any, start another.
    complete_ = result == 0;
    return Unpacked::kMore;
  }
  bool Complete() const override { return complete_; }

 private:
  ZSTD_DStream* d_;
  bool complete_ = false;
};
#endif

std::unique_ptr<Unpacker> MakeUnpacker(Packing packing) {
  switch (packing) {
#if KLOV_HAVE_GZIP
    case Packing::kGzip:
      return std::make_unique<GzipUnpacker>();
#endif
#if KLOV_HAVE_BZIP2
    case Packing::kBzip2:
      return std::make_unique<Bzip2Unpacker>();
#endif
#if KLOV_HAVE_XZ
    case Packing::kXz:
      return std::make_unique<XzUnpacker>();
#endif
#if KLOV_HAVE_ZSTD
    case Packing::kZstd:
      return std::make_unique<ZstdUnpacker>();
#endif
    default:
      break;
  }
  return nullptr;
}

// The raw bytes of the file opened, in order: by offset up to the length at the open for a
// regular file (a file that ends before it was cut), by plain reads to the end for a stream.
struct RawReader {
  int fd = -1;
  bool stream = false;
  bool fifo = false;  // a named FIFO: its waits are bounded
  bool any = false;   // a byte of it has come
  int64_t length = 0;
  int64_t offset = 0;
  Status Read(char* buffer, std::size_t count, std::size_t* got) {
    *got = 0;
    if (fifo) {
      const Status read = ReadFifo(fd, buffer, count, !any, got);
      any = any || *got > 0;
      return read;
    }
    if (stream) return ReadFile(fd, buffer, count, got);
    const int64_t left = length - offset;
    if (left <= 0) return Status();
    count = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
    const Status read = ReadFileAt(fd, buffer, count, offset, got);
    if (read.ok() && *got == 0) return Status::Of(StatusCode::kEndedEarly, "read");
    offset += static_cast<int64_t>(*got);
    return read;
  }
};

// Fills buffer as far as the raw bytes go (a pipe gives them in small pieces).
Status ReadHead(RawReader* raw, char* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  while (*got < count) {
    std::size_t n = 0;
    const Status read = raw->Read(buffer + *got, count - *got, &n);
    if (!read.ok()) return read;
    if (n == 0) break;
    *got += n;
  }
  return Status();
}

// Writes the bytes to the scratch file, unless they would take it past the limit.
bool Append(SourceBytes* bytes, const void* data, std::size_t count, uint64_t limit,
            ImportFailure* failure) {
  if (count == 0) return true;
  if (static_cast<uint64_t>(bytes->length) + count > limit) {
    failure->status =
        Status::Of(StatusCode::kTooLarge, "read", 0, "larger than the scratch file may grow");
    failure->over_limit = true;
    return false;
  }
  failure->status = WriteStream(bytes->scratch, data, count);
  if (!failure->status.ok()) return false;
  bytes->length += static_cast<int64_t>(count);
  return true;
}

const char* CutReason(Packing packing) {
  switch (packing) {
    case Packing::kGzip:
      return "the gzip data is cut short";
    case Packing::kBzip2:
      return "the bzip2 data is cut short";
    case Packing::kXz:
      return "the xz data is cut short";
    case Packing::kZstd:
      return "the zstd data is cut short";
    case Packing::kNone:
      break;
  }
  return nullptr;
}

// Packed data that its unpacker finds damaged; false. OpenSourceBytes puts the path in front.
bool Damaged(Packing packing, ImportFailure* failure) {
  return failure->NotOfForm(std::string(),
                            std::string("the ") + PackingName(packing) + " data is damaged");
}

// Reads the rest of the raw bytes (the head already in `in`) into the scratch file,
// unpacked.
bool Spool(RawReader* raw, std::vector<char>* in, std::size_t have, uint64_t limit,
           SourceBytes* bytes, ImportFailure* failure) {
  std::unique_ptr<Unpacker> unpacker = MakeUnpacker(bytes->packing);
  std::vector<unsigned char> out(unpacker != nullptr ? kChunk : 0);
  bool input_ended = false;
  while (!input_ended) {
    std::string_view pending(in->data(), have);
    if (have == 0) input_ended = true;
    if (unpacker == nullptr) {
      if (!Append(bytes, pending.data(), pending.size(), limit, failure)) return false;
    }
    while (unpacker != nullptr && !pending.empty()) {
      std::size_t made = 0;
      const Unpacked step = unpacker->Step(&pending, out.data(), out.size(), &made);
      if (!Append(bytes, out.data(), made, limit, failure)) return false;
      if (step == Unpacked::kDamaged) return Damaged(bytes->packing, failure);
    }
    if (!input_ended) {
      failure->status = raw->Read(in->data(), in->size(), &have);
      if (!failure->status.ok()) return false;
    }
  }
  if (unpacker != nullptr && unpacker->DamagedEnd()) return Damaged(bytes->packing, failure);

  if (unpacker != nullptr && !unpacker->Complete()) {
    // The whole file was read, and its data ends inside a member: it was cut (or is being
    // written, as logrotate's compression does), not shrunk while it was read.
    failure->status = Status::Of(StatusCode::kEndedEarly, "read", 0, CutReason(bytes->packing));
    return false;
  }
  failure->status = FlushStream(bytes->scratch);
  return failure->status.ok();
}

}  // namespace

Packing PackingOf(std::string_view head) {
  const auto starts = [head](std::string_view magic) {
    return head.size() >= magic.size() && head.compare(0, magic.size(), magic) == 0;
  };
  if (starts("\x1F\x8B")) return Packing::kGzip;
  if (starts("BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9') return Packing::kBzip2;
  if (starts(std::string_view("\xFD"
                              "7zXZ\0",
                              6)))
    return Packing::kXz;
  if (starts("\x28\xB5\x2F\xFD")) return Packing::kZstd;
  return Packing::kNone;
}

const char* MissingUnpacker(Packing packing) {
  switch (packing) {
    case Packing::kGzip:
      return KLOV_HAVE_GZIP ? nullptr : "zlib1g-dev";
    case Packing::kBzip2:
      return KLOV_HAVE_BZIP2 ? nullptr : "libbz2-dev";
    case Packing::kXz:
      return KLOV_HAVE_XZ ? nullptr : "liblzma-dev";
    case Packing::kZstd:
      return KLOV_HAVE_ZSTD ? nullptr : "libzstd-dev";
    case Packing::kNone:
      break;
  }
  return nullptr;
}

std::string MissingUnpackerMessage(Packing packing) {
  return std::string("a ") + PackingName(packing) + " source, and this klov-hist was built " +
         "without the library that unpacks it (Debian: " + MissingUnpacker(packing) +
         "; install it and build again)";
}

const char* PackingName(Packing packing) {
  switch (packing) {
    case Packing::kGzip:
      return "gzip";
    case Packing::kBzip2:
      return "bzip2";
    case Packing::kXz:
      return "xz";
    case Packing::kZstd:
      return "zstd";
    case Packing::kNone:
      break;
  }
  return "";
}

namespace {

// OpenSourceBytes, but a failure's message without its path.
bool OpenBytes(const std::string& path, SourceBytes* bytes, ImportFailure* failure,
               uint64_t limit) {
  *bytes = SourceBytes();
  InputKind kind = InputKind::kRegular;
  RawReader raw;
  failure->status = OpenInput(path, &raw.fd, &kind);
  if (!failure->status.ok()) return false;
  raw.stream = kind != InputKind::kRegular;
  raw.fifo = kind == InputKind::kFifo;
  if (raw.stream) {
    bytes->modified = UtcNow();
  } else {
    failure->status = FileLength(raw.fd, &raw.length);
    if (failure->status.ok()) failure->status = FileModifiedTime(raw.fd, &bytes->modified);
  }
  std::vector<char> in(kChunk);
  std::size_t have = 0;
  if (failure->status.ok()) failure->status = ReadHead(&raw, in.data(), 6, &have);
  if (!failure->status.ok()) {
    CloseFile(raw.fd);
    return false;
  }
  bytes->packing = PackingOf(std::string_view(in.data(), have));
  bytes->stream = raw.stream;
  if (MissingUnpacker(bytes->packing) != nullptr) {
    failure->NotOfForm(std::string(), MissingUnpackerMessage(bytes->packing));
    CloseFile(raw.fd);
    return false;
  }
  if (!raw.stream && bytes->packing == Packing::kNone) {
    bytes->fd = raw.fd;
    bytes->length = raw.length;
    return true;
  }
  failure->status = CreateScratchFile(&bytes->scratch);
  const bool spooled = failure->status.ok() && Spool(&raw, &in, have, limit, bytes, failure);
  CloseFile(raw.fd);
  if (!spooled) CloseSourceBytes(bytes);
  return spooled;
}

}  // namespace

bool OpenSourceBytes(const std::string& path, SourceBytes* bytes, ImportFailure* failure,
                     uint64_t limit) {
  *failure = ImportFailure();
  if (OpenBytes(path, bytes, failure, limit)) return true;
  return failure->NotOfForm() ? failure->NotOfForm(path, path + ": " + failure->message)
                              : failure->CannotRead(path, failure->status);
}

Status ReadSourceAt(const SourceBytes& bytes, void* buffer, std::size_t count, int64_t offset,
                    std::size_t* got) {
  if (bytes.scratch != nullptr) return ReadStreamAt(bytes.scratch, buffer, count, offset, got);
  return ReadFileAt(bytes.fd, buffer, count, offset, got);
}

Status CheckSourceWhole(const SourceBytes& bytes) {
  if (bytes.fd < 0) return Status();
  int64_t now = 0;
  const Status length = FileLength(bytes.fd, &now);
  if (!length.ok()) return length;
  return now < bytes.length ? Status::Of(StatusCode::kEndedEarly, "read") : Status();
}

void CloseSourceBytes(SourceBytes* bytes) {
  CloseFile(bytes->fd);
  if (bytes->scratch != nullptr) std::fclose(bytes->scratch);
  bytes->fd = -1;
  bytes->scratch = nullptr;
}

namespace {

uint64_t g_scratch_limit = kScratchLimit;

}  // namespace

std::string CannotMessage(const char* what, const std::string& name, const Status& status) {
  const std::string reason = status.ok() ? std::string() : status.Reason();
  return std::string("cannot ") + what + " " + name + (reason.empty() ? "" : ": " + reason);
}

uint64_t ScratchLimit() { return g_scratch_limit; }

void SetScratchLimitForTesting(uint64_t bytes) {
  g_scratch_limit = bytes != 0 ? bytes : kScratchLimit;
}

std::string ScratchTooLargeMessage(const std::string& what) {
  const uint64_t limit = ScratchLimit();
  static const struct {
    int shift;
    const char* name;
  } kUnits[] = {{30, " GiB"}, {20, " MiB"}, {10, " KiB"}, {0, " bytes"}};
  std::string size;
  for (const auto& unit : kUnits) {
    if (limit % (uint64_t{1} << unit.shift) == 0) {
      size = std::to_string(limit >> unit.shift) + unit.name;
      break;
    }
  }
  return "cannot keep " + what + " in a scratch file in $TMPDIR or /tmp: it would be larger than " +
         size;
}

}  // namespace klov
