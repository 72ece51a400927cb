// Test fixtures of the query generator (see rpqfixture.h).
#include "rpqfixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "bytes.h"
#include "keyedfile.h"

namespace rpqfix {

namespace {

// The records start behind the printer definitions.
constexpr uint32_t kFirstRecord = 12800;

class Writer {
public:
    std::string data = std::string(kFirstRecord, '\0');
    std::vector<std::pair<std::string, uint32_t>> keys;

    // A record of size bytes; returns its position.
    uint32_t add(size_t size) {
        const uint32_t pos = static_cast<uint32_t>(data.size());
        data.append(size, '\0');
        return pos;
    }
    void text(uint32_t pos, int offset, const std::string& s, size_t width) {
        std::memcpy(data.data() + pos + offset, s.data(), s.size() < width ? s.size() : width);
    }
    void s32(uint32_t pos, int offset, int32_t v) {
        store_be32(reinterpret_cast<uint8_t*>(data.data()) + pos + offset, static_cast<uint32_t>(v));
    }
    void key(const char* kind, const std::string& name, uint32_t pos) {
        std::string k(kind, 4);
        k += name;
        k.resize(58, '\0');
        keys.emplace_back(k, pos);
    }
};

std::string pad(const std::string& s, size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, '\0');
    return r;
}

std::string be32(uint32_t v) {
    uint8_t b[4];
    store_be32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

}  // namespace

bool write_dictionary(const std::string& dir, const Dictionary& d, const std::string& prefix) {
    Writer w;
    std::map<std::string, bool> fien;
    for (const File& f : d.files) {
        const uint32_t p = w.add(149);
        w.text(p, 0, "FILE", 4);
        w.text(p, 8, f.name, 10);
        w.text(p, 54, f.type, 2);
        w.text(p, 56, f.path, 40);
        w.s32(p, 96, f.length);
        if (f.selection) w.text(p, 100, "N", 1);
        w.s32(p, 101, f.start_offset);
        w.text(p, 130, f.parameter_name, 10);
        w.text(p, 110, f.link_field, 18);
        if (f.single) w.text(p, 129, "Y", 1);
        if (f.logical) w.text(p, 144, "Y", 1);
        w.s32(p, 140, f.file_number);
        w.key("FILE", pad(f.name, 10), p);
    }
    for (const Record& r : d.records) {
        const uint32_t p = w.add(184);
        w.text(p, 0, "RECN", 4);
        w.text(p, 8, r.name, 10);
        w.text(p, 18, r.file, 10);
        w.text(p, 28, r.description, 52);
        w.s32(p, 80, static_cast<int32_t>(r.selection.size()));
        w.text(p, 84, r.selection, 100);
        w.key("RECN", pad(r.name, 10), p);
        int number = 0;
        for (const Field& f : r.fields) {
            ++number;
            const uint32_t q = w.add(200);
            w.text(q, 0, "FIEL", 4);
            w.text(q, 8, f.name, 18);
            w.text(q, 26, r.name, 10);
            w.text(q, 36, f.description, 36);
            w.text(q, 72, std::string(1, f.type), 1);
            w.s32(q, 73, f.length);
            w.s32(q, 77, f.decimals);
            if (f.sign) w.text(q, 81, std::string(1, f.sign), 1);
            const int32_t word = f.position_word ? f.position_word : number * 100;
            w.s32(q, 82, word);
            if (f.default_output) w.text(q, 86, "Y", 1);
            w.s32(q, 87, f.storage ? f.storage : f.length);
            w.text(q, 92, f.group, 18);
            w.s32(q, 110, f.occurrences);
            w.text(q, 124, f.heading, 10);
            w.s32(q, 138, static_cast<int32_t>(f.mask.size()));
            w.text(q, 142, f.mask, 40);
            w.key("FIEL", pad(r.name, 10) + pad(f.name, 18), q);
            w.key("FIES", pad(r.name, 10) + be32(static_cast<uint32_t>(word)), q);
            if (!fien[f.name]) w.key("FIEN", pad(f.name, 18), q);
            fien[f.name] = true;
        }
    }
    for (const Index& x : d.indexes) {
        const uint32_t p = w.add(478);
        w.text(p, 0, "INDF", 4);
        w.text(p, 8, x.name, 10);
        w.text(p, 68, x.path, 20);
        w.s32(p, 88, x.offset);
        w.s32(p, 92, static_cast<int32_t>(18 * x.fields.size()));
        for (size_t i = 0; i < x.fields.size(); ++i) w.text(p, 96 + 18 * static_cast<int>(i), x.fields[i], 18);
        w.key("INDF", pad(x.file, 10) + be32(static_cast<uint32_t>(x.number)), p);
    }
    for (const Connect& c : d.connects) {
        const uint32_t p = w.add(923);
        w.text(p, 0, "CONN", 4);
        w.text(p, 8, c.from, 10);
        w.text(p, 18, c.to, 10);
        w.text(p, 28, c.name, 10);
        w.s32(p, 74, c.key);
        w.s32(p, 78, c.type);
        w.s32(p, 86, static_cast<int32_t>(36 * c.pairs.size()));
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            w.text(p, 90 + 36 * static_cast<int>(i), c.pairs[i].first, 18);
            w.text(p, 108 + 36 * static_cast<int>(i), c.pairs[i].second, 18);
        }
        w.key("CONN", pad(c.from, 10) + pad(c.to, 10), p);
    }
    for (const Variable& v : d.variables) {
        const uint32_t p = w.add(459);
        w.text(p, 0, "VARI", 4);
        w.text(p, 8, v.name, 18);
        w.text(p, 36, v.description, 36);
        w.text(p, 72, std::string(1, v.type), 1);
        w.s32(p, 73, v.length);
        w.s32(p, 77, v.decimals);
        w.s32(p, 82, v.length);
        const int32_t l1 = static_cast<int32_t>(v.definition.size());
        w.s32(p, 90, l1);
        w.text(p, 94, v.definition, static_cast<size_t>(l1));
        w.s32(p, 94 + l1, 0);
        w.s32(p, 98 + l1, static_cast<int32_t>(v.mask.size()));
        w.text(p, 102 + l1, v.mask, 40);
        w.key("VARI", pad(v.name, 18), p);
    }
    // Header: date order, append offset, revision, four-character code.
    w.data[0] = static_cast<char>(d.month_first);
    store_be32(reinterpret_cast<uint8_t*>(w.data.data()) + 1, static_cast<uint32_t>(w.data.size()));
    store_be16(reinterpret_cast<uint8_t*>(w.data.data()) + 49, d.revision);
    std::memcpy(w.data.data() + 51, " ,-.", 4);

