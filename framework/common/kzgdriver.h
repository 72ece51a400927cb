// The client driver's records: a connection (its pipe, its services, its error
// text) and a service (its description, parameters, columns, row block).
// Shared by the connection calls and the service calls of the driver.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kzg.h"
#include "wirepipe.h"

constexpr size_t kKzgErrorMax = 8191;
constexpr int kKzgRowBlock = 8192;
constexpr int kKzgBlobChunk = 8000;
// The largest output blob the driver takes from a server.
constexpr long kKzgBlobMax = 256L << 20;

struct KzgParameter {
    DataItemDescriptor descriptor{};
    int direction = 1;
    std::vector<char> value;         // buffer of its size, NUL-terminated text
    bool blob = false;
    const char* blob_in = nullptr;   // input blob: the caller's bytes
    long blob_in_length = 0;
    std::vector<char> blob_out;      // output blob: the driver's bytes
    long blob_out_length = 0;
    bool blob_out_set = false;
    std::string name;
};

struct KzgColumn {
    DataItemDescriptor descriptor{};
    std::vector<char> value;
    std::string name;
};

struct KzgService {
    KzgService* next = nullptr;
    KzgConnection* connection = nullptr;
    std::string name;
    uint32_t id = 0;
    std::vector<KzgParameter> parameters;
    std::vector<KzgColumn> columns;
    int async = 0;
    // test-data mode
    int test_rows = 0;
    std::vector<std::string> test_values;    // test_rows * parameters
    int column_rows = 0;
    std::vector<std::string> column_values;  // column_rows * columns
    int next_column_row = 0;
    // the current result-row block
    std::vector<unsigned char> rows;
    int block_length = 0;
    int block_position = 0;
};

struct KzgConnection {
    uint32_t id = 0;
    WirePipe* pipe = nullptr;
    KzgService* services = nullptr;
    std::string error;
    bool test_data = false;
    std::string services_text;
    KzgConnection* pool_next = nullptr;
    char decimal_point = '.';
    uint32_t revision = 0;
    std::string type_name;
    int references = 1;
    pthread_t thread{};
    bool pooled = false;
};

// The connection's error text, cut to the error buffer's size.
void kzg_set_error(KzgConnection* c, const std::string& text);
// Trace lines under the trace bits of the last connect.
void kzg_trace_comms(const std::string& text);
void kzg_trace_call(const std::string& text);
unsigned kzg_trace_bits();
// Frees the service's records (no traffic); unlinks it from its connection.
void kzg_free_service(KzgService* s);
// KZG_ErrorMsg's copy: the service's connection error text.
int kzg_error_copy(KzgService* service, char* text, int* length);
