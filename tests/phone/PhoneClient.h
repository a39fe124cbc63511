// A test phone: speaks the mobile line protocol to a server on 127.0.0.1, the way the phone app
// does, and lets tests break it on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quor::phone {

using namespace std::chrono_literals;

class PhoneClient {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit PhoneClient(uint16_t port, std::chrono::milliseconds timeout = 20s);
  ~PhoneClient();
  PhoneClient(const PhoneClient&) = delete;
  PhoneClient& operator=(const PhoneClient&) = delete;

  // A line with LF, as the phone sends it.
  void SendLine(std::string_view line);
  void SendRaw(std::string_view bytes);
  // The server's next line without CR LF; nullopt when the server closed the connection.
  // Throws when nothing arrives within the timeout.
  std::optional<std::string> ReadLine();
  // Everything until the server closes the connection.
  std::string ReadToClose();
  // True when the server has closed the connection without sending anything more.
  bool ClosedWithoutAnswer();
  void Close();

  // "<ConnectOK>" with its three lines; the server's answer.
  std::optional<std::string> Login(std::string_view login, std::string_view user);
  // "<DownBills>"; on "<Success>" the file's bytes (until the close) are written to `into`.
  std::optional<std::string> Download(std::string_view person, std::string_view first, std::string_view last,
                                      const std::filesystem::path& into);
  // "<UploadBills>" or "<TransferBills>" with the file's size and bytes; the server's answer.
  std::optional<std::string> Upload(const std::filesystem::path& file, bool transfer);

 private:
  bool Fill();
  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
};

}  // namespace quor::phone
