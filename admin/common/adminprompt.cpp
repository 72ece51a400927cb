// The standard-error line of every message of the management tools.
#include "adminprompt.h"

#include <cstdio>

namespace admin {

void ErrorLine(const std::string& title, const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace admin
