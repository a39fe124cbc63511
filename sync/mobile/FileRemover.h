// Removes a file of the exchange folder once it goes out of scope, unless kept, together with the
// files SQLite may make beside it: download files carry the phone users' passwords, upload files
// are of no use after their import, and neither outlives the command it was made for.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace quor::mobile {

class FileRemover {
 public:
  explicit FileRemover(std::filesystem::path file) : file_(std::move(file)) {}
  ~FileRemover() {
    if (!kept_) Remove();
  }
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;

  void Keep() { kept_ = true; }
  // At once, whether or not the file is there.
  void Remove() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    for (const char* side : {"-wal", "-shm", "-journal"}) {
      std::filesystem::remove(std::filesystem::path(file_.string() + side), ignored);
    }
  }

 private:
  std::filesystem::path file_;
  bool kept_ = false;
};

}  // namespace quor::mobile
