#pragma once
// Where the unit logic's text lines go. Classes that log take this instead of
// the device, so that they stand alone.

namespace core {

class LogSink {
public:
    virtual void LogText(const char* text) = 0;

protected:
    ~LogSink() = default;
};

} // namespace core
