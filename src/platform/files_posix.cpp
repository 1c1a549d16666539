#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

std::unexpected<Error> errnoError(int code) { return makeError(std::strerror(code), code); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return errnoError(errno);
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errnoError(errno);
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

Status createPrivateDirectories(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return errnoError(ENOTDIR);
  }
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    RETURN_IF_ERROR(createPrivateDirectories(path.substr(0, slash)));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errnoError(errno);
  return {};
}

Status writePrivateFile(const std::string& path, std::string_view data) {
  Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (file.fd < 0) return errnoError(errno);
  while (!data.empty()) {
    const ssize_t written = write(file.fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errnoError(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fsync(file.fd) != 0) return errnoError(errno);
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) return errnoError(errno);
  return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return errnoError(errno);
  return {};
}
