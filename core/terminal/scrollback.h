#pragma once
// The bounded output history of one terminal: a byte ring that keeps the newest bytes. It starts
// small and grows up to its limit; appending past the limit drops the oldest bytes. Cut by bytes, so
// the oldest byte kept may sit inside a character or an escape sequence.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::terminal {

class ByteRing {
 public:
  static constexpr std::size_t kInitialCapacity = 65536;
  static constexpr std::size_t kDefaultLimit = 524288;

  explicit ByteRing(std::size_t limit = kDefaultLimit);

  void append(std::string_view bytes);
  // All bytes held, oldest first.
  std::string copy() const;
  std::size_t size() const { return size_; }

 private:
  void grow_to(std::size_t capacity);

  std::size_t limit_;
  std::vector<char> buf_;
  std::size_t head_ = 0;  // index of the oldest byte
  std::size_t size_ = 0;
};

// A ring behind its own lock, shared by a terminal's read thread and the registry.
//
// The read thread hands each chunk on while the lock is still held (`append_then`), and a re-attach
// copies the ring and swaps the reader of the chunks under the same lock (`copy_then`): every chunk
// is then either in the copy or handed to the new reader, never both and never neither.
class Scrollback {
 public:
  explicit Scrollback(std::size_t limit = ByteRing::kDefaultLimit) : ring_(limit) {}

  template <typename Then>
  void append_then(std::string_view bytes, Then then) {
    std::lock_guard lock(m_);
    ring_.append(bytes);
    then();
  }
  template <typename Then>
  std::string copy_then(Then then) const {
    std::lock_guard lock(m_);
    std::string out = ring_.copy();
    then();
    return out;
  }

 private:
  mutable std::mutex m_;
  ByteRing ring_;
};

}  // namespace vellicor::terminal
