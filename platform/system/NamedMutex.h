#pragma once

// A mutex known by name to every process of the machine (CreateMutex with a name), used to
// keep one instance of a program. Held through flock on <root>/locks/<name>.lock (mode 0600,
// opened without following links); the kernel releases it when the holder ends, however it
// ends. Not for locking between threads of one process: an object belongs to one thread.

#include <string>
#include <string_view>

namespace os {

class NamedMutex {
public:
    enum class Result {
        Acquired,       // this object now holds the mutex
        HeldElsewhere,  // another holder has it (ERROR_ALREADY_EXISTS)
        Failed,         // invalid name, or the lock file cannot be made
    };

    explicit NamedMutex(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the mutex without waiting. Acquired again when this object already holds it.
    Result TryAcquire();
    void Release();
    bool Held() const { return m_fd >= 0; }

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_fd = -1;
};

}  // namespace os
