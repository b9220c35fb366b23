// The pool file: save (temporary file, synchronise, rename) and load.
#include "kernel/pool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "base/panic.h"
#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::pool_persist {

namespace {

constexpr unsigned char kPoolMagic[4] = {'T', 'S', 'R', 'P'};
constexpr std::size_t kBufferSize = 8192;
constexpr uint64_t kMinRecordSize = 5;

void put_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// Records written between two polls of the budget by a save.
constexpr uint64_t kPollRecords = 1024;

// Writes the header and the nodes of every id claimed when the write
// starts into `buf`, handing it to `drain` whenever it holds at least
// kBufferSize bytes and once at the end. Stops when drain fails, or, with
// `stop` given, when the budget refuses (every kPollRecords records, one
// step each), with the refusal in *stop.
//
// Entries may become ready out of id order while other threads intern, so
// an id that is claimed but not yet written is waited for (the pool
// guarantees that every claimed id is written or, when an id-block run
// reserved it and never used it, becomes a hole). Holes are left out: the
// records of a pool with holes are its nodes in id order, every reference
// renumbered to its record's position, so the order of the ids -- which
// orders the operands of sums and products -- is kept, and every reference
// still names an earlier record.
template <class Drain>
bool write_pool(const ExprPool& pool, std::string& buf, Drain&& drain,
                std::optional<budget::BudgetError>* stop = nullptr) {
  const uint64_t bound = pool.claimed_ids();
  // First the count: every id settles before it is counted. The holes are
  // kept in id order (a pool without id-block runs has none).
  auto refused = [&](uint64_t id) {
    if (stop == nullptr || id % kPollRecords != kPollRecords - 1) return false;
    if (auto r = budget::check_charging(kPollRecords); !r) {
      *stop = r.error();
      return true;
    }
    return false;
  };
  std::vector<ExprId> holes;
  for (uint64_t id = 0; id < bound; ++id) {
    if (pool.settled_entry_or_hole(static_cast<ExprId>(id)) == nullptr) holes.push_back(static_cast<ExprId>(id));
  }
  const uint64_t n = bound - holes.size();
  // The record position of an id: the id less the holes below it.
  auto position = [&](ExprId id) {
    return static_cast<uint32_t>(id - (std::lower_bound(holes.begin(), holes.end(), id) - holes.begin()));
  };
  buf.append(reinterpret_cast<const char*>(kPoolMagic), 4);
  put_u32(buf, kFormatVersion);
  put_u32(buf, 0);
  put_u32(buf, static_cast<uint32_t>(n));
  put_u32(buf, static_cast<uint32_t>(n >> 32));
  std::vector<uint32_t> refs;
  for (uint64_t id = 0; id < bound; ++id) {
    if (refused(id)) return false;
    const PoolEntry* e = pool.settled_entry_or_hole(static_cast<ExprId>(id));
    if (e == nullptr) continue;
    const ExprData& node = e->node;
    if (holes.empty()) {
      encode_node_record(node, node.ids(), buf);
    } else {
      refs.clear();
      for (ExprId c : node.ids()) refs.push_back(position(c));
      encode_node_record(node, std::span<const uint32_t>(refs), buf);
    }
    if (buf.size() >= kBufferSize && !drain()) return false;
  }
  return buf.empty() || drain();
}

// 0 on success, else the errno of the failed write.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Forces the file's data to stable storage: F_FULLFSYNC where the platform
// has it (it also flushes the device cache), else fsync; retried while
// interrupted.
int sync_fd(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string_view strip_trailing_slashes(std::string_view p) {
  std::size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  return p.substr(0, end);
}

// The directory that holds the entry `path` names.
std::string parent_directory(std::string_view path) {
  std::string_view p = strip_trailing_slashes(path);
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

// Makes the rename durable: synchronises the directory that holds the entry.
// File systems that cannot synchronise a directory say so with EINVAL or
// ENOTSUP; that is not a failure of the save.
int sync_directory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  int err = 0;
  while (::fsync(dfd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOTSUP) err = errno;
    break;
  }
  ::close(dfd);
  return err;
}

// A bounded source over an open file, read through an 8192-byte buffer.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : ByteSource(size), fd_(fd) {
    buffer_size_ = kBufferSize;
    cur_ = end_ = buf_;
  }

 protected:
  bool underflow() override {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kBufferSize, remaining_));
    if (want == 0) return false;
    for (;;) {
      ssize_t got = ::read(fd_, buf_, want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) return false;
      cur_ = buf_;
      end_ = buf_ + got;
      return true;
    }
  }

  bool read_direct(void* dst, std::size_t n) override {
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
      ssize_t got = ::read(fd_, out, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = errno;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 public:
  // The errno of a failed read (0 when every read succeeded or hit the end).
  int error() const noexcept { return error_; }

 private:
  int fd_;
  int error_ = 0;
  unsigned char buf_[kBufferSize];
};

}  // namespace

