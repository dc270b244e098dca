#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "import/ImportCommand.h"

namespace {

// Writes straight to a file descriptor.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::streamsize written = 0;
    while (written < size) {
      const ssize_t n = write(fd_, data + written, static_cast<std::size_t>(size - written));
      if (n <= 0) break;
      written += n;
    }
    return written;
  }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // libmdb writes warnings of its own to the standard error on every damaged page ("offset ... is
  // beyond EOF", thousands of lines for one damaged table). The command says what went wrong in
  // one message, so libmdb's output goes to /dev/null unless RECORDCOPY_IMPORT_LIBMDB_MESSAGES
  // is set, and the command's own messages to the standard error as it was.
  const int messages = dup(STDERR_FILENO);
  if (messages >= 0 && getenv("RECORDCOPY_IMPORT_LIBMDB_MESSAGES") == nullptr) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  DescriptorBuffer buffer(messages >= 0 ? messages : STDERR_FILENO);
  std::ostream err(&buffer);
  return import::RunImport(arguments, std::cout, err, isatty(STDOUT_FILENO) == 1);
}
