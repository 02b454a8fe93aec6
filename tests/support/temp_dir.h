// Test support for files on disk: a fresh directory under the system's temporary directory,
// removed with everything in it when the TempDir goes out of scope, and a writer of exact
// bytes (CR, LF and Ctrl-Z included) into a file of it.
#ifndef KLOV_TESTS_SUPPORT_TEMP_DIR_H_
#define KLOV_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace klov {
namespace testing_support {

class TempDir {
 public:
  // The name is short so that paths in it fit the 79 characters of a path setting.
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ =
          std::filesystem::temp_directory_path() / ("klov" + std::to_string(random() % 1000000));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) return;
    }
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file in the directory.
  std::string PathOf(std::string_view name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

  // Writes the bytes as the whole content of the named file; returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything written to a stream (a tmpfile() standing in for standard output), from its
// start.
inline std::string ReadWholeStream(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace testing_support
}  // namespace klov

#endif  // KLOV_TESTS_SUPPORT_TEMP_DIR_H_
