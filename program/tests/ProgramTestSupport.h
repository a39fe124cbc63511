// Installing the built program for the tests that run it, on a free loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/sockets/SocketSettings.h"
#include "platform/registry/Registry.h"

namespace quor::testing {

// A port the loopback interface has just handed out and given back.
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// A socket listening on the loopback port, so that a program started on it finds it taken; -1
// when the port cannot be had.
inline int TakeLoopbackPort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies the built program to target and gives the port it will listen on: a free loopback-chosen
// one rather than 211, so the run does not depend on what else the machine serves.
inline int InstallProgram(const std::filesystem::path& target) {
  std::filesystem::copy_file(QUOR_SERVER_BINARY, target, std::filesystem::copy_options::overwrite_existing);
  const int port = FreeLoopbackPort();
  Registry(target.parent_path() / "registry.dat")
      .WriteString(std::string(sockets::kSettingsKey) + "\\Settings", "Port", std::to_string(port));
  return port;
}

}  // namespace quor::testing
