// Test fixtures of the query generator: a data dictionary written through the
// runtime's keyed engine (the data file of records and its keyed index of
// 58-byte keys), the standard test dictionary, and message files. Used by the
// query unit tests and the whole-program tests.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rpqfix {

struct Field {
    std::string name;
    char type = 'A';
    int32_t length = 0;
    int32_t decimals = 0;
    bool default_output = false;
    std::string description;
    int32_t occurrences = 1;
    std::string heading;
    std::string mask;
    char sign = 0;
    std::string group;
    int32_t position_word = 0;   // 0: field number x 100
    int32_t storage = 0;         // 0: the length
};

struct Record {
    std::string name, file, description;
    std::vector<Field> fields;
    std::string selection;       // the record's selection expression
};

struct File {
    std::string name;
    std::string type = "IS";
    std::string path;
    int32_t length = 0;
    bool single = false;
    bool selection = false;      // byte 100 "N"
    std::string link_field;
    int32_t start_offset = 0;     // -1 parameter file, -2 user lines
    std::string parameter_name;   // its name in the parameter file
    bool logical = false;         // byte 144 "Y": reached through LFTABL$
    int32_t file_number = 0;      // byte 140: a DBVISTA file's number
};

struct Index {
    std::string file;
    int32_t number = 1;
    std::string name;
    std::vector<std::string> fields;
    std::string path;            // the index file (empty: the data file)
    int32_t offset = 0;          // where the index starts in it
};

struct Connect {
    std::string from, to, name;
    int32_t type = 1;
    int32_t key = 1;
    std::vector<std::pair<std::string, std::string>> pairs;
};

struct Variable {
    std::string name;
    char type = '4';
    int32_t length = 10, decimals = 0;
    std::string definition, description, mask;
};

struct Dictionary {
    uint8_t month_first = 0;
    uint16_t revision = 444;
    std::vector<File> files;
    std::vector<Record> records;
    std::vector<Index> indexes;
    std::vector<Connect> connects;
    std::vector<Variable> variables;
};

// Writes <prefix>DICT and <prefix>KEYS into dir ("RPQ": RPQDICT, RPQKEYS); false on failure.
bool write_dictionary(const std::string& dir, const Dictionary& d, const std::string& prefix = "RPQ");

// The test dictionary: CUSTOMER (CUSTF, index 1 CUSTNO, index 2 NAME; fields
// CUSTNO, NAME "Y", CITY "Y", AMOUNT 10.2, CITYINIT a part of CITY), ORDERS (ORDF; ORDNO, CUSTNO,
// ORDDATE, VALUE; reached from CUSTOMER One to Many by CUSTNO, index 2),
// PRODUCT (PRODF, no connect), the variables DOUBLE (AMOUNT*2) and TWICE ($1*2).
Dictionary standard_dictionary();

// A message file of 64-byte blank-padded records.
bool write_messages(const std::string& path, const std::map<int, std::string>& texts);
// A keyed data file: fixed records laid end to end in data, and a keyed index
// in index holding, for each record, the bytes of its key parts (offset and
// length each, joined) with its record number (from 1); false on failure.
bool write_keyed_file(const std::string& data, const std::string& index, const std::vector<std::string>& records,
                      const std::vector<std::pair<int32_t, int32_t>>& key_parts);

// The shipped message file's path (share/rpqerm of the source tree).
std::string shipped_messages();

}  // namespace rpqfix
