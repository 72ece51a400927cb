// The CALL-package registry as start-up uses it: registering a package (name,
// dispatcher, function names) and running the initialisers of the package table.
#pragma once
#include <string>
#include <vector>

using CallDispatcher = void (*)();

// 0, or -1 when the package name or one of its function names is already registered.
int uCALLnew_register_package(const char* name, CallDispatcher dispatcher, int count, const char* const* names);
// Registers the built-in package, runs the package table's initialisers in
// order, then the B32 module.
void uCALLnew_run_package_inits();

struct CallPackageEntry {
    std::string name;
    CallDispatcher dispatcher = nullptr;
    std::vector<std::string> functions;
};
const std::vector<CallPackageEntry>& uCALLnew_packages();
void uCALLnew_clear_packages();

// Looks an upper-cased name up among the registered packages' function names:
// 1 found (code = package index x 128 + function index, first = the name's
// first character), 0 not found. With skip_underscore names beginning "_" do
// not match.
int uCALLnew_find_function(const char* name, int* code, int skip_underscore, char* first);
// Whether the package of that index is the Sorvex package.
bool uCALLnew_is_svx_package(int index);

// Parsing of CALL statements into a CALL statement node: the node's index, or -1
// while the CALL statement syntax is not built (the parser reports error 2).
int uCALLnew_parse_call();
int uCALLnew_parse_call_expression();
