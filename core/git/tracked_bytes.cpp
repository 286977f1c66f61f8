#include "core/git/tracked_bytes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/ids.h"
#include "core/base/lines.h"
#include "core/base/unique_fd.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

// `path` as a line of `git hash-object --stdin-paths`, which takes a line that begins with a double
// quote for a C-style quoted path: every path is quoted, so none is read as another.
std::string quoted_line(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\"\n";
  return out;
}

// Of `entries`, those whose bytes in the folder are not their blob's.
std::expected<std::vector<const IndexEntry*>, std::string> unlike_their_blob(
    const WorktreeLook& look, const std::vector<const IndexEntry*>& entries) {
  std::string input;
  for (const IndexEntry* entry : entries) input += quoted_line(entry->path);
  const auto oids = look.run_raw({"hash-object", "--no-filters", "--stdin-paths"}, input);
  if (!oids) return std::unexpected(oids.error().message());
  const std::vector<std::string> lines = text_lines(*oids);
  if (lines.size() != entries.size())
    return std::unexpected("git hash-object named " + std::to_string(lines.size()) + " blobs for " +
                           std::to_string(entries.size()) + " files");
  std::vector<const IndexEntry*> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (lines[i] != entries[i]->oid) out.push_back(entries[i]);
  }
  return out;
}

// The empty tree, which every repository has without storing it: the marker's object.
std::string_view empty_tree(std::string_view oid_like) {
  return oid_like.size() == 64 ? "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321"
                               : "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
}

// Compares what `git cat-file --filters` writes, as it comes, with the files in the folder.
//
// Asked in a batch, git heads each checkout with the blob's size before conversion, not the size
// of what follows, so the output cannot be cut by its headers. Each file's request is therefore
// followed by one for the empty tree under a name drawn at random now, which git repeats in that
// request's header: the file's checkout ends exactly where that header begins, since no file written
// before the check can hold a name drawn after it.
class CheckoutComparer {
 public:
  // A batch of `entries`, with its header lines as `--batch=%(objectname) %(objecttype) %(rest)`
  // writes them; or (`bare`) one entry's checkout alone, as `cat-file --filters --path` writes it.
  CheckoutComparer(fs::path folder, std::vector<const IndexEntry*> entries, bool bare)
      : folder_(std::move(folder)), entries_(std::move(entries)), bare_(bare), marker_(new_hook_token()) {
    step_ = bare_ ? Step::file : Step::header;
    if (!entries_.empty()) begin_entry();
  }

