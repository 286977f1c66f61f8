#include "core/brain/overlay_connection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <string>

namespace vellicor::brain {

namespace {

// Written bytes are kept in blocks of this size.
constexpr sqlite3_int64 kBlock = 4096;

// One file as the connection sees it: blocks written in memory over what is on disk.
struct Content {
  bool exists = false;
  bool on_disk = false;          // what is on disk shows where nothing was written; else it is never read
  sqlite3_int64 size = 0;        // as the connection sees it
  sqlite3_int64 disk_shown = 0;  // how much of the file on disk still shows (a truncation hides the rest)
  std::map<sqlite3_int64, std::string> blocks;  // by block number, kBlock bytes each
};

}  // namespace

struct OverlayConnection::Files {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;  // the file system the files are read through
  std::string name;
  bool registered = false;
  std::map<std::string, Content> contents;  // by the name SQLite opens a file under, for the connection's life
};

namespace {

using Files = OverlayConnection::Files;

Files& files_of(sqlite3_vfs* vfs) { return *static_cast<Files*>(vfs->pAppData); }

// An open file. SQLite allocates it (szOsFile bytes) and sees only its first member.
struct OpenFile {
  sqlite3_file file{};
  Content* content = nullptr;
  std::unique_ptr<Content> unnamed;  // the content of a temporary file, which has no name
  sqlite3_file* disk = nullptr;      // the file on disk, opened read-only through the base file system
  bool main_db = false;
  int lock = SQLITE_LOCK_NONE;  // the level SQLite asked for
  bool disk_shared = false;     // the file on disk is held with a shared lock
};

OpenFile& open_file(sqlite3_file* file) { return *reinterpret_cast<OpenFile*>(file); }

void close_disk(OpenFile& f) {
  if (f.disk == nullptr) return;
  if (f.disk->pMethods != nullptr) f.disk->pMethods->xClose(f.disk);
  sqlite3_free(f.disk);
  f.disk = nullptr;
}

// Opens `name` on disk read-only; false when it is not there or cannot be opened.
bool open_disk(Files& files, OpenFile& f, const char* name, int flags) {
  auto* disk = static_cast<sqlite3_file*>(sqlite3_malloc(files.base->szOsFile));
  if (disk == nullptr) return false;
  std::memset(disk, 0, static_cast<std::size_t>(files.base->szOsFile));
  f.disk = disk;
  constexpr int kTypes = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB |
                         SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL |
                         SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
  int out = 0;
  if (files.base->xOpen(files.base, name, disk, (flags & kTypes) | SQLITE_OPEN_READONLY, &out) != SQLITE_OK) {
    close_disk(f);
    return false;
  }
  return true;
}

// Reads what the connection sees; past its end the bytes are zeros and the read is short.
int read_at(OpenFile& f, char* out, sqlite3_int64 amount, sqlite3_int64 offset) {
  const Content& c = *f.content;
  std::memset(out, 0, static_cast<std::size_t>(amount));
  const sqlite3_int64 end = std::min(offset + amount, c.size);
  for (sqlite3_int64 at = offset; at < end;) {
    const sqlite3_int64 block = at / kBlock;
    const sqlite3_int64 in_block = at % kBlock;
    const sqlite3_int64 n = std::min(kBlock - in_block, end - at);
    if (const auto written = c.blocks.find(block); written != c.blocks.end()) {
      std::memcpy(out + (at - offset), written->second.data() + in_block, static_cast<std::size_t>(n));
    } else if (c.on_disk && f.disk != nullptr && at < c.disk_shown) {
      const int rc =
          f.disk->pMethods->xRead(f.disk, out + (at - offset), static_cast<int>(std::min(n, c.disk_shown - at)), at);
      // A short read has filled the rest with zeros.
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    }
    at += n;
  }
  return offset + amount > c.size ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int x_close(sqlite3_file* file) {
  OpenFile& f = open_file(file);
  if (f.disk_shared) f.disk->pMethods->xUnlock(f.disk, SQLITE_LOCK_NONE);
  close_disk(f);
  f.~OpenFile();
  return SQLITE_OK;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  return read_at(open_file(file), static_cast<char*>(out), amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  OpenFile& f = open_file(file);
  Content& c = *f.content;
  const auto* bytes = static_cast<const char*>(data);
  for (sqlite3_int64 at = offset; at < offset + amount;) {
    const sqlite3_int64 block = at / kBlock;
    const sqlite3_int64 in_block = at % kBlock;
    const sqlite3_int64 n = std::min(kBlock - in_block, offset + amount - at);
    auto written = c.blocks.find(block);
    if (written == c.blocks.end()) {
      std::string seen(static_cast<std::size_t>(kBlock), '\0');
      const int rc = read_at(f, seen.data(), kBlock, block * kBlock);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      written = c.blocks.emplace(block, std::move(seen)).first;
    }
    std::memcpy(written->second.data() + in_block, bytes + (at - offset), static_cast<std::size_t>(n));
    at += n;
  }
  c.size = std::max(c.size, offset + amount);
  return SQLITE_OK;
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  Content& c = *open_file(file).content;
  if (size < c.size) {
    std::erase_if(c.blocks, [&](const auto& entry) { return entry.first * kBlock >= size; });
    if (const auto last = c.blocks.find(size / kBlock); last != c.blocks.end()) {
      std::fill(last->second.begin() + size % kBlock, last->second.end(), '\0');
    }
    c.disk_shown = std::min(c.disk_shown, size);
  }
  c.size = size;
  return SQLITE_OK;
}

int x_sync(sqlite3_file*, int) { return SQLITE_OK; }

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  *size = open_file(file).content->size;
  return SQLITE_OK;
}

// A reader's shared lock is taken on disk; the levels above it only recorded.
int x_lock(sqlite3_file* file, int level) {
  OpenFile& f = open_file(file);
  if (level >= SQLITE_LOCK_SHARED && f.main_db && f.disk != nullptr && !f.disk_shared) {
    if (const int rc = f.disk->pMethods->xLock(f.disk, SQLITE_LOCK_SHARED); rc != SQLITE_OK) return rc;
    f.disk_shared = true;
  }
  f.lock = std::max(f.lock, level);
  return SQLITE_OK;
}

int x_unlock(sqlite3_file* file, int level) {
  OpenFile& f = open_file(file);
  if (level == SQLITE_LOCK_NONE && f.disk_shared) {
    if (const int rc = f.disk->pMethods->xUnlock(f.disk, SQLITE_LOCK_NONE); rc != SQLITE_OK) return rc;
    f.disk_shared = false;
  }
  f.lock = std::min(f.lock, level);
  return SQLITE_OK;
}

// Whether a writer holds the file: this connection, or another one on disk.
int x_check_reserved_lock(sqlite3_file* file, int* reserved) {
  OpenFile& f = open_file(file);
  *reserved = 0;
  if (f.lock >= SQLITE_LOCK_RESERVED) {
    *reserved = 1;
    return SQLITE_OK;
  }
  if (f.disk == nullptr) return SQLITE_OK;
  return f.disk->pMethods->xCheckReservedLock(f.disk, reserved);
}

int x_file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }

int x_sector_size(sqlite3_file* file) {
  OpenFile& f = open_file(file);
  return f.disk != nullptr ? f.disk->pMethods->xSectorSize(f.disk) : static_cast<int>(kBlock);
}

// As on disk, which decides how SQLite lays a journal out and so how it reads one back; but never
// atomic batches, which would ask for file controls that only a real file answers.
int x_device_characteristics(sqlite3_file* file) {
  OpenFile& f = open_file(file);
  if (f.disk == nullptr) return 0;
  return f.disk->pMethods->xDeviceCharacteristics(f.disk) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}

const sqlite3_io_methods kMethods = {
    1,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    // Version 1: no shared memory and no memory mapping.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int x_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  Files& files = files_of(vfs);
  file->pMethods = nullptr;
  auto* f = new (file) OpenFile{};
  f->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (name == nullptr) {
    f->unnamed = std::make_unique<Content>();
    f->unnamed->exists = true;
    f->content = f->unnamed.get();
  } else {
    auto [at, first] = files.contents.try_emplace(name);
    Content& c = at->second;
    if (first || (c.exists && c.on_disk)) {
      const bool there = open_disk(files, *f, name, flags);
      if (first && there) {
        sqlite3_int64 size = 0;
        if (const int rc = f->disk->pMethods->xFileSize(f->disk, &size); rc != SQLITE_OK) {
          close_disk(*f);
          files.contents.erase(at);
          f->~OpenFile();
          return rc;
        }
        c = Content{.exists = true, .on_disk = true, .size = size, .disk_shown = size, .blocks = {}};
      } else if (!there && c.exists) {
        // Seen before, gone from disk since.
        f->~OpenFile();
        return SQLITE_CANTOPEN;
      }
    }
    if (!c.exists) {
      if ((flags & SQLITE_OPEN_CREATE) == 0) {
        close_disk(*f);
        f->~OpenFile();
        return SQLITE_CANTOPEN;
      }
      // Made anew in memory: nothing on disk shows through.
      close_disk(*f);
      c = Content{.exists = true, .blocks = {}};
    }
    f->content = &c;
  }
  if (out_flags != nullptr) *out_flags = flags;
  file->pMethods = &kMethods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs* vfs, const char* name, int) {
  files_of(vfs).contents[name] = Content{};
  return SQLITE_OK;
}

int x_access(sqlite3_vfs* vfs, const char* name, int, int* result) {
  Files& files = files_of(vfs);
  if (const auto seen = files.contents.find(name); seen != files.contents.end()) {
    *result = seen->second.exists ? 1 : 0;
    return SQLITE_OK;
  }
  // Whatever is on disk may also be written, here.
  return files.base->xAccess(files.base, name, SQLITE_ACCESS_EXISTS, result);
}

// The rest is the base file system's: Base<&sqlite3_vfs::xSleep>::call, and so on.
template <auto Method>
struct Base;
template <typename Result, typename... Args, Result (*sqlite3_vfs::*Method)(sqlite3_vfs*, Args...)>
struct Base<Method> {
  static Result call(sqlite3_vfs* vfs, Args... args) {
    sqlite3_vfs* base = files_of(vfs).base;
    return (base->*Method)(base, args...);
  }
};

int x_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  sqlite3_vfs* base = files_of(vfs).base;
  if (base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr) return base->xCurrentTimeInt64(base, now);
  double days = 0;
  const int rc = base->xCurrentTime(base, &days);
  *now = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

std::atomic<unsigned> next_name{0};

}  // namespace

OverlayConnection::OverlayConnection() : files_(std::make_unique<Files>()) {}

OverlayConnection::~OverlayConnection() {
  db_.reset();
  if (files_->registered) sqlite3_vfs_unregister(&files_->vfs);
}

SqlResult<std::unique_ptr<OverlayConnection>> OverlayConnection::open(const std::filesystem::path& path) {
  std::unique_ptr<OverlayConnection> overlay(new OverlayConnection());
  Files& files = *overlay->files_;
  files.base = sqlite3_vfs_find(nullptr);
  if (files.base == nullptr) return std::unexpected(SqlError{"no file system for the database"});
  files.name = "vellicor-overlay-" + std::to_string(next_name++);
  sqlite3_vfs& vfs = files.vfs;
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(OpenFile));
  vfs.mxPathname = files.base->mxPathname;
  vfs.zName = files.name.c_str();
  vfs.pAppData = &files;
  vfs.xOpen = x_open;
  vfs.xDelete = x_delete;
  vfs.xAccess = x_access;
  vfs.xFullPathname = Base<&sqlite3_vfs::xFullPathname>::call;
  vfs.xDlOpen = Base<&sqlite3_vfs::xDlOpen>::call;
  vfs.xDlError = Base<&sqlite3_vfs::xDlError>::call;
  vfs.xDlSym = Base<&sqlite3_vfs::xDlSym>::call;
  vfs.xDlClose = Base<&sqlite3_vfs::xDlClose>::call;
  vfs.xRandomness = Base<&sqlite3_vfs::xRandomness>::call;
  vfs.xSleep = Base<&sqlite3_vfs::xSleep>::call;
  vfs.xCurrentTime = Base<&sqlite3_vfs::xCurrentTime>::call;
  vfs.xGetLastError = Base<&sqlite3_vfs::xGetLastError>::call;
  vfs.xCurrentTimeInt64 = x_current_time_int64;
  if (const int rc = sqlite3_vfs_register(&vfs, 0); rc != SQLITE_OK)
    return std::unexpected(SqlError{sqlite3_errstr(rc), rc});
  files.registered = true;
  auto db = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, files.name.c_str());
  if (!db) return std::unexpected(db.error());
  // Without shared memory, a file in WAL mode can be read only by a connection that holds it alone.
  if (auto ok = db->exec("PRAGMA locking_mode=EXCLUSIVE"); !ok) return std::unexpected(ok.error());
  overlay->db_ = std::move(*db);
  return overlay;
}

}  // namespace vellicor::brain