std::string temporary_path(std::string_view path) {
  std::string_view trimmed = strip_trailing_slashes(path);
  std::size_t slash = trimmed.rfind('/');
  std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last == "/") {
    std::string out(path);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += "pool.tmp";
    return out;
  }
  std::string out(trimmed);
  out += ".tmp";
  return out;
}

std::expected<void, IoError> save_pool_file(const ExprPool& pool, std::string_view path_view) {
  const std::string path(path_view);
  const std::string tmp = temporary_path(path);

  // Whatever sits at the temporary path (a file a crashed save left, or a
  // link planted there) is removed first: unlink removes a link itself,
  // never its target. O_EXCL then creates a fresh file and refuses to follow
  // anything that appeared meanwhile. An unlink failure shows in the open.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(errno));

  auto fail = [&](int err) -> std::expected<void, IoError> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(IoError::os(err));
  };

  std::string buf;
  buf.reserve(2 * kBufferSize);
  int err = 0;
  std::optional<budget::BudgetError> stop;
  bool ok = write_pool(
      pool, buf,
      [&] {
        err = write_all(fd, buf.data(), buf.size());
        buf.clear();
        return err == 0;
      },
      &stop);
  if (stop) {
    // A budget stop: the temporary file goes, the old file stays.
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(IoError::stopped(*stop));
  }
  if (!ok) return fail(err);
  if ((err = sync_fd(fd)) != 0) return fail(err);
  int closed = ::close(fd);
  fd = -1;
  // After a close interrupted by a signal the descriptor is released on
  // Linux, and the data was synchronised above.
  if (closed != 0 && errno != EINTR) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  if ((err = sync_directory(parent_directory(path))) != 0) return std::unexpected(IoError::os(err));
  return {};
}

namespace {

// The magic, then the nodes into `pool`.
std::expected<void, IoError> read_pool_source_into(ByteSource& src, ExprPool& pool) {
  unsigned char magic[4];
  if (src.remaining() < 4 || !src.read(magic, 4)) return std::unexpected(IoError::truncated());
  if (std::memcmp(magic, kPoolMagic, 4) != 0) return std::unexpected(IoError::bad_magic());
  auto table = read_pool_nodes(src, pool);
  if (!table) return std::unexpected(std::move(table.error()));
  return {};
}

}  // namespace

std::expected<void, LoadError> load_pool_file_into(std::string_view path_view, ExprPool& pool) {
  if (pool.len() != 0) panic("load_pool_file_into: the pool must be empty");
  const std::string path(path_view);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT) return std::unexpected(LoadError(PoolFileNotFound{}));
    return std::unexpected(LoadError(IoError::os(e)));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(LoadError(IoError::os(errno)));
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(LoadError(IoError::os(e)));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(LoadError(IoError::os(EISDIR)));
  }
  uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::expected<void, IoError> read;
  {
    FileSource src(fd, size);
    read = read_pool_source_into(src, pool);
    // A failed read (a directory, a device error) is reported as the I/O
    // error it is, not as a truncated file.
    if (!read && src.error() != 0) read = std::unexpected(IoError::os(src.error()));
  }
  ::close(fd);
  if (!read) return std::unexpected(LoadError(std::move(read.error())));
  return {};
}

std::expected<std::unique_ptr<ExprPool>, IoError> load_pool_source(ByteSource& src) {
  auto pool = std::make_unique<ExprPool>();
  auto r = read_pool_source_into(src, *pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return pool;
}

std::expected<std::vector<ExprId>, IoError> read_pool_nodes(ByteSource& src, ExprPool& pool) {
  uint32_t version, reserved;
  uint64_t n;
  if (src.remaining() < 4 || !src.read_u32(version)) return std::unexpected(IoError::truncated());
  if (version == 0 || version > kFormatVersion) return std::unexpected(IoError::unsupported_version(version));
  if (src.remaining() < 4 || !src.read_u32(reserved)) return std::unexpected(IoError::truncated());
  if (src.remaining() < 8 || !src.read_u64(n)) return std::unexpected(IoError::truncated());
  if (n > std::numeric_limits<uint64_t>::max() / kMinRecordSize || n * kMinRecordSize > src.remaining()) {
    return std::unexpected(IoError::truncated());
  }
  if (n >= (uint64_t{1} << 32)) {
    return std::unexpected(IoError::invalid_data(error_catalog::format_message_form("E-IO-001", "nodes", {n})));
  }
  ExpansionAllowance allowance(src.size());
  return read_records(src, pool, version, n, allowance);
}

std::string pool_file_bytes(const ExprPool& pool) {
  std::string out;
  write_pool(pool, out, [] { return true; });
  return out;
}

}  // namespace tessaryn::pool_persist
