/*
 * Converts between preferences.json text and a Preferences record; the reader keeps whatever it
 * managed to read, except the colour mode, and never throws.
 */
#include "platform/JsonText.h"
#include "plugin/JsonValues.h"
#include "plugin/Preferences.h"

Preferences PreferencesFromText(std::string_view text)
{
  Preferences r;
  try
  {
    const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end());
    // Reading goes key by key: for {"dark":2,"tilt":1.5} the missing "dbRange" throws, so tilt
    // stays 1.5, dbRange keeps -120, and dark goes back to 0.
    r.dark = JsonInt32(root.at("dark"));
    r.tilt = JsonNumber(root.at("tilt"));
    r.dbRange = JsonInt32(root.at("dbRange"));
  }
  catch (const nlohmann::json::exception&)
  {
    // Whatever was read before the error stays, except the colour mode.
    r.dark = 0;
  }
  return r;
}

std::string PreferencesToText(const Preferences& prefs)
{
  return JsonText({{"dark", prefs.dark}, {"tilt", prefs.tilt}, {"dbRange", prefs.dbRange}});
}
