#include "support/fake_files.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace klov {
namespace testing_support {

namespace {

FakeFiles* g_installed = nullptr;

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

const FileSystem FakeFiles::kTable = {
    OpenForReading,        FileLength,       Read,         ReadAt,        Close,
    ProbeDirectory,        SameExistingFile, CreateOutput, WriteOutput,   StartWriteback,
    FinishOutput,          AbandonOutput,    ModifiedTime, WriteOutputAt, WriteOutputPieces,
    OpenRegularForReading, OpenInput,        LockOutput,
    OpenRegularForReading,  // the fake's paths have no links: the read's walk is its open
    ForgetCached,
};

FakeFiles::FakeFiles() {
  g_installed = this;
  InstallFileSystem(&kTable);
}

FakeFiles::~FakeFiles() {
  InstallFileSystem(nullptr);
  g_installed = nullptr;
}

FakeFiles* FakeFiles::Installed() { return g_installed; }

void FakeFiles::Put(const std::string& path, std::string_view bytes, bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = File{std::string(bytes), read_only};
  AddFoldersAbove(path);
}

void FakeFiles::PutSpecial(const std::string& path, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = File{std::string(bytes), false, true};
  AddFoldersAbove(path);
}

void FakeFiles::AddFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.push_back(path);
  AddFoldersAbove(path);
}

bool FakeFiles::Exists(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count(path) != 0;
}

std::string FakeFiles::Contents(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second.bytes;
}

std::vector<std::string> FakeFiles::Paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& entry : files_) paths.push_back(entry.first);
  return paths;
}

std::vector<std::string> FakeFiles::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void FakeFiles::FailNext(FileCall call, int after, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(Failure{call, after, error});
}

void FakeFiles::Truncate(const std::string& path, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  if (it != files_.end() && it->second.bytes.size() > size) it->second.bytes.resize(size);
}

void FakeFiles::SetShortReads(std::size_t most) {
  std::lock_guard<std::mutex> lock(mutex_);
  short_reads_ = most;
}

void FakeFiles::HoldNext(FileCall call, int after) {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_armed_ = true;
  hold_call_ = call;
  hold_after_ = after;
  held_ = false;
  released_ = false;
}

void FakeFiles::WaitUntilHeld() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return held_; });
}

void FakeFiles::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool FakeFiles::TakeFailure(FileCall call, Status* failure) {
  auto it = std::find_if(failures_.begin(), failures_.end(),
                         [call](const Failure& f) { return f.call == call; });
  if (it == failures_.end()) return false;
  if (it->after > 0) {
    --it->after;
    return false;
  }
  static const char* const kSteps[] = {"open",  "read",   "create", "write",
                                       "close", "rename", "lock"};
  *failure = Status::FromError(kSteps[static_cast<int>(call)], it->error);
  failures_.erase(it);
  return true;
}

void FakeFiles::HoldIfAsked(FileCall call) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!hold_armed_ || hold_call_ != call) return;
  if (hold_after_ > 0) {
    --hold_after_;
    return;
  }
  hold_armed_ = false;
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
}

void FakeFiles::AddFoldersAbove(const std::string& path) {
  for (std::string folder = FolderOf(path); !folder.empty(); folder = FolderOf(folder)) {
    folders_.push_back(folder);
  }
}

bool FakeFiles::IsFolder(const std::string& path) const {
  return std::find(folders_.begin(), folders_.end(), path) != folders_.end();
}

Status FakeFiles::ReadLocked(Reader* reader, void* buffer, std::size_t count, std::size_t offset,
                             std::size_t* got) {
  *got = 0;
  Status failure;
  if (TakeFailure(FileCall::kRead, &failure)) return failure;
  if (short_reads_ > 0) count = std::min(count, short_reads_);
  auto file = files_.find(reader->path);
  if (file == files_.end()) return Status();  // removed since it was opened
  const std::string& bytes = file->second.bytes;
  if (offset >= bytes.size()) return Status();
  *got = std::min(count, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, *got);
  return Status();
}

// ---- the table ----

Status FakeFiles::OpenForReading(std::string_view path, int* handle) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kOpen);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  return fake->OpenLocked(path, false, handle);
}

