#pragma once

// The tags of the tagged messages between the plug-in and its editor page. Negative tags are the plug-in's
// own control messages; the page's dispatcher reads only the tag and the payload.
enum MessageTag
{
  kMsgTagJSON = -1,             // to page: the parameter list
  kMsgTagPluginInfo = -2,       // to page: the plug-in information
  kMsgTagResize = -99,          // from page: {"x","y"} editor size in pixels
  kMsgTagLearning = -900,       // to page: end of learning; from page: "1" start, "0" stop
  kMsgTagLearningStatus = -901, // to page: {"msg": status text}
  kMsgTagSpectrum = 90,         // to page: the spectrum frame
  kMsgTagLoadFactoryPreset = 100,
  kMsgTagLoadUserPreset = 101, // from page: a user preset's name; to page: {"msg": why it could not be loaded}
  kMsgTagSaveUserPreset = 102,
  kMsgTagUserPresets = 200, // to page: the user preset names
  kMsgTagPreferences = 999, // from page: preference strings
};

// The end-of-learning message's "msg": the letters d, o, n, e read as a big-endian 32-bit integer.
constexpr int kLearningDoneCode = 1685024357;
