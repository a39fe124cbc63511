// libFuzzer entry for uploaded exchange files: the input is the file's bytes, imported with the
// whole sequence of one upload on the recording fake database. Whatever the file holds, the import
// finishes, refuses it or fails with an error, within its time limit and without any file made
// beside it; a crash, a sanitizer report, a leak or an input that does not finish is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "sync/mobile/MobileUpload.h"
#include "sync/mobile/tests/MobileFixture.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/TempProgramFolder.h"

namespace {

using namespace quor;
namespace fs = std::filesystem;

testing::TempProgramFolder& Folder() {
  static auto* folder = new testing::TempProgramFolder();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = Folder().path() / "UpDown";
  fs::create_directories(dir);
  const fs::path file = dir / "A12345upload_bills.db";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // A fresh account set each time: its bill numbers would otherwise make later inputs skip bills.
  mobile::testing::MobileAccountSet set;
  db::Connection conn(std::make_shared<db::fake::FakeDriver>(set.db));
  conn.Open();
  try {
    mobile::UploadImport import(conn, file, "@RETURN_VALUE", std::chrono::milliseconds(300));
    if (import.Readable()) import.ImportAll(size > 0 && (data[0] & 1) != 0, 1);
  } catch (const std::exception&) {
    // A damaged file, a value over the limits or the time limit: the upload fails.
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_directory() ? 0 : 1;
  fuzz::Check(files == 1);
  fs::remove(file);
  return 0;
}
