/*
 * Keeps the newest `limit_` bytes in a circular buffer. Appending enlarges the buffer towards the
 * limit before any old byte is overwritten, and copying unrolls the ring into one string, oldest
 * byte first. Nothing here locks, so callers must serialise access.
 */
#include "core/terminal/scrollback.h"

#include <algorithm>
#include <cstring>

namespace vellicor::terminal {

ByteRing::ByteRing(std::size_t limit) : limit_(limit), buf_(std::min(kInitialCapacity, limit)) {}

// `capacity` must be at least `size_`. copy() straightens the ring, so the oldest byte lands at
// index 0 and `head_` restarts there.
void ByteRing::grow_to(std::size_t capacity) {
  std::vector<char> bigger(capacity);
  const std::string old = copy();
  std::memcpy(bigger.data(), old.data(), old.size());
  buf_ = std::move(bigger);
  head_ = 0;
}

void ByteRing::append(std::string_view bytes) {
  if (limit_ == 0) return;
  if (bytes.size() >= limit_) {
    // Only the newest `limit_` bytes of this chunk survive.
    if (buf_.size() < limit_) buf_.resize(limit_);
    std::memcpy(buf_.data(), bytes.data() + bytes.size() - limit_, limit_);
    head_ = 0;
    size_ = limit_;
    return;
  }
  const std::size_t wanted = size_ + bytes.size();
  if (wanted > buf_.size() && buf_.size() < limit_) {
    // Doubling spares small appends a reallocation each time: a full 65536-byte buffer given one
    // more byte grows to 131072, if the limit allows.
    grow_to(std::min(limit_, std::max(wanted, buf_.size() * 2)));
  }
  const std::size_t cap = buf_.size();
  // With cap 10, `head_` 1 and `size_` 8, four new bytes put one at index 9 and three at 0 to 2;
  // `wanted` is 12, so `head_` moves to 3.
  const std::size_t tail = (head_ + size_) % cap;
  const std::size_t first = std::min(bytes.size(), cap - tail);
  std::memcpy(buf_.data() + tail, bytes.data(), first);
  std::memcpy(buf_.data(), bytes.data() + first, bytes.size() - first);
  if (wanted > cap) {
    // Full: the write went over the oldest bytes.
    head_ = (head_ + (wanted - cap)) % cap;
    size_ = cap;
  } else {
    size_ = wanted;
  }
}

std::string ByteRing::copy() const {
  std::string out;
  out.resize(size_);
  const std::size_t cap = buf_.size();
  if (size_ == 0) return out;
  const std::size_t first = std::min(size_, cap - head_);
  std::memcpy(out.data(), buf_.data() + head_, first);
  std::memcpy(out.data() + first, buf_.data(), size_ - first);
  return out;
}

}  // namespace vellicor::terminal
