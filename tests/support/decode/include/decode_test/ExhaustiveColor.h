// The whole input space of the colour conversion and its reference values,
// built and checked by code compiled optimised and without sanitizers (it
// runs 16.7 million formula evaluations; the conversion under test keeps
// whatever instrumentation its build has).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decode_test {

// Every (Cb, Y', Cr) once as (Cb, Y', Cr, 255 - Y'), so each luma value meets
// each chroma pair in both positions of a group.
std::vector<uint8_t> everyColourGroup();

// The formula as written, evaluated in double precision left to right, and
// the byte rule spelled out with std::trunc.
void referenceConversion(uint8_t* group);

// Compares converted against the reference of original over the first
// convertedBytes and against original itself after them; describes up to
// five mismatching groups.
size_t colourMismatches(const std::vector<uint8_t>& original, const std::vector<uint8_t>& converted,
                        size_t convertedBytes, std::string& report);

}  // namespace decode_test
