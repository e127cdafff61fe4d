#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

// How the state chunk and preferences readers take numbers from parsed JSON. A value of any other type throws
// nlohmann::json::type_error, which the readers treat like every other JSON error. Any thread.

// An integer as the JSON library converts it to int32 (wrapping beyond the int32 range), a floating-point value
// truncated toward zero and held within the int32 range, a boolean as 0 or 1.
std::int32_t JsonInt32(const nlohmann::json& value);

// An integer or floating-point value; a boolean, a string or anything else throws.
double JsonNumber(const nlohmann::json& value);
