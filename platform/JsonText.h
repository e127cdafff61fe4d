#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The one way the plug-in writes JSON text for the page, the state and the preferences: compact (no blanks,
// no line breaks), object keys in sorted order, UTF-8 without escapes for characters outside ASCII (only
// quotation mark, backslash and control characters are escaped), integers as integers, floating-point values
// in their shortest round-trip form with ".0" after a whole number (100.0), non-finite values as null.
//
// A text value that is not valid UTF-8 (a host's track name, a file name) never ends the program: the dump
// is made again with each invalid byte replaced by U+FFFD. Any thread; never throws.
std::string JsonText(const nlohmann::json& value);