Status FakeFiles::OpenRegularForReading(std::string_view path, int* handle) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kOpen);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  return fake->OpenLocked(path, true, handle);
}

Status FakeFiles::OpenInput(std::string_view path, int* handle, InputKind* kind) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kOpen);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  const Status opened = fake->OpenLocked(path, false, handle);
  if (opened.ok()) {
    *kind = fake->files_[std::string(path)].special ? InputKind::kStream : InputKind::kRegular;
  }
  return opened;
}

Status FakeFiles::LockOutput(std::string_view path, int seconds, int* handle) {
  *handle = -1;
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kLock);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  fake->lock_wait_seconds_ = seconds;  // a held lock is refused at once
  Status failure;
  if (fake->TakeFailure(FileCall::kLock, &failure)) return failure;
  const std::string name = std::string(path) + ".lock";
  const std::string folder = FolderOf(name);
  if (!folder.empty() && !fake->IsFolder(folder)) return Status::FromError("open", ENOENT);
  for (const auto& held : fake->locks_) {
    if (held.second == name) return Status::Of(StatusCode::kLocked, "lock");
  }
  if (fake->files_.count(name) == 0) fake->files_[name] = File{};
  fake->log_.push_back("lock " + name);
  *handle = fake->next_handle_++;
  fake->locks_[*handle] = name;
  return Status();
}

Status FakeFiles::OpenLocked(std::string_view path, bool regular_only, int* handle) {
  *handle = -1;
  Status failure;
  if (TakeFailure(FileCall::kOpen, &failure)) return failure;
  auto it = files_.find(std::string(path));
  if (it == files_.end()) {
    return Status::FromError("open", IsFolder(std::string(path)) ? EISDIR : ENOENT);
  }
  if (regular_only && it->second.special) return Status::Of(StatusCode::kNotRegular, "open");
  log_.push_back("open " + it->first);
  *handle = next_handle_++;
  readers_[*handle] = Reader{it->first, 0};
  return Status();
}

Status FakeFiles::FileLength(int handle, int64_t* length) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->readers_.find(handle);
  if (it == fake->readers_.end()) return Status::FromError("stat", EBADF);
  auto file = fake->files_.find(it->second.path);
  *length = file == fake->files_.end() || file->second.special
                ? 0
                : static_cast<int64_t>(file->second.bytes.size());
  return Status();
}

Status FakeFiles::Read(int handle, void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kRead);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->readers_.find(handle);
  if (it == fake->readers_.end()) return Status::FromError("read", EBADF);
  const Status read = fake->ReadLocked(&it->second, buffer, count, it->second.offset, got);
  it->second.offset += *got;
  return read;
}

Status FakeFiles::ReadAt(int handle, void* buffer, std::size_t count, int64_t offset,
                         std::size_t* got) {
  *got = 0;
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kRead);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->readers_.find(handle);
  if (it == fake->readers_.end() || offset < 0) return Status::FromError("read", EBADF);
  auto file = fake->files_.find(it->second.path);
  if (file != fake->files_.end() && file->second.special) return Status::FromError("read", ESPIPE);
  return fake->ReadLocked(&it->second, buffer, count, static_cast<std::size_t>(offset), got);
}

void FakeFiles::Close(int handle) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  fake->readers_.erase(handle);
  auto held = fake->locks_.find(handle);
  if (held != fake->locks_.end()) {
    fake->log_.push_back("unlock " + held->second);
    fake->locks_.erase(held);
  }
}

Status FakeFiles::ProbeDirectory(std::string_view dir) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  return fake->IsFolder(std::string(dir)) ? Status() : Status::FromError("stat", ENOENT);
}

bool FakeFiles::SameExistingFile(std::string_view a, std::string_view b) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  return a == b && fake->files_.count(std::string(a)) != 0;
}

