// Line store (uLSIMPLE), its reload through source text: the listing of the
// whole program, the private scratch file it goes to, and the clear and load
// back. Calls the lister driver, the program clear and the source loader.
#include "ulsimple_reload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platfile.h"
#include "ugenv_ov.h"
#include "ulist.h"
#include "ulsimple.h"
#include "unitran.h"
#include "usmfp.h"

bool uLSIMPLE_listing(std::string& text) {
    text.clear();
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = ::open_memstream(&buf, &size);
    if (!f) return false;
    try {
        uSMfp_list(0, f, SMFP_FROM_FIRST, -1, 0);
    } catch (...) {
        std::fclose(f);
        std::free(buf);
        throw;
    }
    const bool ok = std::fflush(f) == 0;
    std::fclose(f);
    text.assign(buf ? buf : "", size);
    std::free(buf);
    return ok;
}

bool uLSIMPLE_program_text(std::string& text) {
    std::string all;
    if (!uLSIMPLE_listing(all)) {
        text.clear();
        return false;
    }
    // The source reader keeps UNITRAN_LINE_MAX characters of a line.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        if (end - at > UNITRAN_LINE_MAX) {
            text.clear();
            return false;
        }
        at = end + 1;
    }
    text = std::move(all);
    return true;
}

std::string uLSIMPLE_private_file(const char* prefix, const std::string* text) {
    const char* tmp = uGENV_ov_getenv("BBTMP");
    std::string path = tmp && *tmp ? std::string(tmp) : std::string(".");
    if (path.back() != '/') path += '/';
    path += prefix;
    path += "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);   // O_EXCL, mode 0600
    if (fd < 0) return "";
    bool ok = !text || plat::write_all(fd, text->data(), text->size()) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        const int e = errno;
        ::unlink(path.c_str());
        errno = e ? e : EIO;
        return "";
    }
    return path;
}

void uLSIMPLE_load_text_file(const std::string& path) {
    ulist_clear_program();
    UNITRAN_load_source(("!" + path).c_str(), true);
}

bool uLSIMPLE_reload_through_text() {
    std::string text;
    if (!uLSIMPLE_program_text(text)) return false;
    const std::string path = uLSIMPLE_private_file("KRL", &text);
    if (path.empty()) return false;
    struct Remove {
        const std::string& p;
        ~Remove() { ::unlink(p.c_str()); }
    } remove{path};
    uLSIMPLE_load_text_file(path);
    return true;
}
