// Packing goes through a temporary archive beside the target and a rename, so a failed pack never
// leaves a half-written archive in place of a good one. Unpacking resolves every entry part by
// part below the destination with lstat, writes each file to a temporary name in its folder and
// renames it over the old one: a rename replaces a symbolic link instead of following it, and an
// entry that fails half-way leaves the previous file untouched.
//
// The traditional password cipher is done here and not by minizip: the library's own cipher reads
// zlib's CRC table with the wrong element width on 64-bit builds, so its encrypted archives are
// unreadable elsewhere and it cannot read theirs. Encrypted entries therefore travel through
// minizip in raw mode (our deflate, our cipher, our CRC check).
#include "host/hostsvc/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "host/serverfiles/ServerFiles.h"
#include "platform/dispatch/MainThread.h"
#include "platform/text/Text.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kUtf8NameFlag = 0x800;  // general purpose bit 11: name and comment are UTF-8
constexpr uint16_t kUnicodePathExtra = 0x7075;
constexpr std::size_t kChunk = 64 * 1024;

std::atomic<BusyCursorHook> g_busyHook{nullptr};

// The format's traditional (PKWARE) stream cipher.
class ZipCipher {
 public:
  explicit ZipCipher(std::string_view password) {
    for (unsigned char c : password) Update(c);
  }
  unsigned char Encrypt(unsigned char plain) {
    const unsigned char out = plain ^ StreamByte();
    Update(plain);
    return out;
  }
  unsigned char Decrypt(unsigned char cipher) {
    const unsigned char plain = cipher ^ StreamByte();
    Update(plain);
    return plain;
  }

 private:
  static uint32_t Crc(uint32_t c, unsigned char b) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<uint32_t>(table[(c ^ b) & 0xFF]) ^ (c >> 8);
  }
  unsigned char StreamByte() const {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
  }
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

constexpr std::size_t kCipherHeader = 12;

std::mt19937_64& Random() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

