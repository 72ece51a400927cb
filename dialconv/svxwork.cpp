// The work file and the converter's stores: a private temporary file read and
// written through a small ring cache of 512-byte pages, the fixed regions that
// hold statements, nodes, line numbers, references, output lines and texts, and
// the current-line state kept in memory. Every stored word is a 32-bit
// little-endian value (common/bytes.h). Calls the C library and the driver's
// fatal exits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "bytes.h"
#include "svx.h"

namespace {

constexpr int PAGE = 512;
constexpr int DEFAULT_PAGES = 32;

// Region starts (bytes) and limits.
constexpr int64_t R_STMT = 0;
constexpr int64_t R_STMT_COMMENT = 60000;
constexpr int64_t R_NODE_POS = 120000;
constexpr int64_t R_NODE_LEN = 720000;
constexpr int64_t R_LNO = 1320000;
constexpr int64_t R_LNO_STMT = 1380000;
constexpr int64_t R_LREF = 1440000;
constexpr int64_t R_OUT_LNO = 1480000;
constexpr int64_t R_OUT_NODE = 1540000;
constexpr int64_t R_OUT_COMMENT = 1600000;
constexpr int64_t R_NODE_DATA = 1660000;
constexpr int64_t R_TEXT = 3020000;

constexpr int MAX_NODE = 149999;
constexpr int MAX_NODE_WORDS = 340000;
constexpr int MAX_STMT = 14999;
constexpr int MAX_LNO = 14999;
constexpr int MAX_LREF = 9999;
constexpr int MAX_LINES = 14999;
constexpr int MAX_WORDS = 256;      // words of the node kept in memory
constexpr int MAX_LIST = 200;       // elements of a list under construction
constexpr int MAX_LEVELS = 20;      // nested lists

struct Entry {
    int next = 0, prev = 0;
    int64_t page = -1;
    bool dirty = false;
    uint8_t* buf = nullptr;
};

struct WorkState {
    int fd = -1;
    int pages = DEFAULT_PAGES;
    std::vector<Entry> ring;
    std::vector<uint8_t> buffers;
    int head = 0;

    int next_node = 1;        // nodes are numbered from 1
    int node_words = 0;       // words used in the node data
    int text_words = 0;
    int statements = 0;
    int line_numbers = 0;
    int line_refs = 0;
    int output_lines = 0;

    // The node last read, with its changed flag.
    int cur_node = 0;
    int cur_len = 0;
    bool cur_changed = false;
    int cur_words[MAX_WORDS] = {};

