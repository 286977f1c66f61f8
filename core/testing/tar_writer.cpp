#include "core/testing/tar_writer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace vellicor::testing {

namespace {

// Zero-padded octal digits filling all but the field's last byte, which stays NUL.
void put_octal(char* at, std::size_t size, unsigned long long value) {
  for (std::size_t i = size - 1; i-- > 0; value >>= 3) at[i] = static_cast<char>('0' + (value & 7));
}

}  // namespace

TarWriter& TarWriter::add(const std::string& name, char type, const std::string& data, unsigned mode,
                          const std::string& link) {
  char header[512] = {};
  std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 100));
  put_octal(header + 100, 8, mode);
  put_octal(header + 108, 8, 0);
  put_octal(header + 116, 8, 0);
  put_octal(header + 124, 12, data.size());
  put_octal(header + 136, 12, 0);
  header[156] = type;
  std::memcpy(header + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  std::memcpy(header + 257,
              "ustar\0"
              "00",
              8);
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  put_octal(header + 148, 7, sum);
  tar_.append(header, sizeof header);
  tar_ += data;
  tar_.append((512 - data.size() % 512) % 512, '\0');
  return *this;
}

TarWriter& TarWriter::pax_path(const std::string& path) {
  std::string record = " path=" + path + "\n";
  std::size_t length = record.size() + 1;
  while (std::to_string(length).size() + record.size() != length) ++length;
  return add("PaxHeader", 'x', std::to_string(length) + record);
}

std::string TarWriter::gzip() const {
  const std::string tar = tar_ + std::string(1024, '\0');
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, tar.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace vellicor::testing
