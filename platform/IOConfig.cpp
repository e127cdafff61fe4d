/*
 * Turns channel-configuration text into IOConfig records and answers channel-count queries on
 * them. ParseChannelIOStr splits the text on blanks and on the first dash of each item. parseBuses
 * reads one side, and the first bad item discards the whole result.
 */
#include "platform/IOConfig.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace
{
// A count beyond any real bus is a typing error, not a configuration.
constexpr int kMaxChannelsPerBus = 64;

// Splits on '.', and each piece must be one or two digits no higher than 64. For example, "2.10"
// gives {2, 10}, while "2." and "" give nullopt because a piece is empty.
std::optional<std::vector<int>> parseBuses(std::string_view side)
{
  std::vector<int> buses;
  std::size_t start = 0;
  while (true)
  {
    const std::size_t dot = side.find('.', start);
    const std::string_view count = side.substr(start, dot == std::string_view::npos ? side.npos : dot - start);
    // Two digits at most also keeps n far from int overflow. "100" fails here rather than at the
    // limit check.
    if (count.empty() || count.size() > 2)
      return std::nullopt;
    int n = 0;
    for (char c : count)
    {
      if (c < '0' || c > '9')
        return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "64" passes and "65" fails. "0" and "00" both give a bus with 0 channels.
    if (n > kMaxChannelsPerBus)
      return std::nullopt;
    buses.push_back(n);
    if (dot == std::string_view::npos)
      return buses;
    start = dot + 1;
  }
}
} // namespace

int IOConfig::NChansOnBus(ERoute direction, int bus) const
{
  const auto& buses = Buses(direction);
  // A negative bus or one past the end gives 0 instead of indexing.
  return bus >= 0 && bus < static_cast<int>(buses.size()) ? buses[static_cast<std::size_t>(bus)] : 0;
}

int IOConfig::GetTotalNChannels(ERoute direction) const
{
  const auto& buses = Buses(direction);
  // A side with no buses sums to 0.
  return std::accumulate(buses.begin(), buses.end(), 0);
}

std::vector<IOConfig> ParseChannelIOStr(std::string_view text)
{
  std::vector<IOConfig> configs;
  std::size_t pos = 0;
  while (pos < text.size())
  {
    // Leading, trailing and repeated blanks are skipped.
    if (text[pos] == ' ')
    {
      ++pos;
      continue;
    }
    // On the last item, find returns npos, and min turns it into the text's end.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view item = text.substr(pos, end - pos);
    // Only the first dash splits, so "2-2-2" leaves "2-2" as the output side, which parseBuses
    // rejects at the non-digit.
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos)
      return {};
    auto inputs = parseBuses(item.substr(0, dash));
    auto outputs = parseBuses(item.substr(dash + 1));
    // Configurations already parsed are dropped as well.
    if (!inputs || !outputs)
      return {};
    configs.push_back(IOConfig{std::move(*inputs), std::move(*outputs)});
    pos = end;
  }
  return configs;
}