Status FakeFiles::CreateOutput(std::string_view path, OutputFile* out) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kCreate);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  *out = OutputFile();
  const std::string target(path);
  Status failure;
  if (fake->TakeFailure(FileCall::kCreate, &failure)) return failure;
  if (fake->IsFolder(target)) return Status::FromError("open", EISDIR);
  const std::string folder = FolderOf(target);
  if (!folder.empty() && !fake->IsFolder(folder)) return Status::FromError("open", ENOENT);
  std::string temp = (folder.empty() ? "" : folder + "/") + "." +
                     target.substr(folder.empty() ? 0 : folder.size() + 1) + ".tmp";
  fake->files_[temp] = File{};
  fake->log_.push_back("create " + temp);
  out->fd = fake->next_handle_++;
  fake->writers_[out->fd] = Writer{temp, target};
  return Status();
}

Status FakeFiles::WriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kWrite);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->writers_.find(out->fd);
  if (it == fake->writers_.end()) return Status::FromError("write", EBADF);
  Status failure;
  if (fake->TakeFailure(FileCall::kWrite, &failure)) return failure;
  fake->files_[it->second.temp].bytes.append(static_cast<const char*>(bytes), count);
  out->length += static_cast<int64_t>(count);
  return Status();
}

Status FakeFiles::WriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kWrite);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->writers_.find(out->fd);
  if (it == fake->writers_.end()) return Status::FromError("write", EBADF);
  Status failure;
  if (fake->TakeFailure(FileCall::kWrite, &failure)) return failure;
  for (int i = 0; i < count; ++i) {
    fake->files_[it->second.temp].bytes.append(pieces[i].bytes, pieces[i].size);
    out->length += static_cast<int64_t>(pieces[i].size);
  }
  return Status();
}

void FakeFiles::StartWriteback(OutputFile*, int64_t, std::size_t) {}

void FakeFiles::ForgetCached(int) {}

Status FakeFiles::FinishOutput(OutputFile* out) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kClose);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->writers_.find(out->fd);
  out->fd = -1;
  if (it == fake->writers_.end()) return Status::FromError("write", EBADF);
  const Writer writer = it->second;
  fake->writers_.erase(it);
  Status failure;
  const bool ok = !fake->TakeFailure(FileCall::kClose, &failure) &&
                  !fake->TakeFailure(FileCall::kRename, &failure);
  if (ok) {
    File written = fake->files_[writer.temp];
    auto replaced = fake->files_.find(writer.target);
    if (replaced != fake->files_.end()) written.read_only = replaced->second.read_only;
    fake->files_[writer.target] = written;
    fake->log_.push_back("rename " + writer.temp + " " + writer.target);
  } else {
    fake->log_.push_back("remove " + writer.temp);
  }
  fake->files_.erase(writer.temp);
  return failure;
}

void FakeFiles::AbandonOutput(OutputFile* out) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->writers_.find(out->fd);
  out->fd = -1;
  if (it == fake->writers_.end()) return;
  fake->files_.erase(it->second.temp);
  fake->log_.push_back("remove " + it->second.temp);
  fake->writers_.erase(it);
}

Status FakeFiles::WriteOutputAt(OutputFile* out, const void* bytes, std::size_t count,
                                int64_t offset) {
  FakeFiles* fake = Installed();
  fake->HoldIfAsked(FileCall::kWrite);
  std::lock_guard<std::mutex> lock(fake->mutex_);
  auto it = fake->writers_.find(out->fd);
  if (it == fake->writers_.end() || offset < 0) return Status::FromError("write", EINVAL);
  Status failure;
  if (fake->TakeFailure(FileCall::kWrite, &failure)) return failure;
  std::string& file = fake->files_[it->second.temp].bytes;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (file.size() < at + count) file.resize(at + count, '\0');
  file.replace(at, count, static_cast<const char*>(bytes), count);
  return Status();
}

void FakeFiles::SetModifiedTime(int64_t utc_seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  modified_ = utc_seconds;
}

int FakeFiles::LockWaitSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lock_wait_seconds_;
}

Status FakeFiles::ModifiedTime(int handle, int64_t* utc_seconds) {
  FakeFiles* fake = Installed();
  std::lock_guard<std::mutex> lock(fake->mutex_);
  if (fake->readers_.find(handle) == fake->readers_.end()) return Status::FromError("stat", EBADF);
  *utc_seconds = fake->modified_;
  return Status();
}

}  // namespace testing_support
}  // namespace klov
