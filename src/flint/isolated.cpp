#include "flint/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>

#include "budget/budget.h"

namespace tessaryn::flint {

namespace {

constexpr int kExitOutOfMemory = 3;
constexpr int kExitFailed = 4;
constexpr int kPollMs = 5;

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void child(int fd, const std::function<std::string()>& work) {
  int code = 0;
  try {
    if (!write_all(fd, work())) code = kExitFailed;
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

}  // namespace

IsolatedRun run_isolated(const std::function<std::string()>& work) {
  IsolatedRun out;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return out;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return out;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1], work);
  }
  ::close(fds[1]);
  const int fd = fds[0];
  auto last = std::chrono::steady_clock::now();
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        out.output.append(buffer, static_cast<std::size_t>(n));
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
    if (budget::stop_requested(static_cast<std::uint64_t>(ms > 0 ? ms : 1))) {
      ::close(fd);
      end_child(pid);
      out.outcome = IsolatedRun::Outcome::Stopped;
      out.output.clear();
      return out;
    }
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    out.outcome = IsolatedRun::Outcome::Done;
  } else {
    out.outcome = WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory ? IsolatedRun::Outcome::OutOfMemory
                                                                                : IsolatedRun::Outcome::Failed;
    out.output.clear();
  }
  return out;
}

}  // namespace tessaryn::flint
