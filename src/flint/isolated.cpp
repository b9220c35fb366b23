#include "flint/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>

#include "budget/budget.h"

namespace tessaryn::flint {

namespace {

constexpr int kExitOutOfMemory = 3;
constexpr int kExitFailed = 4;
constexpr int kPollMs = 5;

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void child(int fd, const std::function<bool(IsolatedWriter&)>& work) {
  int code = 0;
  try {
    IsolatedWriter out(fd);
    if (!work(out) || !out.flush()) code = kExitFailed;
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitFailed;
  }
  ::_exit(code);
}

void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A read-only view of the memory file `mfd`; empty (and true) for an empty
// file, false when it cannot be mapped.
struct Mapping {
  void* at = nullptr;
  std::size_t size = 0;
  ~Mapping() {
    if (at != nullptr) ::munmap(at, size);
  }
  bool map(int mfd) {
    struct stat st {};
    if (::fstat(mfd, &st) != 0 || st.st_size < 0) return false;
    size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return true;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, mfd, 0);
    if (p == MAP_FAILED) return false;
    at = p;
    return true;
  }
  std::string_view view() const { return {static_cast<const char*>(at), size}; }
};

}  // namespace

// --- the child's writer ------------------------------------------------------------

bool IsolatedWriter::put(const void* data, std::size_t size) {
  if (!ok_) return false;
  const char* p = static_cast<const char*>(data);
  if (size >= kDirectBytes) {
    // A large piece goes out by reference, without a copy into the buffer;
    // what the buffer holds goes first.
    if (!flush()) return false;
    pieces_.push_back({const_cast<char*>(p), size});
    return true;
  }
  if (buffer_.size() + size > kBufferBytes && !flush()) return false;
  buffer_.insert(buffer_.end(), p, p + size);
  return true;
}

bool IsolatedWriter::flush() {
  if (!ok_) return false;
  if (!buffer_.empty()) {
    // The buffer's bytes are copied out now: the next piece may reuse it.
    ok_ = write_pieces() && write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }
  ok_ = write_pieces();
  return ok_;
}

bool IsolatedWriter::write_pieces() {
  std::size_t i = 0;
  while (i < pieces_.size()) {
    const std::size_t n = std::min<std::size_t>(pieces_.size() - i, IOV_MAX);
    ssize_t w = ::writev(fd_, pieces_.data() + i, static_cast<int>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write: move past what went out and go on.
    std::size_t left = static_cast<std::size_t>(w);
    while (left > 0 && i < pieces_.size()) {
      iovec& v = pieces_[i];
      if (left >= v.iov_len) {
        left -= v.iov_len;
        ++i;
      } else {
        v.iov_base = static_cast<char*>(v.iov_base) + left;
        v.iov_len -= left;
        left = 0;
      }
    }
  }
  pieces_.clear();
  return true;
}

// --- the parent ------------------------------------------------------------------------

namespace {

IsolatedOutcome run_child(const std::function<bool(IsolatedWriter&)>& work,
                          const std::function<bool(std::string_view)>& read,
                          const std::function<bool(std::uint64_t)>& stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return IsolatedOutcome::Failed;
  // The child writes into a memory file when one can be made, which the
  // parent maps once the child is done (no hand-over per pipe buffer, which
  // is slow on a loaded machine, and no copy), else into the pipe. The end
  // of the pipe tells the parent that the child is done.
  const int mfd = ::memfd_create("tessaryn-isolated", MFD_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (mfd >= 0) ::close(mfd);
    return IsolatedOutcome::Failed;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(mfd >= 0 ? mfd : fds[1], work);
  }
  ::close(fds[1]);
  const int fd = fds[0];
  auto close_all = [&] {
    ::close(fd);
    if (mfd >= 0) ::close(mfd);
  };
  std::string piped;
  auto last = std::chrono::steady_clock::now();
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        piped.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) break;  // the child closed its end: done or dead
      if (errno != EINTR && errno != EAGAIN) break;
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last = now;
    if (stop(static_cast<std::uint64_t>(ms > 0 ? ms : 1))) {
      close_all();
      end_child(pid);
      return IsolatedOutcome::Stopped;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  IsolatedOutcome outcome = code == kExitOutOfMemory ? IsolatedOutcome::OutOfMemory : IsolatedOutcome::Failed;
  if (code == 0) {
    if (mfd < 0) {
      if (read(piped)) outcome = IsolatedOutcome::Done;
    } else {
      Mapping m;
      if (m.map(mfd) && read(m.view())) outcome = IsolatedOutcome::Done;
    }
  }
  close_all();
  return outcome;
}

// The poll of a run: the budget charged a step per millisecond waited, as
// `polls` says; its refusal is kept in `refusal`.
auto polling_into(std::optional<budget::BudgetError>& refusal, StopPolls polls) {
  return [&refusal, polls](std::uint64_t ms) {
    if (budget::CheckResult s = poll_as(polls, ms); !s) {
      refusal = s.error();
      return true;
    }
    return false;
  };
}

}  // namespace

std::expected<IsolatedOutcome, budget::BudgetError> run_isolated_or_stop(
    const std::function<bool(IsolatedWriter&)>& work, const std::function<bool(std::string_view)>& read,
    StopPolls polls) {
  std::optional<budget::BudgetError> refusal;
  const IsolatedOutcome outcome = run_child(work, read, polling_into(refusal, polls));
  if (outcome == IsolatedOutcome::Stopped) return std::unexpected(*refusal);
  return outcome;
}

IsolatedOutcome run_isolated_with(const std::function<bool(IsolatedWriter&)>& work,
                                  const std::function<bool(std::string_view)>& read) {
  auto r = run_isolated_or_stop(work, read);
  return r ? *r : IsolatedOutcome::Stopped;
}

IsolatedRun run_isolated(const std::function<std::string()>& work) { return run_isolated(work, StopPolls::Recording); }

IsolatedRun run_isolated(const std::function<std::string()>& work, StopPolls polls) {
  std::optional<budget::BudgetError> refusal;
  IsolatedRun out = run_isolated(work, polling_into(refusal, polls));
  if (out.outcome == IsolatedOutcome::Stopped) out.refusal = std::move(refusal);
  return out;
}

IsolatedRun run_isolated(const std::function<std::string()>& work, const std::function<bool(std::uint64_t)>& stop) {
  IsolatedRun out;
  std::string text;
  out.outcome = run_child(
      [&](IsolatedWriter& w) {
        text = work();
        return w.put(text.data(), text.size()) && w.flush();
      },
      [&](std::string_view v) {
        out.output.assign(v);
        return true;
      },
      stop);
  return out;
}

std::optional<std::string> isolated_output(IsolatedRun&& run, bool& stopped) {
  switch (run.outcome) {
    case IsolatedRun::Outcome::Done:
      return std::move(run.output);
    case IsolatedRun::Outcome::Stopped:
      stopped = true;
      return std::nullopt;
    case IsolatedRun::Outcome::OutOfMemory:
      throw std::bad_alloc();
    case IsolatedRun::Outcome::Failed:
      break;
  }
  return std::nullopt;
}

}  // namespace tessaryn::flint
