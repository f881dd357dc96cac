#pragma once

#include <stdexcept>
#include <string>

// Base of every error the program raises with a fixed message of its own.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
};

// A text that should have held a number did not.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};
