// A descriptor closed when it goes, and reading one to its end.
#pragma once

#include <unistd.h>

#include <string>

namespace nuvra::platform {

// Everything read from `fd` until its end (every writer closed), reads interrupted by a
// signal taken again; a read error ends it with what came before.
std::string read_to_end(int fd);

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace nuvra::platform
