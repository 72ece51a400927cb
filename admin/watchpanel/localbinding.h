// The local binding: the session server library loaded into this process by its
// absolute path (never by a bare name that the loader would search for), and its
// two monitor exports as the binding's calls.
#pragma once

#include <string>

#include "watchcore.h"

namespace watch {

// The server library beside the program's installation: <dir of the program>/../lib/libgatehost.so,
// the program found through /proc/self/exe.
std::string LocalLibraryPath();

class LocalBinding : public MonitorBinding {
public:
    LocalBinding() = default;
    ~LocalBinding() override;
    LocalBinding(const LocalBinding&) = delete;
    LocalBinding& operator=(const LocalBinding&) = delete;
    // False when the library does not load or an export is missing (nothing stays loaded).
    bool Load(const std::string& path);
    bool SendLine(const std::string& line) override;
    bool GetLine(std::string& line, size_t maximum) override;

private:
    void* handle_ = nullptr;
    char (*send_)(const char*) = nullptr;
    char (*get_)(char*, unsigned) = nullptr;
};

}  // namespace watch
