#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptor_posix.h"
#include "platform/files.h"

namespace {

std::unexpected<Error> errnoError(int code) { return makeError(std::strerror(code), code); }

// Creates `path` and its missing parents with mode 0700; existing ones are left as they are.
Status createMissingFolders(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return errnoError(ENOTDIR);
  }
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    RETURN_IF_ERROR(createMissingFolders(path.substr(0, slash)));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errnoError(errno);
  return {};
}

// Flushes the folder holding `path`, which is where a rename is recorded.
Status syncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folderPath =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  Descriptor folder{open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) return errnoError(errno);
  // Some file systems can't flush a folder (EINVAL); the rename stands there all the same.
  if (fsync(folder.fd) != 0 && errno != EINVAL) return errnoError(errno);
  return {};
}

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
  RETURN_IF_ERROR(createMissingFolders(path));
  // Opened, then checked and changed through the descriptor, so what is checked is what
  // is changed.
  Descriptor folder{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) return errnoError(errno);
  struct stat info {};
  if (fstat(folder.fd, &info) != 0) return errnoError(errno);
  if (info.st_uid != geteuid()) {
    return makeError("The folder " + path + " belongs to another user, so nothing is saved in it.");
  }
  if ((info.st_mode & 077) != 0 && fchmod(folder.fd, 0700) != 0) return errnoError(errno);
  return {};
}

Status writePrivateFile(const std::string& path, std::string_view data) {
  // Whatever stands at `path` is replaced, never written through: a leftover file would
  // keep its wider mode, and a planted symbolic link would lead the bytes elsewhere.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError(errno);
  Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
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
  return syncFolderOf(to);
}
