#include "platform/path_walk_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace klov {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's limit

// The reason given for a step that the safe-step rule refuses.
constexpr char kUnsafeStep[] = "refused: one user's folder or link leads into another user's files";

void CloseFolder(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// A descriptor of the current folder.
int OpenCurrentFolder() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Opens the folder `name` in `parent` without following a link at the name. A folder that
// may be searched but not read opens as O_PATH, which serves as the folder of later calls.
int OpenFolderIn(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
      ::close(fd);
      errno = ENOTDIR;
      return -1;
    }
  }
  return fd;
}

Status ReadLinkText(int folder_fd, const char* name, char* text, std::size_t room) {
  const ssize_t n = ::readlinkat(folder_fd, name, text, room - 1);
  if (n < 0) return Status::FromError("open", errno);
  if (n == 0 || static_cast<std::size_t>(n) >= room - 1) {
    return Status::FromError("open", n == 0 ? ENOENT : ENAMETOOLONG);
  }
  text[n] = '\0';
  return Status();
}

Status StepRefused() { return Status::Of(StatusCode::kRefused, "open", EACCES, kUnsafeStep); }

bool SafeStep(const struct stat& origin, const struct stat& destination) {
  return IsSafeStep(origin.st_uid, destination.st_uid, ::geteuid());
}

