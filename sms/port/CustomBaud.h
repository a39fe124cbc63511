// termios2 speeds live in their own file: the kernel's termbits header and <termios.h> cannot meet.
#pragma once

#include <cstdint>

namespace quor::sms {

// Sets both directions of the open tty to the given bits per second; false with errno set on refusal.
bool SetDeviceBaud(int fd, int32_t bitsPerSecond);
// The output speed the device reports, or -1.
int32_t GetDeviceBaud(int fd);

}  // namespace quor::sms
