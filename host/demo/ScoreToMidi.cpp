// Turns the demo's text score (demo-score.txt; its format is described at its top) into a Standard MIDI
// File that fluidsynth renders into the demo clip at build time.
//
//   score-to-midi demo-score.txt demo.mid
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Score beat lengths are multiplied by this value: 0.5 beat becomes 240 ticks. The same value is
// written as the file's division.
constexpr int kTicksPerBeat = 480;

// One MIDI event at an absolute tick, holding the bytes that follow its delta time.
struct Event
{
  std::int64_t tick;
  int order; // at equal ticks: note-offs before set-up before note-ons
  std::vector<std::uint8_t> bytes;
};

// For example, "F#3" gives F=5, sharp makes 6, and octave 3 gives 12*4+6 = 54. A letter outside A
// to G throws, and so does a missing octave, through stoi.
int pitchNumber(const std::string& name)
{
  static const int steps[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
  if (name.empty() || name[0] < 'A' || name[0] > 'G')
    throw std::runtime_error("bad pitch '" + name + "'");
  int semitone = steps[name[0] - 'A'];
  std::size_t i = 1;
  if (i < name.size() && (name[i] == '#' || name[i] == 'b'))
    semitone += name[i++] == '#' ? 1 : -1;
  const int octave = std::stoi(name.substr(i));
  return 12 * (octave + 1) + semitone; // C4 = 60
}

// Writes 7 bits per byte, most significant group first, with the high bit set on every byte but
// the last. For example, 200 becomes 0x81 0x48.
void writeVarLen(std::vector<std::uint8_t>& out, std::uint32_t value)
{
  std::uint8_t bytes[5];
  int n = 0;
  bytes[n++] = value & 0x7f;
  while ((value >>= 7) != 0)
    bytes[n++] = static_cast<std::uint8_t>((value & 0x7f) | 0x80);
  while (n > 0)
    out.push_back(bytes[--n]);
}

// Big-endian, so 6 becomes 00 00 00 06.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> s));
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: score-to-midi SCORE.txt OUT.mid\n";
    return 2;
  }
  try
  {
    std::ifstream in(argv[1]);
    if (!in)
      throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::vector<Event> events;
    int channel = 0, velocity = 100;
    std::int64_t tick = 0;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line))
    {
      ++lineNo;
      std::istringstream words(line);
      std::vector<std::string> tokens;
      for (std::string w; words >> w;)
        tokens.push_back(w);
      // Skips blank lines and lines whose first token starts with #.
      if (tokens.empty() || tokens[0][0] == '#')
        continue;
      if (tokens[0] == "tempo")
      {
        // Microseconds per beat as three big-endian bytes: 120 bpm gives 500000, which is
        // 0x07A120.
        const auto usPerBeat = static_cast<std::uint32_t>(60000000.0 / std::stod(tokens.at(1)));
        events.push_back({0,
                          1,
                          {0xff, 0x51, 0x03, static_cast<std::uint8_t>(usPerBeat >> 16),
                           static_cast<std::uint8_t>(usPerBeat >> 8), static_cast<std::uint8_t>(usPerBeat)}});
        continue;
      }
      if (tokens[0] == "part")
      {
        // part NAME channel C program P velocity V
        channel = std::stoi(tokens.at(3));
        velocity = std::stoi(tokens.at(7));
        events.push_back(
            {0, 1, {static_cast<std::uint8_t>(0xc0 | channel), static_cast<std::uint8_t>(std::stoi(tokens.at(5)))}});
        // Each part restarts at tick 0, so parts overlap in time. Channel and velocity carry over
        // to the lines that follow.
        tick = 0;
        continue;
      }
      int repeats = 1;
      // A trailing xN plays the line N times: "C4:1 D4:1 x2" gives four notes. A bare "x" is read
      // as a normal token.
      if (tokens.back().size() > 1 && tokens.back()[0] == 'x')
      {
        repeats = std::stoi(tokens.back().substr(1));
        tokens.pop_back();
      }
      for (int r = 0; r < repeats; ++r)
        for (const std::string& token : tokens)
        {
          // Bar lines take no time.
          if (token == "|")
            continue;
          const auto colon = token.find(':');
          if (colon == std::string::npos)
            throw std::runtime_error("line " + std::to_string(lineNo) + ": '" + token + "' lacks :BEATS");
          // Lengths are rounded to whole ticks: 0.333 beats gives 159.84, which rounds to 160.
          const auto length =
              static_cast<std::int64_t>(std::lround(std::stod(token.substr(colon + 1)) * kTicksPerBeat));
          const std::string pitches = token.substr(0, colon);
          // "r" is a rest and only advances the tick.
          if (pitches != "r")
          {
            std::istringstream chord(pitches);
            // Pitches joined by + start together at the same tick.
            for (std::string p; std::getline(chord, p, '+');)
            {
              const auto note = static_cast<std::uint8_t>(pitchNumber(p));
              events.push_back(
                  {tick, 2, {static_cast<std::uint8_t>(0x90 | channel), note, static_cast<std::uint8_t>(velocity)}});
              // Slightly shorter than written, so that repeated notes strike again.
              events.push_back({tick + length - 10, 0, {static_cast<std::uint8_t>(0x80 | channel), note, 0}});
            }
          }
          tick += length;
        }
    }
    // Among events with equal tick and order, stable_sort keeps score order.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b)
                     { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    std::vector<std::uint8_t> track;
    std::int64_t last = 0;
    for (const Event& e : events)
    {
      // MIDI stores the time since the previous event, not absolute ticks.
      writeVarLen(track, static_cast<std::uint32_t>(e.tick - last));
      last = e.tick;
      track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00}); // end of track

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    // Division 480 is written as 0x01 0xE0.
    file.insert(file.end(), {0, 0, 0, 1, kTicksPerBeat >> 8, kTicksPerBeat & 0xff}); // format 0, one track
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());

    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open and a failed write both leave the stream failed, and both are reported here.
    if (!out)
      throw std::runtime_error(std::string("cannot write ") + argv[2]);
  }
  catch (const std::exception& e)
  {
    std::cerr << "score-to-midi: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
