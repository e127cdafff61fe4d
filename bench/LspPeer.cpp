/*
 * Hosts one LV2 equaliser plug-in in-process through lilv. load finds it by kPluginUri and
 * instantiates it with a URID map and a maximum-block option. It then ties every control and atom
 * port to buffers owned by Impl, records the first two audio inputs and outputs, switches every
 * band's type to 0 and activates it. setBell writes a band's values into those control buffers,
 * and process connects the caller's audio and runs one block. Both dereference mImpl, so they need
 * a load that returned true; without lilv, load only reports why.
 */
#include "bench/LspPeer.h"

#ifdef TARVEL_HAVE_LILV

#include <cmath>
#include <cstdint>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <map>
#include <vector>

namespace
{
constexpr const char* kPluginUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x32_stereo";
// Room for the atom sequences of the plug-in's editor ports, which stay empty.
constexpr std::size_t kAtomBytes = 1 << 20;
} // namespace

struct LspPeer::Impl
{
  LilvWorld* world = nullptr;
  LilvInstance* instance = nullptr;
  std::map<std::string, LV2_URID> uris;
  // The map's handle is this Impl, so the Impl must stay where make_unique put it; load moves only
  // the owning pointer.
  LV2_URID_Map map{this, &Impl::mapUri};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  std::int32_t maxBlock = 0;
  std::vector<LV2_Options_Option> options;
  LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
  // Null-terminated, as lilv_plugin_instantiate reads it; optionsFeature.data is filled in by
  // load.
  const LV2_Feature* features[3] = {&mapFeature, &optionsFeature, nullptr};

  std::vector<float> controls;               // one value per port
  std::map<std::string, std::uint32_t> port; // symbol -> index
  std::vector<std::vector<std::uint8_t>> atoms;
  std::vector<LV2_Atom_Sequence*> atomOutputs;
  std::uint32_t audioIn[2] = {}, audioOut[2] = {};

  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
  {
    auto& uris = static_cast<Impl*>(handle)->uris;
    // Ids count up from 1 in first-seen order; emplace keeps an existing entry, so a repeated URI
    // gets back its first id.
    const auto [it, added] = uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    return it->second;
  }

  // Symbols the plug-in lacks are ignored silently.
  void set(const std::string& symbol, float value)
  {
    if (const auto it = port.find(symbol); it != port.end())
      controls[it->second] = value;
  }

