// Whole-file replacement: the new content goes to a temporary file in the same folder, which then
// takes the target's name in one rename, so a reader sees either the old file or the new one and a
// failed write leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quor {

// "Unable to write to <path>: <the system's reason>"; the cause is also in code().
class FileWriteError : public std::runtime_error {
 public:
  // reason: the text after the path; empty, the message of code.
  FileWriteError(const std::filesystem::path& path, std::error_code code, const std::string& reason = {});
  const std::filesystem::path& path() const { return path_; }
  const std::error_code& code() const { return code_; }

 private:
  std::filesystem::path path_;
  std::error_code code_;
};

// "Unable to read <path>: <reason>".
class FileReadError : public std::runtime_error {
 public:
  FileReadError(const std::filesystem::path& path, const std::string& reason);
};

// Writes content as the whole of path. Mode: the given one, else the mode of the file being
// replaced, else 0644. The temporary is ".<name>.<process id>.XXXXXX" beside the file; the file
// and, after the rename, its folder are synced, so a power loss leaves the old file or the new
// one. Throws FileWriteError.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::optional<mode_t> mode = std::nullopt);

// Removes the temporaries of WriteFileAtomically for path that a killed writer left: those of
// processes that no longer run, and those named without a process id (".<name>.XXXXXX"), which no
// running writer makes. Only regular files of this user are touched. Answers how many went; throws
// FileWriteError when the folder cannot be read or one of them cannot be removed.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& path);

// Takes the group's and others' access to an existing file away (0644 becomes 0600). A missing
// file is no error; otherwise the system's error.
std::error_code RestrictToOwner(const std::filesystem::path& path);

// Reads a whole regular file. nullopt when it does not exist; FileReadError when it is not a
// regular file (a FIFO would block, a device never ends), larger than maxBytes or unreadable.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace quor
