// The program's one fixed sequence: the usage path, or the brief banner, the options, the
// greeting, the template and the bulletin, then exit code 0.
#ifndef KLOV_APP_RUN_H_
#define KLOV_APP_RUN_H_

namespace klov {

// Installs the host's files, and sets up the console and the break handlers on the real
// platform.
void StartPlatform();

// Never returns: every path ends the process with its exit code.
[[noreturn]] void RunProgram();

}  // namespace klov

#endif  // KLOV_APP_RUN_H_
