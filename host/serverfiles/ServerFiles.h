// Files that clients keep on the server (bill attachments, backups, upgrade files): the folder
// listing, the six file commands, the byte-array form in which contents travel, and the lock probe
// that the mobile server uses before it touches its exchange files.
//
// Every path a client sends is confined to the server roots: the program folder and the backup
// folder handed to clients. Client paths may use "\" or "/"; they are resolved part by part below
// their root, ".." and drive letters are refused, a symlink is followed only when it stays inside a
// root, and a root itself is never deleted or renamed. The program's own files (its program file,
// configuration and registry files, instance locks) are out of reach of every command, and so are
// the folders that hold them for a delete or a rename; a file that a client writes is never left
// executable. File names on disk are UTF-8; the listing travels in GBK, the code page the clients
// read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant/Variant.h"

namespace quor {

struct ServerRoots {
  std::filesystem::path programDir;  // absolute
  std::filesystem::path backupDir;   // absolute, or empty for none
  // Files of the program itself that no command may touch, wherever they lie.
  std::vector<std::filesystem::path> programFiles;

  // The program folder and the "Backup" folder as the running server hands them to clients, with
  // the program file, its configuration file, the registry store and the instance lock files.
  static ServerRoots FromProcess();
};

// A client path resolved below a root.
struct ResolvedClientPath {
  std::filesystem::path path;  // absolute; every folder part is a real folder inside a root
  bool isRoot = false;         // names a root itself
};

// Empty when the path is refused: outside the roots, "..", a drive letter, NUL or malformed UTF-8,
// or a symlink that leads outside or nowhere.
std::optional<ResolvedClientPath> ResolveClientPath(const ServerRoots& roots, std::string_view clientPath);

// "[ADD]" and "[GET]" failures end the calling operation with this error's message.
class ServerFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines "name|YYYY-MM-DD hh:mm:ss" + CR LF for every file directly in the folder, as a GBK byte
// array. Creates "Annex" under the program folder and the listed folder's last level when missing.
// A refused or unusable folder lists nothing.
Variant ListServerFiles(const ServerRoots& roots, std::string_view folder);
Variant ListServerFiles(std::string_view folder);

// "[ADD]", "[GET]", "[DEL]", "[DELD]", "[REN]", "[REND]" (exact case). 0 done, -1 failed, refused or
// unknown. "[ADD]" reads content (a byte array), "[GET]" replaces it; both throw ServerFileError
// (or VariantCastError for content that is no byte array) instead of answering -1.
int ServerFileCommand(const ServerRoots& roots, std::string_view command, std::string_view path,
                      std::string_view newName, Variant& content);
int ServerFileCommand(std::string_view command, std::string_view path, std::string_view newName,
                      Variant& content);

// Last-write time in local time as "YYYY-MM-DD hh:mm:ss"; "1601-01-01 00:00:00" when unreadable.
std::string FileModifiedText(const std::string& fileName);

// Appends folder + name for every entry directly in folder that is not a folder (symlinks to
// folders are folders too), in name order. folder should end with "/".
void ListFilesInDir(const std::string& folder, std::vector<std::string>& list);

// The bytes of a byte-array variant (VariantCastError for anything else), and back.
void VariantToStream(const Variant& bytes, std::vector<uint8_t>& stream);
void StreamToVariant(const std::vector<uint8_t>& stream, Variant& out);

// True when the file exists and another party holds it: a write of this server through
// ServerFileWriter, an advisory lock (flock, POSIX or open-file-description) of any process, or
// no permission to open it for reading and writing. The probe opens and closes the file; closing a
// descriptor drops the classic POSIX record locks this process holds on the same file, so do not
// probe files that this process locks that way.
bool IsFileLocked(const std::string& fileName);

// A file being written by the server; while open, IsFileLocked answers true for it.
class ServerFileWriter {
 public:
  ServerFileWriter() = default;
  ~ServerFileWriter();
  ServerFileWriter(const ServerFileWriter&) = delete;
  ServerFileWriter& operator=(const ServerFileWriter&) = delete;

  // Creates or truncates a regular file, clearing its execute and set-id bits. Each returns 0 or
  // the errno of the failure.
  int Open(const std::filesystem::path& file);
  int Write(const uint8_t* data, std::size_t size);
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  uint64_t dev_ = 0;
  uint64_t ino_ = 0;
};

}  // namespace quor
