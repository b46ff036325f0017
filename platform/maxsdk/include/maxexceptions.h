// Exceptions the host SDK raises towards scripts and callers.
// MAXException carries a message and an error code (the script system shows
// the message); MaxSDK::Util::OutOfRangeException is raised by checked array
// access with the fixed text "Argument index out of bounds, passed into a
// MaxSDK::Array::operator[]".
#pragma once

#include "strclass.h"

#include <exception>
#include <string>

class MAXSDK_API MAXException : public std::exception {
public:
    explicit MAXException(const MCHAR* message, int code = 0) : message(message), error_code(code), narrow_(this->message.ToCStr().str()) {}
    const char* what() const noexcept override { return narrow_.c_str(); }
    MSTR message;
    int error_code;

private:
    std::string narrow_;
};

namespace MaxSDK::Util {

class MAXSDK_API Exception : public std::exception {
public:
    explicit Exception(const MCHAR* message) : message_(message), narrow_(message_.ToCStr().str()) {}
    const MCHAR* GetMessage() const { return message_.data(); }
    const char* what() const noexcept override { return narrow_.c_str(); }

private:
    MSTR message_;
    std::string narrow_;
};

class MAXSDK_API OutOfRangeException : public Exception {
public:
    OutOfRangeException() : Exception(_M("Argument index out of bounds, passed into a MaxSDK::Array::operator[]")) {}
};

} // namespace MaxSDK::Util
