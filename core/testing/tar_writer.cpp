/*
 * Gathers a tar archive in memory as a list of pieces and compresses it only when `gzip` is
 * called. Each entry is a header block followed by its data and the zeros that fill its last
 * block. Long runs of zeros are kept as a count until then. Names, types and sizes are written as
 * given, so a test can build archives that a reader must refuse.
 */
#include "core/testing/tar_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/update/tar_format.h"

namespace vellicor::testing {

namespace tar = update::tar;

namespace {

// Zero-padded octal digits filling all but the field's last byte, which stays NUL.
void put_octal(char* header, tar::Field field, unsigned long long value) {
  // Goes from right to left, three bits a digit: 0644 in a field of 8 becomes "0000644" and the
  // last byte is left alone. Digits that do not fit are dropped from the high end.
  for (std::size_t i = field.size - 1; i-- > 0; value >>= 3) {
    header[field.offset + i] = static_cast<char>('0' + (value & 7));
  }
}

// Cuts text longer than the field, and text that fills it gets no closing NUL. Shorter text ends
// in the zeros the header began with.
void put_text(char* header, tar::Field field, const std::string& text) {
  std::memcpy(header + field.offset, text.data(), std::min(text.size(), field.size));
}

}  // namespace

void TarWriter::header(const std::string& name, char type, std::uint64_t size, unsigned mode, const std::string& link) {
  char header[tar::kBlock] = {};
  put_text(header, tar::kName, name);
  put_octal(header, tar::kMode, mode);
  put_octal(header, tar::kUid, 0);
  put_octal(header, tar::kGid, 0);
  put_octal(header, tar::kSize, size);
  put_octal(header, tar::kMtime, 0);
  header[tar::kTypeFlag.offset] = type;
  put_text(header, tar::kLinkName, link);
  std::memcpy(header + tar::kMagic.offset, "ustar", tar::kMagic.size);  // with its NUL
  std::memcpy(header + tar::kVersion.offset, "00", tar::kVersion.size);
  // The checksum is defined over a header whose own checksum field holds spaces, so they go in
  // before the sum is taken.
  std::memset(header + tar::kChecksum.offset, ' ', tar::kChecksum.size);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  // The field is passed one byte short: with its 8 bytes that gives six digits, and the last two
  // bytes keep their spaces.
  put_octal(header, tar::Field{tar::kChecksum.offset, tar::kChecksum.size - 1}, sum);
  pieces_.push_back({std::string(header, sizeof header)});
}

TarWriter& TarWriter::add(const std::string& name, char type, const std::string& data, unsigned mode,
                          const std::string& link) {
  header(name, type, data.size(), mode, link);
  pieces_.push_back({data, tar::padding_after(data.size())});
  return *this;
}

TarWriter& TarWriter::zeros(const std::string& name, std::uint64_t size) {
  header(name, tar::kFile, size, 0644, "");
  pieces_.push_back({"", size + tar::padding_after(size)});
  return *this;
}

TarWriter& TarWriter::pax(const std::string& key, const std::string& value) {
  // The length at the front of a record counts its own digits too. For path "ab" the rest is 9
  // characters; the search starts at 10, finds 2 + 9 = 11, and settles on 11.
  std::string record = " " + key + "=" + value + "\n";
  std::size_t length = record.size() + 1;
  while (std::to_string(length).size() + record.size() != length) ++length;
  return add("PaxHeader", tar::kPaxHeader, std::to_string(length) + record);
}

std::string TarWriter::gzip() const {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out;
  char buffer[64 * 1024];
  const std::string zero_run(sizeof buffer, '\0');
  auto feed = [&](std::string_view bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      // An empty piece, such as a folder's data, can give Z_BUF_ERROR, which only means there was
      // nothing to do.
      if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0);
  };
  for (const Piece& piece : pieces_) {
    feed(piece.bytes, Z_NO_FLUSH);
    // Feeds one 64 KiB run again and again, so the size of the entry does not matter for the input
    // held.
    for (std::uint64_t left = piece.zeros; left > 0;) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, zero_run.size()));
      feed(std::string_view(zero_run).substr(0, step), Z_NO_FLUSH);
      left -= step;
    }
  }
  feed(std::string(2 * tar::kBlock, '\0'), Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace vellicor::testing
