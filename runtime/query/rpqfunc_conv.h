// rpqfunc_conv: the conversions of fields held in other vendors' forms: packed
// decimal and zoned decimal text with a punched or separate sign, to and from
// the runtime's numbers (RPQIC, SQL function 4). Calls the CALL argument
// interface.
#pragma once
#include <cstdint>
#include <string>

namespace rpq {

// Raw bytes of a field to its value; sign is the field's sign letter.
int64_t packed_to_number(const std::string& raw);
int64_t zoned_to_number(const std::string& raw, char sign);
// A value into a field of length bytes (digits that do not fit are dropped).
std::string number_to_packed(int64_t value, size_t length, char sign);
std::string number_to_zoned(int64_t value, size_t length, char sign);

// RPQIC with its arguments ("esxs": raw, code, number).
void RPQIC_convert();

}  // namespace rpq