    const std::string data_path = dir + "/" + prefix + "DICT";
    {
        std::ofstream out(data_path, std::ios::binary | std::ios::trunc);
        out.write(w.data.data(), static_cast<std::streamsize>(w.data.size()));
        if (!out) return false;
    }
    KfeCreateArgs a;
    a.path = dir + "/" + prefix + "KEYS";
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0644;
    a.kind = 'I';
    a.length = 58;
    a.count = 64;
    const int fd = kfe_create(a);
    if (fd < 0) return false;
    kfe_convert_header(fd, 0, 16, -1);
    bool ok = true;
    {
        KeyedIndex ix(fd, 0, KfeOptions{});
        for (const auto& [k, pos] : w.keys) ok = ok && ix.add(k, pos).ok();
    }
    ::close(fd);
    return ok;
}

namespace {

Field field(const std::string& name, char type, int32_t length, int32_t decimals, bool default_output,
            const std::string& description) {
    Field f;
    f.name = name;
    f.type = type;
    f.length = length;
    f.decimals = decimals;
    f.default_output = default_output;
    f.description = description;
    return f;
}

// A part of another field: its position word is not a multiple of 100.
Field part_field(const std::string& name, char type, int32_t length, int32_t word, const std::string& description) {
    Field f = field(name, type, length, 0, false, description);
    f.position_word = word;
    return f;
}

File file(const std::string& name, const std::string& path, int32_t length) {
    File f;
    f.name = name;
    f.path = path;
    f.length = length;
    return f;
}

Record record(const std::string& name, const std::string& file, const std::string& description,
              std::vector<Field> fields) {
    Record r;
    r.name = name;
    r.file = file;
    r.description = description;
    r.fields = std::move(fields);
    return r;
}

Index index(const std::string& file, int32_t number, const std::string& name, std::vector<std::string> fields) {
    Index x;
    x.file = file;
    x.number = number;
    x.name = name;
    x.fields = std::move(fields);
    return x;
}

}  // namespace