class BusyCursor {
 public:
  BusyCursor() {
    hook_ = g_busyHook.load();
    if (hook_ && GetMainThread().IsMainThread()) hook_(true);
    else hook_ = nullptr;
  }
  ~BusyCursor() {
    if (hook_) hook_(false);
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  BusyCursorHook hook_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now and reports whether the close succeeded (delayed write errors show up here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string Slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool HasDrivePrefix(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

bool IsBlank(std::string_view s) {
  for (unsigned char c : s)
    if (c > ' ') return false;
  return true;
}

std::vector<std::string> SplitParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The stored name of a file given as text: as given, relative, without "." and ".." parts.
std::string EntryNameFor(const std::string& given) {
  std::string_view s = given;
  if (HasDrivePrefix(s)) s.remove_prefix(2);
  std::string name;
  for (const std::string& part : SplitParts(s)) {
    if (part == "." || part == "..") continue;
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

struct PackItem {
  std::string entryName;  // UTF-8
  fs::path source;
};

fs::path Resolve(const fs::path& baseDir, const std::string& name) {
  fs::path p(name);
  if (p.is_absolute() || baseDir.empty()) return p;
  return baseDir / p;
}

// Opens a regular file for reading without blocking on FIFOs or devices.
int OpenRegularFile(const fs::path& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReadAllInto(int fd, const std::function<bool(const char*, std::size_t)>& sink) {
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!sink(buf.data(), static_cast<std::size_t>(n))) return false;
  }
}

bool AddEntry(zipFile zf, const PackItem& item, const std::string& gbkPassword) {
  struct stat st {};
  Fd fd(OpenRegularFile(item.source, st));
  if (fd.Get() < 0) return true;  // vanished between listing and packing: adds nothing

  uLong crc = crc32(0L, Z_NULL, 0);
  if (!gbkPassword.empty()) {
    // The traditional encryption header carries the CRC, so it is needed before writing.
    if (!ReadAllInto(fd.Get(), [&](const char* p, std::size_t n) {
          crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
          return true;
        }))
      return false;
    if (::lseek(fd.Get(), 0, SEEK_SET) != 0) return false;
  }

  zip_fileinfo zi{};
  struct tm tm {};
  if (::localtime_r(&st.st_mtim.tv_sec, &tm) && tm.tm_year + 1900 >= 1980) {
    zi.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    zi.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    zi.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    zi.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    zi.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    zi.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
  } else {
    zi.tmz_date = {0, 0, 0, 1, 0, 1980};
  }
  zi.external_fa = 0x20;  // archive attribute, as a Windows pack sets it

  std::string storedName = Utf8ToGbk(item.entryName);
  uLong flags = 0;
  if (GbkToUtf8(storedName) != item.entryName) {
    storedName = item.entryName;
    flags = kUtf8NameFlag;
  }
  const int zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
  if (gbkPassword.empty()) {
    if (zipOpenNewFileInZip4_64(zf, storedName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, zip64) != ZIP_OK)
      return false;
    const bool written = ReadAllInto(fd.Get(), [&](const char* p, std::size_t n) {
      return zipWriteInFileInZip(zf, p, static_cast<unsigned>(n)) == ZIP_OK;
    });
    const bool closed = zipCloseFileInZip(zf) == ZIP_OK;
    return written && closed;
  }

  // Encrypted: flag bit 0, raw data = cipher header + our deflate stream, both enciphered.
  if (zipOpenNewFileInZip4_64(zf, storedName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1,
                              -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags | 1u, zip64) != ZIP_OK)
    return false;
  ZipCipher cipher(gbkPassword);
  std::vector<char> out(kChunk);
  const auto emit = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<char>(cipher.Encrypt(static_cast<unsigned char>(out[i])));
    return zipWriteInFileInZip(zf, out.data(), static_cast<unsigned>(n)) == ZIP_OK;
  };
  for (std::size_t i = 0; i + 1 < kCipherHeader; ++i) out[i] = static_cast<char>(Random()() & 0xFF);
  out[kCipherHeader - 1] = static_cast<char>((crc >> 24) & 0xFF);  // the check byte
  bool ok = emit(kCipherHeader);

  z_stream zs{};
  ok = ok && deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  const bool inited = ok;
  uint64_t total = 0;
  uLong crcAgain = crc32(0L, Z_NULL, 0);
  const auto pump = [&](const char* p, std::size_t n, int mode) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    zs.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&zs, mode);
      if (rc == Z_STREAM_ERROR) return false;
      const std::size_t produced = out.size() - zs.avail_out;
      if (produced > 0 && !emit(produced)) return false;
    } while (zs.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
    return true;
  };
  ok = ok && ReadAllInto(fd.Get(), [&](const char* p, std::size_t n) {
         total += n;
         crcAgain = crc32(crcAgain, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
         return pump(p, n, Z_NO_FLUSH);
       });
  ok = ok && pump(nullptr, 0, Z_FINISH);
  if (crcAgain != crc) ok = false;  // the file changed while it was packed
  if (inited) deflateEnd(&zs);
  const bool closed = zipCloseFileInZipRaw64(zf, total, crc) == ZIP_OK;
  return ok && closed;
}

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 10; ++i) s += kDigits[Random()() % 36];
  return s;
}

// Creates a new file beside target with a fresh name; -1 when that is impossible.
int CreateTempBeside(const fs::path& target, fs::path& tempPath) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    tempPath = target.parent_path() / ("." + target.filename().string() + ".tmp-" + RandomSuffix());
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool BuildPackList(std::string_view files, const fs::path& baseDir, std::vector<PackItem>& items) {
  const std::string spec = Slashes(files);
  std::vector<std::string> names;
  if (!spec.empty() && spec.back() == '/') {
    ListFilesInDir(Resolve(baseDir, spec).string(), names);
    // Listed with the resolved folder in front; store them under the folder as given.
    const std::string listedPrefix = Resolve(baseDir, spec).string();
    for (std::string& n : names) n = spec + n.substr(listedPrefix.size());
  } else if (spec.find(';') == std::string::npos) {
    names.push_back(spec);
  } else {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = spec.find(';', start);
      names.push_back(spec.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  for (const std::string& name : names) {
    if (IsBlank(name)) return false;
    const fs::path source = Resolve(baseDir, name);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) continue;  // matches no file
    const std::string entry = EntryNameFor(name);
    if (entry.empty()) continue;
    bool replaced = false;
    for (PackItem& it : items)
      if (it.entryName == entry) {
        it.source = source;
        replaced = true;
      }
    if (!replaced) items.push_back({entry, source});
  }
  return true;
}

// --- unpacking ---

std::string DecodeEntryName(const std::string& raw, const unz_file_info64& info, const std::vector<char>& extra) {
  if (info.flag & kUtf8NameFlag) return raw;

  // Info-ZIP's Unicode path field: version 1, CRC of the stored name, then the UTF-8 name.
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(extra[i]); };
    const uint16_t tag = static_cast<uint16_t>(byteAt(pos) | (byteAt(pos + 1) << 8));
    const uint16_t size = static_cast<uint16_t>(byteAt(pos + 2) | (byteAt(pos + 3) << 8));
    if (pos + 4 + size > extra.size()) break;
    if (tag == kUnicodePathExtra && size >= 5 && byteAt(pos + 4) == 1) {
      const uint32_t crc = byteAt(pos + 5) | (byteAt(pos + 6) << 8) | (byteAt(pos + 7) << 16) |
                           (static_cast<uint32_t>(byteAt(pos + 8)) << 24);
      const uLong actual =
          crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
      std::string name(extra.data() + pos + 9, size - 5);
      if (actual == crc && IsValidUtf8(name)) return name;
    }
    pos += 4 + size;
  }
  // Unix zippers store names in the locale's code, which is UTF-8 here; Windows packs use GBK.
  if ((info.version >> 8) == 3 && IsValidUtf8(raw)) return raw;
  return GbkToUtf8(raw);
}