    // Lists under construction.
    int list_depth = 0;
    int list_len[MAX_LEVELS] = {};
    int list_el[MAX_LEVELS][MAX_LIST] = {};
};
WorkState w;

void write_back(Entry& e) {
    int64_t pos = (e.page & 0xFFFFFF) * PAGE;
    if (lseek(w.fd, pos, SEEK_SET) < 0) {
        std::printf("\nError seeking on Work file\n");
        svx_exit(1);
    }
    ssize_t n = write(w.fd, e.buf, PAGE);
    if (n != PAGE) {
        std::printf("\nError writing Work file\n");
        svx_exit(1);
    }
    e.dirty = false;
}

void unlink_entry(int i) {
    w.ring[w.ring[i].prev].next = w.ring[i].next;
    w.ring[w.ring[i].next].prev = w.ring[i].prev;
}
void insert_before(int i, int at) {
    int p = w.ring[at].prev;
    w.ring[i].prev = p;
    w.ring[i].next = at;
    w.ring[p].next = i;
    w.ring[at].prev = i;
}

// The buffer of a page, made the most recently used.
uint8_t* page_buffer(int64_t page, bool for_write) {
    int empty = -1;
    int i = w.head;
    do {
        Entry& e = w.ring[i];
        if (e.page == page) {
            if (for_write) e.dirty = true;
            if (i != w.head) {
                unlink_entry(i);
                insert_before(i, w.head);
                w.head = i;
            }
            return e.buf;
        }
        if (e.page < 0) empty = i;
        i = e.next;
    } while (i != w.head);

    int victim = empty;
    if (victim < 0) {
        victim = w.ring[w.head].prev;
        if (w.ring[victim].dirty) write_back(w.ring[victim]);
    }
    Entry& e = w.ring[victim];
    std::memset(e.buf, 0, PAGE);
    int64_t pos = (page & 0xFFFFFF) * PAGE;
    if (lseek(w.fd, pos, SEEK_SET) < 0) {
        std::printf("\nError seeking on Work file\n");
        svx_exit(1);
    }
    int got = 0;
    while (got < PAGE) {
        ssize_t n = read(w.fd, e.buf + got, PAGE - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::printf("\nError reading Work file\n");
            svx_exit(1);
        }
        if (n == 0) break;   // beyond the end: zeros
        got += static_cast<int>(n);
    }
    e.page = page;
    e.dirty = for_write;
    if (victim != w.head) {
        if (w.ring[w.head].prev != victim) {
            unlink_entry(victim);
            insert_before(victim, w.head);
        }
        w.head = victim;
    }
    return e.buf;
}

void flush_all() {
    for (Entry& e : w.ring)
        if (e.page >= 0 && e.dirty) write_back(e);
}

uint32_t get32(int64_t at) {
    uint8_t b[4];
    svx_work_read(at, b, 4);
    return load_le32(b);
}
void put32(int64_t at, uint32_t v) {
    uint8_t b[4];
    store_le32(b, v);
    svx_work_write(at, b, 4);
}
int geti(int64_t at) { return static_cast<int>(get32(at)); }
void puti(int64_t at, int v) { put32(at, static_cast<uint32_t>(v)); }

// Makes node the one kept in memory (writing back the one it replaces).
void load_node(int node) {
    if (node == w.cur_node) return;
    if (w.cur_node > 0 && w.cur_changed) {
        int pos = geti(R_NODE_POS + 4LL * w.cur_node);
        for (int i = 0; i < w.cur_len; ++i) puti(R_NODE_DATA + 4LL * (pos + i), w.cur_words[i]);
    }
    w.cur_changed = false;
    w.cur_node = node;
    w.cur_len = 0;
    if (node <= 0 || node >= w.next_node) {
        w.cur_node = 0;
        return;
    }
    int pos = geti(R_NODE_POS + 4LL * node);
    int len = geti(R_NODE_LEN + 4LL * node);
    if (len > MAX_WORDS) svx_fatal("MAX NODE WORDS");
    w.cur_len = len;
    for (int i = 0; i < len; ++i) w.cur_words[i] = geti(R_NODE_DATA + 4LL * (pos + i));
}

int append_node(const int* words, int len) {
    if (w.next_node > MAX_NODE) svx_fatal("MAX NODE");
    if (w.node_words + len > MAX_NODE_WORDS) svx_fatal("NDP");
    if (len > MAX_WORDS) svx_fatal("MAX NODE WORDS");
    int node = w.next_node++;
    for (int i = 0; i < len; ++i) puti(R_NODE_DATA + 4LL * (w.node_words + i), words[i]);
    puti(R_NODE_POS + 4LL * node, w.node_words);
    puti(R_NODE_LEN + 4LL * node, len);
    w.node_words += len;
    if (svx_settings().debug & 2) std::printf("node %d=%d\n", node, words[0]);
    return node;
}

// Text packed into words: bytes in order, little-endian, NUL-terminated, padded.
std::vector<int> pack_text(const std::string& text) {
    std::vector<int> words((text.size() + 1 + 3) / 4, 0);
    for (size_t i = 0; i < text.size(); ++i)
        words[i / 4] = static_cast<int>(static_cast<uint32_t>(words[i / 4]) |
                                        (uint32_t{static_cast<uint8_t>(text[i])} << (8 * (i % 4))));
    return words;
}

}  // namespace

void svx_set_cache_pages(int pages) { w.pages = pages < 1 ? 1 : pages; }