Dictionary standard_dictionary() {
    Dictionary d;
    d.files = {file("CUSTF", "custf", 60), file("ORDF", "ordf", 40), file("PRODF", "prodf", 20)};
    d.records = {
        record("CUSTOMER", "CUSTF", "Customer master",
               {field("CUSTNO", 'A', 6, 0, false, "Customer number"), field("NAME", 'A', 20, 0, true, "Name"),
                field("CITY", 'A', 15, 0, true, "City"), field("AMOUNT", '4', 10, 2, false, "Amount"),
                part_field("CITYINIT", 'A', 1, 301, "First letter of the city")}),
        record("ORDERS", "ORDF", "Orders",
               {field("ORDNO", 'A', 6, 0, true, "Order number"), field("CUSTNO", 'A', 6, 0, false, "Customer"),
                field("ORDDATE", 'E', 8, 0, false, "Order date"), field("VALUE", '4', 10, 2, false, "Value")}),
        record("PRODUCT", "PRODF", "Products", {field("PRODNO", 'A', 6, 0, true, "Product")}),
    };
    d.indexes = {index("CUSTF", 1, "CUSTNO", {"CUSTNO"}), index("CUSTF", 2, "BYNAME", {"NAME"}),
                 index("ORDF", 1, "ORDNO", {"ORDNO"}), index("ORDF", 2, "ORDCUST", {"CUSTNO"}),
                 index("PRODF", 1, "PRODNO", {"PRODNO"})};
    Connect c;
    c.from = "CUSTOMER";
    c.to = "ORDERS";
    c.name = "CUSTORD";
    c.type = 2;
    c.key = 2;
    c.pairs = {{"CUSTNO", "CUSTNO"}};
    d.connects = {c};
    Variable v;
    v.name = "DOUBLE";
    v.type = '4';
    v.length = 12;
    v.decimals = 2;
    v.definition = "AMOUNT * 2";
    v.description = "Twice the amount";
    Variable twice = v;
    twice.name = "TWICE";
    twice.definition = "$1 * 2";
    twice.description = "Twice its argument";
    d.variables = {v, twice};
    return d;
}

bool write_messages(const std::string& path, const std::map<int, std::string>& texts) {
    int last = 0;
    for (const auto& [n, t] : texts) last = n > last ? n : last;
    std::string data(static_cast<size_t>(64 * (last + 1)), ' ');
    for (const auto& [n, t] : texts) data.replace(static_cast<size_t>(64 * n), t.size() < 64 ? t.size() : 64, t.substr(0, 64));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool write_keyed_file(const std::string& data, const std::string& index, const std::vector<std::string>& records,
                      const std::vector<std::pair<int32_t, int32_t>>& key_parts) {
    int32_t key_length = 0;
    for (const auto& part : key_parts) key_length += part.second;
    {
        std::ofstream out(data, std::ios::binary | std::ios::trunc);
        for (const std::string& r : records) out.write(r.data(), static_cast<std::streamsize>(r.size()));
        if (!out) return false;
    }
    KfeCreateArgs a;
    a.path = index;
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0644;
    a.kind = 'I';
    a.length = key_length;
    a.count = 64 + static_cast<int32_t>(records.size() / 8);
    const int fd = kfe_create(a);
    if (fd < 0) return false;
    kfe_convert_header(fd, 0, 16, -1);
    bool ok = true;
    {
        KeyedIndex ix(fd, 0, KfeOptions{});
        int64_t number = 0;
        for (const std::string& r : records) {
            ++number;
            std::string key;
            for (const auto& [offset, length] : key_parts) {
                std::string piece = r.size() > static_cast<size_t>(offset) ? r.substr(static_cast<size_t>(offset), static_cast<size_t>(length)) : "";
                piece.resize(static_cast<size_t>(length), ' ');
                key += piece;
            }
            ok = ok && ix.add(key, number).ok();
        }
    }
    ::close(fd);
    return ok;
}

std::string shipped_messages() { return std::string(KELM_SOURCE_DIR) + "/share/rpqerm"; }

}  // namespace rpqfix
