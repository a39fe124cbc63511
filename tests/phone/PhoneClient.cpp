/*
 * Plays the phone's side of the line protocol over one blocking TCP socket to the loopback
 * address. Outgoing lines end with LF, while answers are split at CR LF. Bytes received beyond a
 * line wait in buffer_, so a line read and a read to the close can follow each other on one stream
 * without losing anything. Both get their bytes through Fill, which throws when nothing comes in
 * time and returns false once the stream has ended. A command is sent in full before its answer is
 * read.
 */
#include "tests/phone/PhoneClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quor::phone {

PhoneClient::PhoneClient(uint16_t port, std::chrono::milliseconds timeout) : timeout_(timeout) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // The reason is taken before close(), which may overwrite errno. The descriptor is closed here
    // because the destructor does not run for an object whose constructor throws.
    const std::string reason = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
}

PhoneClient::~PhoneClient() { Close(); }

void PhoneClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PhoneClient::SendLine(std::string_view line) { SendRaw(std::string(line) + "\n"); }

void PhoneClient::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PhoneClient::Fill() {
  pollfd p{fd_, POLLIN, 0};
  // The timeout covers one wait for bytes, so an answer that arrives in pieces may take longer in
  // total.
  if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) throw std::runtime_error("no answer in time");
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // A reset connection counts as ended, just like an orderly close.
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> PhoneClient::ReadLine() {
  for (;;) {
    const size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    if (!Fill()) return std::nullopt;
  }
}

std::string PhoneClient::ReadToClose() {
  while (Fill()) {
  }
  std::string all;
  // Hands over what earlier reads left in the buffer too, and leaves it empty.
  all.swap(buffer_);
  return all;
}

bool PhoneClient::ClosedWithoutAnswer() { return ReadToClose().empty(); }

std::optional<std::string> PhoneClient::Login(std::string_view login, std::string_view user) {
  SendLine("<ConnectOK>");
  SendLine(login);
  SendLine(user);
  SendLine("android");
  return ReadLine();
}

std::optional<std::string> PhoneClient::Download(std::string_view person, std::string_view first, std::string_view last,
                                                 const std::filesystem::path& into) {
  SendLine("<DownBills>");
  SendLine(person);
  SendLine(first);
  SendLine(last);
  auto answer = ReadLine();
  // ReadLine may already have received the first bytes of the file behind the answer; ReadToClose
  // returns those first.
  if (answer == "<Success>") std::ofstream(into, std::ios::binary) << ReadToClose();
  return answer;
}

std::optional<std::string> PhoneClient::Upload(const std::filesystem::path& file, bool transfer) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string content = bytes.str();
  SendLine(transfer ? "<TransferBills>" : "<UploadBills>");
  SendLine(std::to_string(content.size()));
  SendRaw(content);
  return ReadLine();
}

}  // namespace quor::phone
