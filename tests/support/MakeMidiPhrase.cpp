// Writes a standard MIDI file (format 0) of a piano phrase for the end-to-end tests to render with
// fluidsynth: eight bars of a I-vi-IV-V progression in C, chords held under an arpeggio and a bass line, at
// 120 beats per minute (16 s), with the velocities varied so the loudness moves like playing does.
//
//   tarvel_make_midi <output.mid>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr int kTicksPerBeat = 480;

struct Event
{
  int tick;
  std::vector<std::uint8_t> bytes;
};

void PutVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value)
{
  std::uint8_t groups[5];
  int n = 0;
  do
  {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1)
    out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Note(std::vector<Event>& events, int startTick, int lengthTicks, int key, int velocity)
{
  events.push_back({startTick, {0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}});
  events.push_back({startTick + lengthTicks, {0x80, static_cast<std::uint8_t>(key), 0}});
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: tarvel_make_midi <output.mid>\n");
    return 2;
  }
  // Chord roots and qualities: C, Am, F, G, twice.
  const int roots[] = {60, 57, 53, 55, 60, 57, 53, 55};
  const bool minor[] = {false, true, false, false, false, true, false, false};
  std::vector<Event> events;
  events.push_back({0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}); // 500000 microseconds per beat
  events.push_back({0, {0xC0, 0x00}});                         // acoustic grand piano
  for (int bar = 0; bar < 8; ++bar)
  {
    const int start = bar * 4 * kTicksPerBeat;
    const int root = roots[bar];
    const int third = root + (minor[bar] ? 3 : 4);
    const int fifth = root + 7;
    for (int key : {root, third, fifth})
      Note(events, start, 4 * kTicksPerBeat - 20, key, 58 + 4 * (bar % 3));
    Note(events, start, 2 * kTicksPerBeat, root - 24, 80);
    Note(events, start + 2 * kTicksPerBeat, 2 * kTicksPerBeat - 20, root - 17, 72);
    const int arpeggio[] = {root + 12, third + 12, fifth + 12, root + 24, fifth + 12, third + 12, root + 12, fifth};
    for (int i = 0; i < 8; ++i)
      Note(events, start + i * kTicksPerBeat / 2, kTicksPerBeat / 2 - 10, arpeggio[i], 70 + 12 * ((i + bar) % 3));
  }
  const int end = 8 * 4 * kTicksPerBeat + kTicksPerBeat;
  events.push_back({end, {0xFF, 0x2F, 0x00}});

  // In time order; at one tick the note-offs come first and the end of the track last.
  const auto rank = [](const Event& e) { return e.bytes[0] == 0x80 ? 0 : e.bytes[1] == 0x2F ? 2 : 1; };
  std::stable_sort(events.begin(), events.end(),
                   [&](const Event& a, const Event& b)
                   { return a.tick != b.tick ? a.tick < b.tick : rank(a) < rank(b); });

  std::vector<std::uint8_t> track;
  int lastTick = 0;
  for (const Event& e : events)
  {
    PutVariableLength(track, static_cast<std::uint32_t>(e.tick - lastTick));
    lastTick = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }

  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2); // format 0
  PutBigEndian(file, 1, 2); // one track
  PutBigEndian(file, kTicksPerBeat, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());

  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}
