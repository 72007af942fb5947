// Errors of the platform layer and of the editor. Every error is an exception derived
// from Exception; its text is Message().
#pragma once

#include <stdexcept>
#include <string>

namespace mirel {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
    std::string Message() const { return what(); }
};

class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class EZeroDivide : public Exception {
public:
    using Exception::Exception;
};
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
class ERangeError : public Exception {
public:
    using Exception::Exception;
};
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};
class EInOutError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EInOutError {
public:
    using EInOutError::EInOutError;
};
class EFCreateError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// The always-on assertion: a broken precondition raises EAssertionFailed with
// "Assertion failure (Unit, line N)". It is never compiled out.
[[noreturn]] void AssertionFailed(const char* Unit, unsigned Line);

// The default argument takes the caller's line (std::source_location is missing from the
// clang the fuzz targets are built with).
inline void Assert(bool Condition, const char* Unit, unsigned Line = __builtin_LINE()) {
    if (!Condition) AssertionFailed(Unit, Line);
}

} // namespace mirel