// True when the name is empty, "." or "..": a path that ends so names a folder.
bool NamesFolder(const char* name, std::size_t n) {
  return n == 0 || (n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.');
}

// The walk in one loop: `todo` holds the part of the path still to walk, from `folder` on;
// a link met on the way puts its text in front of what follows it.
class Walker {
 public:
  ~Walker() {
    CloseFolder(&folder_);
    CloseFolder(&end_link_dir_);
  }

  Status Run(const char* path, WalkedPath* out) {
    const std::size_t length = std::strlen(path);
    if (length == 0) return Status::FromError("open", ENOENT);
    if (length >= PATH_MAX) return Status::FromError("open", ENAMETOOLONG);
    const char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    if (NamesFolder(last, std::strlen(last))) return Status::FromError("open", EISDIR);
    std::memcpy(todo_, path, length + 1);
    Status status = Start(path[0] == '/');
    while (status.ok() && !done_) status = Step();
    if (!status.ok() && status.code() == StatusCode::kNotFound && ThroughKernel()) {
      status = Status();
    }
    if (!status.ok()) return status;
    // A link at the end whose target is missing leads there, unless the kernel follows it.
    if (!out_.exists) (void)ThroughKernel();
    out_.dir_fd = folder_;
    out_.dir_st = folder_st_;
    folder_ = -1;
    *out = out_;
    return Status();
  }

 private:
  // Starts the walk at "/" or at the current folder.
  Status Start(bool from_root) {
    CloseFolder(&folder_);
    folder_ = from_root ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : OpenCurrentFolder();
    if (folder_ < 0 || ::fstat(folder_, &folder_st_) != 0) return Status::FromError("open", errno);
    at_ = 0;
    return Status();
  }

  // Takes the next part of todo_ and goes a step: into a folder, through a link, or to the
  // name at the end.
  Status Step() {
    while (todo_[at_] == '/') ++at_;
    const char* part = todo_ + at_;
    std::size_t n = 0;
    while (part[n] != '\0' && part[n] != '/') ++n;
    std::size_t next = at_ + n;
    const bool slashes_after = todo_[next] == '/';
    while (todo_[next] == '/') ++next;
    const bool last = todo_[next] == '\0';
    // A link's text that ends in a folder ("", ".", "..", or a trailing slash).
    if (n == 0 || (last && (slashes_after || NamesFolder(part, n)))) {
      return Status::FromError("open", EISDIR);
    }
    if (n > NAME_MAX) return Status::FromError("open", ENAMETOOLONG);
    char name[NAME_MAX + 1];
    std::memcpy(name, part, n);
    name[n] = '\0';
    if (!last && n == 1 && name[0] == '.') {
      at_ = next;
      return Status();
    }
    struct stat st;
    if (!last) {
      const int fd = OpenFolderIn(folder_, name);
      if (fd >= 0) {
        if (::fstat(fd, &st) != 0) {
          const int error = errno;
          ::close(fd);
          return Status::FromError("open", error);
        }
        if (!SafeStep(folder_st_, st)) {
          ::close(fd);
          return StepRefused();
        }
        ::close(folder_);
        folder_ = fd;
        folder_st_ = st;
        at_ = next;
        return Status();
      }
      const int error = errno;
      if (error != ELOOP && error != ENOTDIR) return Status::FromError("open", error);
      if (::fstatat(folder_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Status::FromError("open", errno);
      }
      if (!S_ISLNK(st.st_mode)) return Status::FromError("open", ENOTDIR);
      return Follow(name, st, todo_ + next, false);
    }
    if (::fstatat(folder_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Status::FromError("open", errno);
      out_.exists = false;
    } else if (S_ISLNK(st.st_mode)) {
      return Follow(name, st, "", true);
    } else {
      out_.exists = true;
      out_.st = st;
    }
    std::memcpy(out_.name, name, n + 1);
    done_ = true;
    return Status();
  }

  // Follows the link `name` of the current folder: counted, allowed by the kernel's rule and
  // by the safe-step rule, on to its target's start with its text in front of `rest`.
  Status Follow(const char* name, const struct stat& link, const char* rest, bool at_end) {
    if (++hops_ > kMaxLinkHops) return Status::FromError("open", ELOOP);
    // Refused as the kernel refuses such a link: with EACCES.
    if (!MayFollowLink(folder_st_, link)) return Status::Of(StatusCode::kRefused, "open", EACCES);
    if (!SafeStep(folder_st_, link)) return StepRefused();
    char text[PATH_MAX];
    Status status = ReadLinkText(folder_, name, text, sizeof(text));
    if (!status.ok()) return status;
    const std::size_t text_length = std::strlen(text);
    const std::size_t rest_length = std::strlen(rest);
    if (text_length + 1 + rest_length >= sizeof(todo_)) {
      return Status::FromError("open", ENAMETOOLONG);
    }
    if (at_end) {
      // Kept for a link whose text names nothing but that the kernel follows all the same.
      CloseFolder(&end_link_dir_);
      end_link_dir_ = ::fcntl(folder_, F_DUPFD_CLOEXEC, 0);
      if (end_link_dir_ < 0) return Status::FromError("open", errno);
      end_link_st_ = folder_st_;
      std::memcpy(end_link_name_, name, std::strlen(name) + 1);
    }
    char spliced[PATH_MAX];
    std::memcpy(spliced, text, text_length);
    std::size_t length = text_length;
    if (rest_length > 0) {
      spliced[length++] = '/';
      std::memcpy(spliced + length, rest, rest_length);
      length += rest_length;
    }
    spliced[length] = '\0';
    std::memcpy(todo_, spliced, length + 1);
    if (text[0] == '/') {
      status = Start(true);
      if (!status.ok()) return status;
    } else {
      at_ = 0;
    }
    // From the link to where its target starts: "/", or the link's own folder.
    if (!SafeStep(link, folder_st_)) return StepRefused();
    return Status();
  }

  // A link at the end whose text names nothing (a descriptor's entry in /proc: "pipe:[1234]")
  // that the kernel still follows: the output is that link, opened through the kernel as a
  // device or FIFO only. True when it is so; the walk then ends at the link.
  bool ThroughKernel() {
    if (end_link_dir_ < 0) return false;
    struct stat through;
    if (::fstatat(end_link_dir_, end_link_name_, &through, 0) != 0) return false;
    CloseFolder(&folder_);
    folder_ = end_link_dir_;
    end_link_dir_ = -1;
    folder_st_ = end_link_st_;
    out_.exists = true;
    out_.through_kernel = true;
    out_.st = through;
    std::memcpy(out_.name, end_link_name_, std::strlen(end_link_name_) + 1);
    return true;
  }

  char todo_[PATH_MAX] = {};
  std::size_t at_ = 0;
  int folder_ = -1;
  struct stat folder_st_ = {};
  int hops_ = 0;
  bool done_ = false;
  WalkedPath out_;
  int end_link_dir_ = -1;
  struct stat end_link_st_ = {};
  char end_link_name_[NAME_MAX + 1] = {};
};

}  // namespace

bool IsSafeStep(uid_t origin, uid_t destination, uid_t runner) {
  return origin == 0 || origin == runner || origin == destination;
}

bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

bool MayFollowLink(const struct stat& folder, const struct stat& link) {
  return link.st_uid == ::geteuid() || !IsSharedFolder(folder) || folder.st_uid == link.st_uid;
}

bool MayOpenFifo(const struct stat& folder, const struct stat& fifo) {
  return MayFollowLink(folder, fifo);  // the same three ways out as for a link
}

bool OutputIdentity(std::string_view path, struct stat* st) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  char text[PATH_MAX];
  std::memcpy(text, path.data(), path.size());
  text[path.size()] = '\0';
  WalkedPath walked;
  const bool found = WalkOutputPath(text, &walked).ok() && walked.exists;
  if (walked.dir_fd >= 0) ::close(walked.dir_fd);
  if (found) *st = walked.st;
  return found;
}

Status WalkOutputPath(const char* path, WalkedPath* out) {
  *out = WalkedPath();
  Walker walker;
  return walker.Run(path, out);
}

}  // namespace klov