  // The batch's input: each file's request, then its marker's, NUL-ended.
  std::string input() const {
    std::string out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      out += entries_[i]->oid + " " + entries_[i]->path;
      out.push_back('\0');
      out += std::string(empty_tree(entries_[i]->oid)) + " " + marker_name(i);
      out.push_back('\0');
    }
    return out;
  }

  // Takes the next piece of git's output; false once the answer is known (a file differs) or the
  // output is not what was asked for.
  bool take(std::string_view chunk) {
    while (!chunk.empty() && !decided()) {
      switch (step_) {
        case Step::header:
        case Step::trailer: match_literal(chunk); break;
        case Step::file: match_file(chunk); break;
        case Step::done: error_ = "git cat-file wrote more than it was asked for"; break;
      }
    }
    return !decided();
  }

  // After git's output ended: the file that differs, none, or why it could not be told.
  std::expected<std::optional<std::string>, std::string> finish() {
    if (!decided() && bare_ && step_ == Step::file) {
      // The checkout ended: so must the file.
      if (!file_at_end()) differs_ = entries_[index_]->path;
      if (!decided()) step_ = Step::done;
    }
    if (error_) return std::unexpected(*error_);
    if (differs_) return differs_;
    if (step_ != Step::done) {
      return std::unexpected("git cat-file ended before it wrote the checkout of " + entries_[index_]->path);
    }
    return std::nullopt;
  }

 private:
  enum class Step { header, file, trailer, done };

  std::string marker_name(std::size_t i) const { return "vellicor-" + marker_ + "-" + std::to_string(i); }

  bool decided() const { return error_.has_value() || differs_.has_value(); }

  void begin_entry() {
    const IndexEntry& entry = *entries_[index_];
    if (!bare_) {
      literal_ = entry.oid + " blob " + entry.path + "\n";
      literal_at_ = 0;
    }
    file_.reset(::open((folder_ / entry.path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // One that cannot be read counts as different.
    if (!file_) differs_ = entry.path;
    buffered_ = 0;
    used_ = 0;
  }

  void match_literal(std::string_view& chunk) {
    const std::size_t n = std::min(chunk.size(), literal_.size() - literal_at_);
    if (chunk.substr(0, n) != std::string_view(literal_).substr(literal_at_, n)) {
      // Past a file's bytes, anything but its marker means git's checkout is longer.
      if (step_ == Step::trailer) {
        differs_ = entries_[index_]->path;
      } else {
        error_ = "git cat-file gave no checkout of " + entries_[index_]->path;
      }
      return;
    }
    chunk.remove_prefix(n);
    literal_at_ += n;
    if (literal_at_ < literal_.size()) return;
    if (step_ == Step::header) {
      step_ = Step::file;
      return;
    }
    // The marker's header, its empty content and the line feed after it: the next file.
    if (++index_ == entries_.size()) {
      step_ = Step::done;
      return;
    }
    step_ = Step::header;
    begin_entry();
  }

  void match_file(std::string_view& chunk) {
    if (used_ == buffered_) {
      const ssize_t n = ::read(file_.get(), buffer_.data(), buffer_.size());
      if (n < 0) {
        differs_ = entries_[index_]->path;
        return;
      }
      if (n == 0) {
        // The file ended: git's next bytes must end its checkout.
        file_.reset();
        step_ = Step::trailer;
        literal_ = "\n" + std::string(empty_tree(entries_[index_]->oid)) + " tree " + marker_name(index_) + "\n\n";
        literal_at_ = 0;
        return;
      }
      buffered_ = static_cast<std::size_t>(n);
      used_ = 0;
    }
    const std::size_t n = std::min(chunk.size(), buffered_ - used_);
    if (!std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                    buffer_.begin() + static_cast<std::ptrdiff_t>(used_))) {
      differs_ = entries_[index_]->path;
      return;
    }
    chunk.remove_prefix(n);
    used_ += n;
  }

  // Whether the open file has no bytes left past those compared.
  bool file_at_end() {
    if (used_ < buffered_) return false;
    char extra = 0;
    return ::read(file_.get(), &extra, 1) == 0;
  }

  fs::path folder_;
  std::vector<const IndexEntry*> entries_;
  bool bare_;
  std::string marker_;
  std::size_t index_ = 0;
  Step step_;
  std::string literal_;
  std::size_t literal_at_ = 0;
  UniqueFd file_;
  std::array<char, 65536> buffer_{};
  std::size_t buffered_ = 0;
  std::size_t used_ = 0;
  std::optional<std::string> differs_;
  std::optional<std::string> error_;
};

// Runs git for `comparer` and gives its answer.
std::expected<std::optional<std::string>, std::string> compare(const WorktreeLook& look,
                                                               const std::vector<std::string>& args,
                                                               std::string_view input, CheckoutComparer& comparer) {
  const auto ran = look.run_streamed(args, input, [&](std::string_view chunk) { return comparer.take(chunk); });
  auto answer = comparer.finish();
  // A difference found ends git early; short of one, git's own failure says why.
  if (answer && *answer) return answer;
  if (!ran) return std::unexpected(ran.error().message());
  return answer;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> file_unlike_its_checkout(
    const WorktreeLook& look, const std::vector<IndexEntry>& entries) {
  // Files left out of a sparse checkout (skip-worktree) are not in the folder; the caller keeps a
  // worktree where one is.
  std::vector<const IndexEntry*> files;
  for (const IndexEntry& entry : entries) {
    if ((entry.mode == "100644" || entry.mode == "100755") && entry.stage == '0' && entry.tag != 'S') {
      files.push_back(&entry);
    }
  }
  if (files.empty()) return std::nullopt;

  // Most are their blob byte for byte; only the others are compared with their checkout.
  const auto unlike = unlike_their_blob(look, files);
  if (!unlike) return std::unexpected(unlike.error());
  if (unlike->empty()) return std::nullopt;

  // Git's batch input drops the white space a path begins with: such paths are asked one by one.
  std::vector<const IndexEntry*> batch;
  for (const IndexEntry* entry : *unlike) {
    if (entry->path.starts_with(' ') || entry->path.starts_with('\t')) {
      CheckoutComparer alone(look.folder(), {entry}, true);
      auto answer = compare(look, {"cat-file", "--filters", "--path=" + entry->path, entry->oid}, {}, alone);
      if (!answer || *answer) return answer;
    } else {
      batch.push_back(entry);
    }
  }
  if (batch.empty()) return std::nullopt;
  CheckoutComparer comparer(look.folder(), batch, false);
  return compare(look, {"cat-file", "--buffer", "--batch=%(objectname) %(objecttype) %(rest)", "--filters", "-z"},
                 comparer.input(), comparer);
}

}  // namespace vellicor::git
