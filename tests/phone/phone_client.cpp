// The test phone by hand:
//   phone_client <port> login <login> <user>
//   phone_client <port> download <person IndexID> <first date> <last date> <file>
//   phone_client <port> upload|transfer <file>
// It only ever connects to 127.0.0.1.
#include <cstdio>
#include <exception>
#include <string>

#include "tests/phone/PhoneClient.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: phone_client <port> login|download|upload|transfer ...\n");
    return 2;
  }
  try {
    quor::phone::PhoneClient phone(static_cast<uint16_t>(std::stoi(argv[1])));
    const std::string command = argv[2];
    std::optional<std::string> answer;
    if (command == "login" && argc == 5) {
      answer = phone.Login(argv[3], argv[4]);
      if (answer == "<QUORSERVER>") phone.SendLine("<Disconnect>");
    } else if (command == "download" && argc == 7) {
      answer = phone.Download(argv[3], argv[4], argv[5], argv[6]);
    } else if ((command == "upload" || command == "transfer") && argc == 4) {
      answer = phone.Upload(argv[3], command == "transfer");
    } else {
      std::fprintf(stderr, "bad arguments\n");
      return 2;
    }
    std::printf("%s\n", answer ? answer->c_str() : "(closed without an answer)");
    return answer && *answer != "<Failure>" ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