void svx_open_work_file() {
    char name[32];
    std::snprintf(name, sizeof name, "SVX%d.TMP", static_cast<int>(getpid()));
    // A name that is taken (an earlier run, a planted link) is refused: old pages
    // would be read back as if this run had written them.
    w.fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (w.fd < 0) {
        std::printf("\nError opening Work file\n");
        svx_exit(1);
    }
    unlink(name);
    try {
        w.ring.assign(w.pages, Entry{});
        w.buffers.assign(static_cast<size_t>(w.pages) * PAGE, 0);
    } catch (const std::bad_alloc&) {
        std::printf("\nmalloc failure of %d bytes\n", w.pages * PAGE);
        svx_exit(1);
    }
    for (int i = 0; i < w.pages; ++i) {
        w.ring[i].next = (i + 1) % w.pages;
        w.ring[i].prev = (i + w.pages - 1) % w.pages;
        w.ring[i].buf = w.buffers.data() + static_cast<size_t>(i) * PAGE;
    }
    w.head = 0;
    w.next_node = 1;
    w.node_words = w.text_words = 0;
    w.statements = w.line_numbers = w.line_refs = w.output_lines = 0;
    w.cur_node = w.cur_len = 0;
    w.cur_changed = false;
    w.list_depth = 0;
}

void svx_close_work_file() {
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    w.ring.clear();
    w.buffers.clear();
}

void svx_work_read(int64_t offset, void* buffer, int length) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        int64_t page = offset / PAGE;
        int in = static_cast<int>(offset % PAGE);
        int n = std::min(length, PAGE - in);
        std::memcpy(out, page_buffer(page, false) + in, n);
        out += n;
        offset += n;
        length -= n;
    }
}

void svx_work_write(int64_t offset, const void* data, int length) {
    auto* in_bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        int64_t page = offset / PAGE;
        int in = static_cast<int>(offset % PAGE);
        int n = std::min(length, PAGE - in);
        std::memcpy(page_buffer(page, true) + in, in_bytes, n);
        in_bytes += n;
        offset += n;
        length -= n;
    }
}

void svx_work_read_region(int64_t start, void* buffer, int64_t length) {
    load_node(0);
    flush_all();
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, length);
    int64_t got = 0;
    while (got < length) {
        ssize_t n = pread(w.fd, out + got, length - got, start + got);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::printf("\nError reading Work file\n");
            svx_exit(1);
        }
        if (n == 0) break;
        got += n;
    }
}

int svx_new_node(int count, int type, int a, int b, int c, int d, int e, int f, int g) {
    if (count < 1 || count > 8) {
        std::printf("\nInvalid node request %d\n", count);
        svx_exit(1);
    }
    int words[8] = {type, a, b, c, d, e, f, g};
    return append_node(words, count);
}

int svx_new_text_node(int type, const std::string& text) {
    std::vector<int> words = {type, static_cast<int>(text.size())};
    for (int v : pack_text(text)) words.push_back(v);
    return append_node(words.data(), static_cast<int>(words.size()));
}

std::string svx_node_text(int node) {
    int len = svx_node_word(node, 1);
    std::string s;
    for (int i = 0; i < len; ++i) {
        auto word = static_cast<uint32_t>(svx_node_word(node, 2 + i / 4));
        s += static_cast<char>((word >> (8 * (i % 4))) & 0xFF);
    }
    return s;
}

void svx_list_begin() {
    if (w.list_depth >= MAX_LEVELS) svx_fatal("MAX LIST LEVELS");
    w.list_len[w.list_depth++] = 0;
}

void svx_list_add(int element) {
    if (w.list_depth == 0) svx_list_begin();
    int& n = w.list_len[w.list_depth - 1];
    if (n >= MAX_LIST) svx_fatal("MAX LIST ELEMENTS");
    w.list_el[w.list_depth - 1][n++] = element;
}

int svx_new_list_node() {
    if (w.list_depth == 0) svx_list_begin();
    int level = --w.list_depth;
    int words[MAX_LIST + 1];
    words[0] = w.list_len[level];
    for (int i = 0; i < w.list_len[level]; ++i) words[i + 1] = w.list_el[level][i];
    return append_node(words, w.list_len[level] + 1);
}

