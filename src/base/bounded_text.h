// BoundedText<N>: a text of 0 to N single-byte (code page 437) characters held in place.
// Every assignment and join keeps the first N characters, so the length bounds of paths,
// lines, dates and greetings hold by construction; no operation ever allocates. Lines and
// the texts of records hold at most 255 characters; paths and the messages that name them
// are longer.
#ifndef KLOV_BASE_BOUNDED_TEXT_H_
#define KLOV_BASE_BOUNDED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace klov {

template <std::size_t N>
class BoundedText {
  static_assert(N >= 1, "a bounded text has room for a character");
  // The length in one byte where it fits: most texts are short and copied often.
  using LengthType = std::conditional_t<(N <= 255), unsigned char,
                                        std::conditional_t<(N <= 65535), uint16_t, uint32_t>>;

 public:
  static constexpr std::size_t kCapacity = N;

  BoundedText() {}
  // Copies only the characters in use: texts are copied often and most are short.
  BoundedText(const BoundedText& other) { Assign(other.View()); }
  BoundedText& operator=(const BoundedText& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  // Implicit on purpose: a longer text keeps its first N characters, as every assignment does.
  BoundedText(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
  BoundedText(const char* text) : BoundedText(std::string_view(text)) {}  // NOLINT
  template <std::size_t M>
  BoundedText(const BoundedText<M>& other) {  // NOLINT(google-explicit-constructor)
    Assign(other.View());
  }

  void Assign(std::string_view text) {
    length_ = 0;
    Append(text);
  }
  // Appends as much of the text as fits; the rest is dropped.
  void Append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(data_ + length_, text.data(), n);
    length_ = static_cast<LengthType>(length_ + n);
  }
  void Append(char c) {
    if (length_ < N) data_[length_++] = c;
  }
  // Appends the character count times, as far as it fits.
  void AppendRepeated(char c, std::size_t count) {
    std::size_t room = N - length_;
    std::size_t n = count < room ? count : room;
    if (n > 0) std::memset(data_ + length_, c, n);
    length_ = static_cast<LengthType>(length_ + n);
  }
  template <std::size_t M>
  void Append(const BoundedText<M>& other) {
    Append(other.View());
  }
  template <typename T>
  BoundedText& operator+=(const T& text) {
    Append(text);
    return *this;
  }

  // Takes the first length characters (at most N) of a room of exactly N bytes. Copying
  // the whole room at once is cheaper for the decoder than a copy of varying length.
  void AssignRoom(const char* room, std::size_t length) {
    std::memcpy(data_, room, N);
    length_ = static_cast<LengthType>(length < N ? length : N);
  }

  void Clear() { length_ = 0; }
  // Keeps the first n characters (no effect when the text is not longer).
  void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<LengthType>(n);
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == N; }
  // 0-based; the caller keeps i below Length().
  char operator[](std::size_t i) const { return data_[i]; }
  const char* Data() const { return data_; }
  std::string_view View() const { return std::string_view(data_, length_); }
  operator std::string_view() const { return View(); }  // NOLINT(google-explicit-constructor)

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.View() == b; }
  friend bool operator!=(const BoundedText& a, std::string_view b) { return a.View() != b; }

 private:
  LengthType length_ = 0;
  char data_[N];  // only the first length_ characters are ever read
};

// The bounds that the system's texts use.
using Text = BoundedText<255>;       // template, header and bulletin lines; CodedText
using CodedText = BoundedText<255>;  // a Text that may carry colour codes
// A path of the run settings holds one byte more than the longest path that the host
// takes (4,095 bytes, PATH_MAX with its end byte), so that a longer one, cut here, still
// fails its open as too long instead of naming another file.
constexpr std::size_t kPathRoom = 4096;
using PathText = BoundedText<kPathRoom>;
// One command-line argument, whole: the host passes none longer (MAX_ARG_STRLEN, 32 pages,
// with its end byte), so no argument is ever cut.
using ArgumentText = BoundedText<131072>;
// A console message that may name a path or an argument in full.
using MessageText = BoundedText<kPathRoom + 256>;
using DateText = BoundedText<13>;      // FirstDate, FirstTime, the release date
using GreetingText = BoundedText<30>;  // the greeting of the day

// Joins texts into a Text (first 255 characters kept).
template <typename... Parts>
Text Join(const Parts&... parts) {
  Text text;
  (text.Append(static_cast<std::string_view>(parts)), ...);
  return text;
}

// Joins texts into a message that names a path whole.
template <typename... Parts>
MessageText JoinMessage(const Parts&... parts) {
  MessageText text;
  (text.Append(static_cast<std::string_view>(parts)), ...);
  return text;
}

}  // namespace klov

#endif  // KLOV_BASE_BOUNDED_TEXT_H_
