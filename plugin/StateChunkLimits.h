#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// What a state chunk may hold: the values the plug-in itself writes, at any rate it supports (8 kHz to 384 kHz).
// The state reader refuses a chunk with any other value before it applies anything, so that a damaged or hostile
// file cannot set the chain to what no learning run gives: a band thousands of dB loud, six boosts stacked on one
// frequency, a resonant low-pass where a shelf belongs.
//
// What the plug-in writes, and so what is checked:
//   - a balance band's gain within the learner's +-12 dB; its type, centre and Q those of the learner's band
//     (its type may be the filter the band is measured through, as a band read during its measurement shows);
//   - the learned high-pass -1 (off) or a frequency from 1 Hz up to half the highest supported rate;
//   - the finder's threshold 0 or more; each found filter's centre bin inside the spectrum, its width from 1 bin
//     to twice the spectrum, its level above 0 and never further above the threshold than a finder can hold it
//     (82.7 dB for 4096 bins), which bounds the depth of every cut band;
//   - no number that is not finite (an overflow such as 1e999, NaN or Infinity as some JSON writers put them).
// A parameter's value outside its range is no fault: the reader limits it to the range, as it always has. Values
// the reader does not use (a count, a band beyond the sixth) and values of the wrong type (the reader's own rules
// send those to its binary fallback) are not looked at.
//
// Any thread; pure functions.

// One value the plug-in could not have written, as a refusal names it.
struct StateFault
{
  std::string field;   // where it stands: "learningState.balanceEQ.bands[0].gainDB"
  std::string value;   // as the text has it: "1e+30", "NaN", "1e999"
  std::string allowed; // what the plug-in writes there: "-12 to 12 dB"

  // "learningState.balanceEQ.bands[0].gainDB is 1e+30, where the plug-in writes -12 to 12 dB"
  std::string describe() const;
};

// The first value of a parsed state, in the text's key order, that the plug-in could not have written; nothing
// when every value the reader would apply is one it writes.
std::optional<StateFault> FindStateFault(const nlohmann::json& root);

// For a text the JSON reader refused: the first number in it that is no finite double (an overflow such as 1e999,
// or NaN and Infinity in any case, with or without a sign), with where it stands. Nothing when the text fails for
// another reason.
std::optional<StateFault> FindNonFiniteNumber(std::string_view text);