void svx_list_reset() { w.list_depth = 0; }

int svx_node_word(int node, int position) {
    load_node(node);
    if (position < 0 || position >= w.cur_len) return 0;
    return w.cur_words[position];
}

void svx_set_node_word(int node, int position, int value) {
    load_node(node);
    if (position < 0 || position >= w.cur_len) return;
    w.cur_words[position] = value;
    w.cur_changed = true;
}

int svx_node_length(int node) {
    load_node(node);
    return w.cur_len;
}

int svx_node_count() { return w.next_node; }

void svx_add_statement(int node, int comment) {
    if (w.statements >= MAX_STMT) svx_fatal("MAX STMT");
    puti(R_STMT + 4LL * w.statements, node);
    puti(R_STMT_COMMENT + 4LL * w.statements, comment);
    ++w.statements;
    ++svx_counters().statements;
}
int svx_statement_count() { return w.statements; }
int svx_statement_node(int s) { return geti(R_STMT + 4LL * s); }
int svx_statement_comment(int s) { return geti(R_STMT_COMMENT + 4LL * s); }

void svx_add_line_number(int number) {
    if (w.line_numbers >= MAX_LNO) svx_fatal("nlno");
    puti(R_LNO + 4LL * w.line_numbers, number);
    puti(R_LNO_STMT + 4LL * w.line_numbers, w.statements);
    ++w.line_numbers;
}
int svx_line_number_count() { return w.line_numbers; }
void svx_line_number_entry(int i, int* number, int* statement) {
    *number = geti(R_LNO + 4LL * i);
    *statement = geti(R_LNO_STMT + 4LL * i);
}

void svx_add_line_ref(int node, int position) {
    if (position < 0) {
        int n = svx_node_word(node, 0);
        for (int i = 1; i <= n; ++i) svx_add_line_ref(node, i);
        return;
    }
    if (w.line_refs >= MAX_LREF) svx_fatal("MAX LREF");
    puti(R_LREF + 4LL * w.line_refs, node * 1000 + position);
    ++w.line_refs;
}
int svx_line_ref_count() { return w.line_refs; }
int svx_line_ref(int i) { return geti(R_LREF + 4LL * i); }

void svx_add_output_line(int node, int comment, int line_number) {
    if (w.output_lines >= MAX_LINES) svx_fatal("MAX LINES");
    puti(R_OUT_LNO + 4LL * w.output_lines, line_number);
    puti(R_OUT_NODE + 4LL * w.output_lines, node);
    puti(R_OUT_COMMENT + 4LL * w.output_lines, comment);
    ++w.output_lines;
}
int svx_output_line_count() { return w.output_lines; }
int svx_output_line_number(int i) { return geti(R_OUT_LNO + 4LL * i); }
void svx_set_output_line_number(int i, int number) { puti(R_OUT_LNO + 4LL * i, number); }
int svx_output_line_node(int i) { return geti(R_OUT_NODE + 4LL * i); }
int svx_output_line_comment(int i) { return geti(R_OUT_COMMENT + 4LL * i); }

int svx_store_text(const std::string& text) {
    std::vector<int> words = pack_text(text);
    int pos = w.text_words;
    // The text store runs to the end of the 24-bit page range.
    if (R_TEXT + 4LL * (pos + static_cast<int64_t>(words.size())) > (int64_t{1} << 24) * PAGE)
        svx_fatal("NO MEMORY");
    for (size_t i = 0; i < words.size(); ++i) puti(R_TEXT + 4LL * (pos + static_cast<int64_t>(i)), words[i]);
    w.text_words += static_cast<int>(words.size());
    return pos;
}

std::string svx_load_text(int position, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) {
        uint32_t word = get32(R_TEXT + 4LL * (position + i / 4));
        s += static_cast<char>((word >> (8 * (i % 4))) & 0xFF);
    }
    return s;
}
