#pragma once

#include <string>

// The text shown for a Windows Sockets error number.
std::string WinsockErrorName(int code);
