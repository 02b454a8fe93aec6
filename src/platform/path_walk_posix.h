// The walk of an output path by descriptor, shared by every writer of the programs: each
// folder is opened from the one before it with O_NOFOLLOW, so that no folder checked is
// ever looked up again by its path, and a symbolic link met on the way is followed by hand,
// only where the kernel's protected-symlinks rule would follow it: the link is the user's
// own, or its folder is not both sticky and world-writable, or the folder's owner owns it.
// Each step is safe besides: from a folder into the next folder or link, and from a link
// to where its target starts ("/", or the link's own folder for a relative text), the
// origin is root's, the runner's, or of the same owner as the destination; so no user's
// folder or link leads another's run into files of a different user. The file at the end
// is not a step: a bulletin of root's in the bbs user's folder is replaced by root's runs.
// POSIX layer only.
#ifndef KLOV_PLATFORM_PATH_WALK_POSIX_H_
#define KLOV_PLATFORM_PATH_WALK_POSIX_H_

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "platform/status.h"

namespace klov {

struct WalkedPath {
  int dir_fd = -1;               // the last folder, open for reading (else O_PATH); the caller's
  struct stat dir_st = {};       // that folder
  char name[NAME_MAX + 1] = {};  // the last name in it, after the links at the end
  bool exists = false;           // name exists in the folder; st is its lstat
  struct stat st = {};
  // name is a link whose text names nothing, but that the kernel follows all the same (a
  // descriptor's entry in /proc: /dev/stdout on a pipe): st is what it leads to.
  bool through_kernel = false;
};

// Walks the path (absolute, or from the current folder) to its last folder and name,
// following the links among its folders and at its end by the rule above. A link at the
// end whose target does not exist leads to that target (a bulletin is made where a
// dangling link points). On failure nothing stays open.
Status WalkOutputPath(const char* path, WalkedPath* out);
// The file that the output path leads to by that walk, when one exists there.
bool OutputIdentity(std::string_view path, struct stat* st);

// The safe-step rule for a step from a folder or link of the origin's owner to a file of
// the destination's, in a run of the runner's.
bool IsSafeStep(uid_t origin, uid_t destination, uid_t runner);
// The kernel's protected-symlinks rule for a link of the given owner in a folder.
bool MayFollowLink(const struct stat& folder, const struct stat& link);
// The protected-FIFOs rule: a FIFO in a sticky, world-writable folder that neither the
// runner nor the folder's owner owns is not opened.
bool MayOpenFifo(const struct stat& folder, const struct stat& fifo);
// True for a folder that is both sticky and world-writable (/tmp).
bool IsSharedFolder(const struct stat& folder);

}  // namespace klov

#endif  // KLOV_PLATFORM_PATH_WALK_POSIX_H_
