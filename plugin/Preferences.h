#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The editor's display preferences, kept in preferences.json in the per-user folder. A plain record.
struct Preferences
{
  std::int32_t dark = 0;       // colour mode: 0 follows the system, 1 light, 2 dark
  double tilt = 0.0;           // tilt of the chart's spectrum curves, dB per octave
  std::int32_t dbRange = -120; // lowest level of the chart's dB scale

  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// Reads the text of preferences.json: the whole text is one JSON value, from which "dark", "tilt" and
// "dbRange" are read in this order ("dark" and "dbRange" as int32 from an integer, a floating-point value
// (truncated) or a boolean; "tilt" only from a number). On any error (empty or invalid text, a missing key, a
// value of another type) the fields read so far keep their values, except `dark`, which goes back to 0; the
// rest keep their defaults. Any thread; never throws.
Preferences PreferencesFromText(std::string_view text);

// The text of preferences.json: {"dark":..,"dbRange":..,"tilt":..}, compact, keys sorted, a whole tilt with
// ".0". Any thread.
std::string PreferencesToText(const Preferences& prefs);