  ~Impl()
  {
    if (instance != nullptr)
    {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    if (world != nullptr)
      lilv_world_free(world);
  }
};

LspPeer::LspPeer() = default;
LspPeer::~LspPeer() = default;

bool LspPeer::load(double sampleRate, int maxFrames)
{
  // Built aside and moved into mImpl only on success, so a failed load leaves mImpl as it was.
  auto impl = std::make_unique<Impl>();
  impl->world = lilv_world_new();
  lilv_world_load_all(impl->world);
  LilvNode* uri = lilv_new_uri(impl->world, kPluginUri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(impl->world), uri);
  lilv_node_free(uri);
  if (plugin == nullptr)
  {
    mError = "LSP Parametric Equalizer x32 Stereo (LV2) is not installed: apt install lsp-plugins-lv2";
    return false;
  }

  impl->maxBlock = maxFrames;
  // The all-zero entry ends the list; the first points at maxBlock, which lives as long as the
  // instance.
  impl->options = {
      {LV2_OPTIONS_INSTANCE, 0, Impl::mapUri(impl.get(), LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
       Impl::mapUri(impl.get(), LV2_ATOM__Int), &impl->maxBlock},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
  };
  impl->optionsFeature.data = impl->options.data();

  impl->instance = lilv_plugin_instantiate(plugin, sampleRate, impl->features);
  if (impl->instance == nullptr)
  {
    mError = "the LSP plug-in did not instantiate";
    return false;
  }

  LilvNode* audioClass = lilv_new_uri(impl->world, LV2_CORE__AudioPort);
  LilvNode* controlClass = lilv_new_uri(impl->world, LV2_CORE__ControlPort);
  LilvNode* inputClass = lilv_new_uri(impl->world, LV2_CORE__InputPort);
  LilvNode* atomClass = lilv_new_uri(impl->world, LV2_ATOM__AtomPort);
  const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
  // Ports with no default stay NAN and become 0 below.
  std::vector<float> defaults(ports, NAN);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  // Sized once before any port is connected, because the plug-in keeps the address of each
  // element.
  impl->controls.assign(ports, 0.0f);
  int ins = 0, outs = 0;
  for (std::uint32_t i = 0; i < ports; ++i)
  {
    const LilvPort* p = lilv_plugin_get_port_by_index(plugin, i);
    impl->port[lilv_node_as_string(lilv_port_get_symbol(plugin, p))] = i;
    if (lilv_port_is_a(plugin, p, controlClass))
    {
      impl->controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
      lilv_instance_connect_port(impl->instance, i, &impl->controls[i]);
    }
    else if (lilv_port_is_a(plugin, p, atomClass))
    {
      // Each buffer's storage stays put when atoms grows, since moving a vector keeps its heap
      // block.
      auto& buffer = impl->atoms.emplace_back(kAtomBytes);
      auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
      const bool input = lilv_port_is_a(plugin, p, inputClass);
      // An input sequence holds only its body header, so it is empty; an output offers the whole
      // buffer as capacity.
      sequence->atom.size = input ? sizeof(LV2_Atom_Sequence_Body) : kAtomBytes - sizeof(LV2_Atom);
      sequence->atom.type = Impl::mapUri(impl.get(), LV2_ATOM__Sequence);
      sequence->body.unit = 0;
      sequence->body.pad = 0;
      if (!input)
        impl->atomOutputs.push_back(sequence);
      lilv_instance_connect_port(impl->instance, i, buffer.data());
    }
    else if (lilv_port_is_a(plugin, p, audioClass))
    {
      // Audio ports past the second input or second output are left unconnected.
      if (lilv_port_is_a(plugin, p, inputClass) && ins < 2)
        impl->audioIn[ins++] = i;
      else if (outs < 2)
        impl->audioOut[outs++] = i;
    }
  }
  lilv_node_free(audioClass);
  lilv_node_free(controlClass);
  lilv_node_free(inputClass);
  lilv_node_free(atomClass);
  if (ins != 2 || outs != 2)
  {
    mError = "the LSP plug-in has no stereo audio ports";
    return false;
  }

  // IIR mode, no analysis, unity gains; every band off until set.
  impl->set("enabled", 1.0f);
  impl->set("mode", 0.0f);
  impl->set("fft", 0.0f);
  impl->set("g_in", 1.0f);
  impl->set("g_out", 1.0f);
  for (int b = 0; b < kMaxBands; ++b)
    impl->set("ft_" + std::to_string(b), 0.0f);
  lilv_instance_activate(impl->instance);
  mImpl = std::move(impl);
  return true;
}

void LspPeer::setBell(int band, double hz, double db, double q)
{
  const std::string n = std::to_string(band);
  mImpl->set("ft_" + n, 1.0f); // Bell
  mImpl->set("fm_" + n, 0.0f); // RLC, bilinear transform
  mImpl->set("s_" + n, 0.0f);  // one section
  mImpl->set("f_" + n, static_cast<float>(hz));
  // Converts dB to the linear gain the port takes: +6 dB gives about 1.995, -2 dB about 0.794.
  mImpl->set("g_" + n, static_cast<float>(std::pow(10.0, db / 20.0)));
  mImpl->set("q_" + n, static_cast<float>(q));
}

void LspPeer::process(const float* const* in, float* const* out, int frames)
{
  for (int c = 0; c < 2; ++c)
  {
    // Reconnected on every call because the caller's buffers may differ from block to block.
    lilv_instance_connect_port(mImpl->instance, mImpl->audioIn[c], const_cast<float*>(in[c]));
    lilv_instance_connect_port(mImpl->instance, mImpl->audioOut[c], out[c]);
  }
  // The editor's output sequence is handed over empty, at full capacity, at every run.
  for (LV2_Atom_Sequence* sequence : mImpl->atomOutputs)
    sequence->atom.size = kAtomBytes - sizeof(LV2_Atom);
  lilv_instance_run(mImpl->instance, static_cast<std::uint32_t>(frames));
}

#else

struct LspPeer::Impl
{
};

LspPeer::LspPeer() = default;
LspPeer::~LspPeer() = default;

// Build without lilv: load always fails, so setBell and process are never meant to do anything.
bool LspPeer::load(double, int)
{
  mError = "built without lilv (liblilv-dev): the LSP baseline is skipped";
  return false;
}

void LspPeer::setBell(int, double, double, double) {}
void LspPeer::process(const float* const*, float* const*, int) {}

#endif