// The parts of an entry name, or false when the entry must not be written.
bool SafeEntryParts(const std::string& name, std::vector<std::string>& parts) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  const std::string s = Slashes(name);
  if (s.front() == '/' || HasDrivePrefix(s)) return false;
  parts.clear();
  for (std::string& part : SplitParts(s)) {
    if (part == "..") return false;
    if (part == ".") continue;
    parts.push_back(std::move(part));
  }
  return !parts.empty();
}

// Makes (or finds) every folder of parts[0..count) below root, never through a symbolic link.
bool MakeFolders(const fs::path& root, const std::vector<std::string>& parts, std::size_t count, fs::path& out) {
  out = root;
  for (std::size_t i = 0; i < count; ++i) {
    out /= parts[i];
    struct stat st {};
    if (::lstat(out.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (errno != ENOENT || (::mkdir(out.c_str(), 0777) != 0 && errno != EEXIST)) return false;
    if (::lstat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

void SetModifiedTime(const fs::path& file, const tm_unz& t) {
  struct tm tm {};
  tm.tm_sec = static_cast<int>(t.tm_sec);
  tm.tm_min = static_cast<int>(t.tm_min);
  tm.tm_hour = static_cast<int>(t.tm_hour);
  tm.tm_mday = static_cast<int>(t.tm_mday);
  tm.tm_mon = static_cast<int>(t.tm_mon);
  tm.tm_year = static_cast<int>(t.tm_year) - 1900;
  tm.tm_isdst = -1;
  const time_t when = ::mktime(&tm);
  if (when == static_cast<time_t>(-1)) return;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Writes into a fresh file beside target and renames it over target once sink succeeded.
bool WriteReplacing(const fs::path& target, const std::function<bool(int fd)>& sink) {
  fs::path tempPath;
  Fd out(CreateTempBeside(target, tempPath));
  if (out.Get() < 0) return false;
  bool ok = sink(out.Get());
  if (!out.Close()) ok = false;
  if (ok && ::rename(tempPath.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// A plain entry through minizip, which checks the CRC when the entry is closed.
bool ExtractPlain(unzFile uf, const unz_file_info64& info, int fd) {
  if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
  std::vector<char> buf(kChunk);
  bool ok = true;
  uint64_t total = 0;
  for (;;) {
    const int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
    if (total > info.uncompressed_size || !WriteAll(fd, buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok;
}

// An encrypted entry: raw bytes from minizip, deciphered and inflated here, size and CRC checked.
bool ExtractEncrypted(unzFile uf, const unz_file_info64& info, const std::string& gbkPassword, int fd) {
  if (gbkPassword.empty() || (info.flag & 0x40) != 0) return false;  // no password; strong encryption
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return false;
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) return false;

  ZipCipher cipher(gbkPassword);
  const bool deflated = info.compression_method == Z_DEFLATED;
  z_stream zs{};
  bool ok = !deflated || inflateInit2(&zs, -MAX_WBITS) == Z_OK;
  const bool inited = deflated && ok;
  bool ended = !deflated;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  const auto deliver = [&](const char* p, std::size_t n) {
    total += n;
    if (total > info.uncompressed_size) return false;  // more than the entry claims
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
    return WriteAll(fd, p, n);
  };

  std::vector<char> in(kChunk), out(kChunk);
  std::size_t headerSeen = 0;
  unsigned char lastHeaderByte = 0;
  while (ok) {
    const int n = unzReadCurrentFile(uf, in.data(), static_cast<unsigned>(in.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
      const unsigned char plain = cipher.Decrypt(static_cast<unsigned char>(in[static_cast<std::size_t>(i)]));
      in[static_cast<std::size_t>(i)] = static_cast<char>(plain);
      if (headerSeen < kCipherHeader) {
        lastHeaderByte = plain;
        start = static_cast<std::size_t>(i) + 1;
        if (++headerSeen == kCipherHeader) {
          // The last header byte repeats the CRC's high byte, or the time's when sizes follow the data.
          const unsigned expected = (info.flag & 8) ? (info.dosDate >> 8) & 0xFF : (info.crc >> 24) & 0xFF;
          if (lastHeaderByte != expected) ok = false;
        }
      }
    }
    if (!ok || start >= static_cast<std::size_t>(n)) continue;
    const char* data = in.data() + start;
    const std::size_t size = static_cast<std::size_t>(n) - start;
    if (!deflated) {
      ok = deliver(data, size);
      continue;
    }
    if (ended) {
      ok = false;  // data after the end of the stream
      break;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok = false;
      const std::size_t produced = out.size() - zs.avail_out;
      if (ok && produced > 0) ok = deliver(out.data(), produced);
      if (rc == Z_STREAM_END) ended = true;
    } while (ok && !ended && zs.avail_out == 0);
    if (ended && zs.avail_in > 0) ok = false;  // data after the end of the stream
  }
  if (inited) inflateEnd(&zs);
  if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
  return ok && headerSeen == kCipherHeader && ended && total == info.uncompressed_size && crc == info.crc;
}

}  // namespace

void SetBusyCursorHook(BusyCursorHook hook) { g_busyHook.store(hook); }

bool ZipFiles(std::string_view files, std::string_view zipName, std::string_view password,
              const fs::path& baseDir) {
  BusyCursor busy;
  if (IsBlank(zipName)) return false;
  std::vector<PackItem> items;
  if (!BuildPackList(files, baseDir, items)) return false;

  const fs::path target = Resolve(baseDir, Slashes(zipName));
  fs::path tempPath;
  {
    Fd probe(CreateTempBeside(target, tempPath));
    if (probe.Get() < 0) return false;
  }
  zipFile zf = zipOpen64(tempPath.c_str(), APPEND_STATUS_CREATE);
  bool ok = zf != nullptr;
  const std::string gbkPassword = Utf8ToGbk(password);
  for (const PackItem& item : items) {
    if (!ok) break;
    ok = AddEntry(zf, item, gbkPassword);
  }
  if (zf && zipClose(zf, nullptr) != ZIP_OK) ok = false;
  if (ok && ::rename(tempPath.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

bool UnzipAll(std::string_view zipName, std::string_view folder, std::string_view password,
              const UnzipLimits& limits) {
  BusyCursor busy;
  const fs::path archive = Slashes(zipName);
  const fs::path dest = Slashes(folder);
  if (archive.empty() || dest.empty()) return false;
  struct stat ast {};
  if (::stat(archive.c_str(), &ast) != 0 || !S_ISREG(ast.st_mode)) return false;

  unzFile uf = unzOpen64(archive.c_str());
  if (!uf) return false;
  // The limits hold for what the entries declare, and no entry is written beyond its declared
  // size, so an archive is refused before anything of it lands on disk.
  {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(uf, &global) != UNZ_OK) {
      unzClose(uf);
      return false;
    }
    std::uint64_t declared = 0, entries = 0;
    bool over = global.number_entry > limits.maxEntries;
    for (int r = unzGoToFirstFile(uf); r == UNZ_OK && !over; r = unzGoToNextFile(uf)) {
      unz_file_info64 info{};
      if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      over = ++entries > limits.maxEntries || info.uncompressed_size > limits.maxTotalBytes - declared;
      declared += info.uncompressed_size;
    }
    if (over) {
      unzClose(uf);
      throw ZipLimitError("The archive \"" + std::string(zipName) + "\" unpacks to more than " +
                          std::to_string(limits.maxTotalBytes) + " bytes or " +
                          std::to_string(limits.maxEntries) + " entries");
    }
  }
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (!fs::is_directory(dest, ec)) {
    unzClose(uf);
    return false;
  }
  const std::string gbkPassword = Utf8ToGbk(password);
  bool ok = true;
  int rc = unzGoToFirstFile(uf);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    std::vector<char> rawName(info.size_filename + 1, '\0');
    std::vector<char> extra(info.size_file_extra);
    if (unzGetCurrentFileInfo64(uf, &info, rawName.data(), static_cast<uLong>(rawName.size()),
                                extra.empty() ? nullptr : extra.data(), static_cast<uLong>(extra.size()),
                                nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    const std::string raw(rawName.data(), info.size_filename);
    const std::string name = DecodeEntryName(raw, info, extra);
    const bool madeOnUnix = (info.version >> 8) == 3;
    const bool isLink = madeOnUnix && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
    const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
    std::vector<std::string> parts;
    fs::path where;
    if (isLink || !SafeEntryParts(name, parts)) {
      ok = false;
    } else if (isDir) {
      if (!MakeFolders(dest, parts, parts.size(), where)) ok = false;
    } else if (!MakeFolders(dest, parts, parts.size() - 1, where)) {
      ok = false;
    } else {
      const fs::path target = where / parts.back();
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ok = false;
      else if (!WriteReplacing(target, [&](int fd) {
                 return (info.flag & 1) ? ExtractEncrypted(uf, info, gbkPassword, fd) : ExtractPlain(uf, info, fd);
               }))
        ok = false;
      else SetModifiedTime(target, info.tmu_date);
    }
    rc = unzGoToNextFile(uf);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE && rc != UNZ_OK) ok = false;
  unzClose(uf);
  return ok;
}

}  // namespace quor
