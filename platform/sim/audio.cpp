// The audio facility over the simulated machine's audio.json:
//   {"default": id or null,
//    "devices": {id: {"name", "channels", "sample_rate", "format", "rule", "signal"}}}
// A stream's thread runs at the device's pace on the machine's clock (so the
// machine's time scale applies). Its callbacks are owed by the machine's time,
// not by when the thread gets the processor: a thread that ran late delivers
// the periods it missed, and a sleep of the program ends only once the
// process's playing streams have dealt with the periods due by then, as a
// device's own clock would have driven them. It follows the device's rule:
//   plays                 callbacks at the device's pace
//   silent                no callbacks (a stalled endpoint)
//   silent-with-engine    no callbacks while an engine class id stands in the
//                         device's FxProperties values
//   busy                  building a stream fails: the device is in use
//   error                 the error callback fires once; the callbacks go on
//   (A running stream whose device turns busy, or whose device's mix format
//   changes, is invalidated: the error callback fires once with
//   AUDCLNT_E_DEVICE_INVALIDATED and the stream never calls back again.)
//   silent-until-restart  no callbacks until the AudioSrv service's restart
//                         counter differs from the one seen when the rule was
//                         first looked at (kept as "restart_base" in the entry)
// While the AudioSrv service of services.json does not run (stopped, or on
// its way down or up), as with the audio engine's clients on Windows, no
// loopback capture can be built (AUDCLNT_E_SERVICE_NOT_RUNNING), and a running
// one that sees it reports that error once and never calls back again; only a
// capture built once the service runs again delivers. Render streams keep
// their device rules instead: the sound probes are shaped by those (silent,
// silent-until-restart), and a stopped service would make every probe silent
// and bring the watchdog's repair into every scenario that stops it.
// Loopback capture delivers the device's "signal" in the device's format.
// Every build, play and drop is appended to log/audio.log.
#include "platform/audio.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_doc.hpp"
#include "audio_signal.hpp"
#include "audio_text.hpp"
#include "machine.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"
#include "platform/time.hpp"
#include "service_records.hpp"

namespace platform::audio {

namespace {

using sim::json;

const char* const RENDER_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
const char* const ENGINE_CLASS_IDS[] = {"{EACD2258-FCAC-4FF4-B36D-419E924A6D79}",
                                        "{EC1CC9CE-FAED-4822-828A-82A81A6F018F}"};

// The mix formats an endpoint can have, by the names audio.json gives them.
constexpr std::pair<SampleType, uint16_t> MIX_FORMATS[] = {
    {SampleType::Pcm, 8},  {SampleType::Pcm, 16},   {SampleType::Pcm, 24},  {SampleType::Pcm, 32},
    {SampleType::Pcm, 64}, {SampleType::Float, 32}, {SampleType::Float, 64}};

// The device's period: WASAPI's default shared-mode period is 10 ms.
constexpr uint64_t PERIOD_MS = 10;
// How often a running stream looks at the machine again (rule, signal, registry).
constexpr uint64_t REFRESH_PERIODS = 10;
// A thread held up longer than this (its process stopped, a test's clock
// jumped by hours) drops the older periods, as a full endpoint buffer does.
// A minute of the machine's time: far longer than any scheduling delay, even
// at a fast machine time scale.
constexpr uint64_t MAX_CATCH_UP_PERIODS = 6000;

size_t frames_per_period(const MixFormat& f) {
  return std::max<size_t>(1, size_t(f.sample_rate) * PERIOD_MS / 1000);
}

std::optional<std::pair<SampleType, uint16_t>> parse_format(const std::string& text) {
  for (auto [type, bits] : MIX_FORMATS)
    if (text == format_name(MixFormat{1, 1, type, bits}))
      return std::pair{type, bits};
  return std::nullopt;
}

struct DeviceEntry {
  std::string id;
  json doc; // the device's object
};

std::optional<DeviceEntry> find_device(const std::string& id) {
  auto doc = sim::read_doc("audio.json");
  if (!doc || !doc->is_object())
    return std::nullopt;
  auto devices = doc->find("devices");
  if (devices == doc->end() || !devices->is_object())
    return std::nullopt;
  auto it = devices->find(id);
  if (it == devices->end() || !it->is_object())
    return std::nullopt;
  return DeviceEntry{id, *it};
}

std::string text_member(const json& o, const char* name, const std::string& fallback = "") {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string rule_of(const json& device) { return text_member(device, "rule", "plays"); }

// Plain texts, not strings: stream threads may still use them while the process ends.
const char* const GONE = "The audio device is not available: it was removed or disabled "
                         "(AUDCLNT_E_DEVICE_INVALIDATED)";
const char* const IN_USE = "The audio device is in use by another application in exclusive "
                           "mode (AUDCLNT_E_DEVICE_IN_USE 0x8889000A)";
const char* const SERVICE_DOWN =
    "The Windows audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING 0x88890010)";

OsError audio_error(uint32_t code, const std::string& message) { return OsError{code, message}; }
Unexpected<OsError> audio_fail(uint32_t code, const std::string& message) {
  return {audio_error(code, message)};
}

AudioResult<MixFormat> config_of(const DeviceEntry& device) {
  MixFormat c;
  auto ch = device.doc.find("channels");
  auto rate = device.doc.find("sample_rate");
  if (ch == device.doc.end() || !ch->is_number_unsigned() || ch->get<uint64_t>() == 0 ||
      ch->get<uint64_t>() > 64 || rate == device.doc.end() || !rate->is_number_unsigned() ||
      rate->get<uint64_t>() == 0 || rate->get<uint64_t>() > 1000000)
    return audio_fail(E_FAIL_CODE, "The device's mix format cannot be read");
  c.channels = uint16_t(ch->get<uint64_t>());
  c.sample_rate = uint32_t(rate->get<uint64_t>());
  const std::string fmt = text_member(device.doc, "format", "F32");
  auto f = parse_format(fmt);
  if (!f)
    return audio_fail(E_FAIL_CODE,
                      "The device's mix format uses an unknown sample format \"" + fmt + "\"");
  c.type = f->first;
  c.bits = f->second;
  return c;
}

// True when an engine class id stands in any of the device's FxProperties values.
bool engine_in_fx(const std::string& id) {
  auto key =
      reg::open_key(reg::Hive::LocalMachine, std::string(RENDER_KEY) + "\\" + id + "\\FxProperties",
                    reg::KEY_READ_ACCESS);
  if (!key)
    return false;
  auto values = reg::enum_values(*key);
  if (!values)
    return false;
  for (const reg::ValueEntry& entry : *values) {
    if (!entry)
      continue; // a value that does not enumerate is passed over
    const reg::NamedValue& v = *entry;
    // Strings are UTF-16LE; take the ASCII units, upper-cased.
    std::string text;
    for (size_t i = 0; i + 1 < v.value.data.size(); i += 2) {
      const uint16_t unit = uint16_t(v.value.data[i] | v.value.data[i + 1] << 8);
      text.push_back(unit < 128 ? char(std::toupper(int(unit))) : '?');
    }
    for (const char* cls : ENGINE_CLASS_IDS)
      if (text.find(cls) != std::string::npos)
        return true;
  }
  return false;
}

// The AudioSrv service in services.json as the audio engine's clients see
// it; none on a machine without it.
struct AudioService {
  bool running = true;
  uint64_t restarts = 0;
};

std::optional<AudioService> audio_service() {
  auto doc = sim::read_doc("services.json");
  if (!doc || !doc->is_object())
    return std::nullopt;
  const json* services = &*doc;
  if (auto s = doc->find("services"); s != doc->end() && s->is_object())
    services = &*s;
  for (auto it = services->begin(); it != services->end(); ++it) {
    std::string name = it.key();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    if (name != "audiosrv" || !it->is_object())
      continue;
    AudioService service;
    // A record without a state is taken as running, as before states were kept.
    if (it->contains("state")) {
      json record = *it;
      service.running =
          sim::settle_service(record, platform::unix_millis()) == platform::SERVICE_RUNNING_STATE;
    }
    for (const char* member : {"restarts", "restart_count", "restart_counter"})
      if (auto m = it->find(member); m != it->end() && m->is_number_unsigned()) {
        service.restarts = m->get<uint64_t>();
        break;
      }
    return service;
  }
  return std::nullopt;
}

// The AudioSrv service's restart counter in services.json, or none.
std::optional<uint64_t> audio_service_restarts() {
  auto service = audio_service();
  return service ? std::optional<uint64_t>(service->restarts) : std::nullopt;
}

bool audio_service_down() {
  auto service = audio_service();
  return service && !service->running;
}

bool silent_until_restart(const std::string& id, const json& device) {
  const uint64_t now = audio_service_restarts().value_or(0);
  auto base = device.find("restart_base");
  if (base != device.end() && base->is_number_unsigned())
    return base->get<uint64_t>() == now;
  // First look at the rule: remember the counter it waits to see change.
  uint64_t recorded = now;
  sim::update_doc("audio.json", [&](json& doc) {
    if (!doc.is_object() || !doc.contains("devices") || !doc["devices"].is_object() ||
        !doc["devices"].contains(id) || !doc["devices"][id].is_object())
      return false;
    json& d = doc["devices"][id];
    if (d.contains("restart_base") && d["restart_base"].is_number_unsigned()) {
      recorded = d["restart_base"].get<uint64_t>();
      return false;
    }
    d["restart_base"] = now;
    return true;
  });
  return recorded == now;
}

void log_line(const std::string& what) { sim::append_log("audio.log", what); }

// Output streams that play, so that a sleep that ends, or a jump of a test's
// manual clock, can wait until each has played the periods that became due.
std::mutex g_playing_mutex;
// A stream's own thread never waits for the streams (itself among them).
thread_local bool t_stream_thread = false;
std::vector<Stream::State*> g_playing;
void remember_playing(Stream::State* s) {
  std::lock_guard g(g_playing_mutex);
  g_playing.push_back(s);
}
void forget_playing(Stream::State* s) {
  std::lock_guard g(g_playing_mutex);
  g_playing.erase(std::remove(g_playing.begin(), g_playing.end(), s), g_playing.end());
}

} // namespace

std::optional<Device> default_output_device() {
  auto doc = sim::read_doc("audio.json");
  if (!doc || !doc->is_object())
    return std::nullopt;
  auto def = doc->find("default");
  if (def == doc->end() || !def->is_string())
    return std::nullopt;
  const std::string id = def->get<std::string>();
  if (!find_device(id))
    return std::nullopt;
  return Device{id};
}

AudioResult<std::string> device_name(const Device& device) {
  auto d = find_device(device.id);
  if (!d)
    return audio_fail(AUDCLNT_E_DEVICE_INVALIDATED_CODE, GONE);
  // Windows makes an endpoint's friendly name from two of its properties, the
  // description and the name of the interface it sits on, so a renamed
  // device shows its new name at once. An endpoint the machine's registry
  // does not hold keeps the name audio.json gives it.
  auto props = reg::open_key(reg::Hive::LocalMachine,
                             std::string(RENDER_KEY) + "\\" + device.id + "\\Properties",
                             reg::KEY_READ_ACCESS | reg::KEY_WOW64_64KEY_ACCESS);
  if (props) {
    auto text = [&](const char* name) {
      auto v = reg::query_text(*props, name);
      return v ? *v : std::string();
    };
    return sim::device_display_name(text("{a45c254e-df1c-4efd-8020-67d146a850e0},2"),
                                    text("{b3f8fa53-0004-438e-9003-51a46e139bfc},6"));
  }
  auto it = d->doc.find("name");
  if (it == d->doc.end() || !it->is_string())
    return audio_fail(E_FAIL_CODE, "The device's friendly name cannot be read");
  return it->get<std::string>();
}

AudioResult<MixFormat> mix_format(const Device& device) {
  auto d = find_device(device.id);
  if (!d)
    return audio_fail(AUDCLNT_E_DEVICE_INVALIDATED_CODE, GONE);
  return config_of(*d);
}

struct Stream::State {
  enum class Kind { Output, Loopback };
  Kind kind = Kind::Output;
  std::string device_id;
  MixFormat config;
  OutputCallback output;
  InputCallback input;
  ErrorCallback error;
  std::thread thread;
  std::atomic<bool> stop{false};
  // The machine time at which start() started it: the thread runs its periods
  // from there, however late it gets going.
  uint64_t start_ns = 0;
  // The length of one period on the machine's clock.
  uint64_t period_ns = 0;
  // The machine time up to which the thread has dealt with every period that
  // fell due (called back, or passed over as the device's rule says).
  std::atomic<uint64_t> played_to_ns{0};

  // True while a period that ended by `ns` has not been dealt with yet.
  bool owes_period_by(uint64_t ns) const { return !stop && played_to_ns.load() + period_ns <= ns; }

  const char* kind_name() const { return kind == Kind::Output ? "output" : "loopback"; }

  ~State() {
    forget_playing(this);
    stop = true;
    if (thread.joinable())
      thread.join();
    log_line("drop " + std::string(kind_name()) + " " + device_id);
  }

  void report(uint32_t code, const std::string& text) {
    if (error)
      error(audio_error(code, text));
  }

  // Waits until the machine's clock reaches `deadline_ns`, or the stream stops.
  void wait_until(uint64_t deadline_ns) {
    while (!stop) {
      const uint64_t now = monotonic_ns();
      if (now >= deadline_ns)
        return;
      if (manual_clock_active()) {
        // Follow a test's manual clock without advancing it ourselves.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Sleep in slices so that dropping the stream never waits long.
      sleep_ns(std::min<uint64_t>(deadline_ns - now, PERIOD_MS * 1000000));
    }
  }

  // As Windows does to a shared-mode stream whose endpoint stays: a new mix
  // format, or an application that took the endpoint in exclusive mode.
  bool invalidates(const DeviceEntry& d) const {
    auto mix = config_of(d);
    return rule_of(d.doc) == "busy" || (mix && *mix != config);
  }

  void run() {
    t_stream_thread = true;
    const uint32_t rate = config.sample_rate;
    const uint16_t channels = config.channels;
    const size_t frames = frames_per_period(config);
    const size_t count = frames * channels;
    std::vector<float> f32(count);
    std::vector<int16_t> i16(count);
    std::vector<int32_t> i32(count);
    std::vector<uint8_t> u8(count);

    std::string signal_text;
    std::unique_ptr<sim::AudioSignal> signal;
    std::string rule = "plays";
    bool gone = false, errored = false, silent = false, invalidated = false, unserved = false;

    uint64_t next = start_ns;
    for (uint64_t period = 0; !stop; ++period) {
      if (period % REFRESH_PERIODS == 0) {
        auto d = find_device(device_id);
        if (!d) {
          if (!gone)
            report(AUDCLNT_E_DEVICE_INVALIDATED_CODE, GONE);
          gone = true;
        } else if (kind == Kind::Loopback && !unserved && audio_service_down()) {
          unserved = true;
          report(AUDCLNT_E_SERVICE_NOT_RUNNING_CODE, SERVICE_DOWN);
        } else {
          gone = false;
          rule = rule_of(d->doc);
          if (!invalidated && invalidates(*d)) {
            invalidated = true;
            report(AUDCLNT_E_DEVICE_INVALIDATED_CODE, GONE);
          }
          silent = rule == "silent" || (rule == "silent-with-engine" && engine_in_fx(device_id)) ||
                   (rule == "silent-until-restart" && silent_until_restart(device_id, d->doc));
          if (rule == "error" && !errored) {
            errored = true;
            report(AUDCLNT_E_SERVICE_NOT_RUNNING_CODE,
                   "The audio endpoint reported an error (AUDCLNT_E_SERVICE_NOT_RUNNING)");
          }
          const std::string wanted = text_member(d->doc, "signal", "silence");
          if (kind == Kind::Loopback && (!signal || wanted != signal_text)) {
            signal_text = wanted;
            signal = std::make_unique<sim::AudioSignal>(wanted, rate, channels);
            if (!signal->error().empty())
              report(E_FAIL_CODE, "loopback signal: " + signal->error());
          }
        }
      }

      next += period_ns;
      wait_until(next);
      if (stop)
        break;
      const uint64_t now = monotonic_ns();
      if (now > next + MAX_CATCH_UP_PERIODS * period_ns) {
        const uint64_t lost = (now - next) / period_ns;
        if (signal)
          signal->skip(size_t(lost * frames));
        next += lost * period_ns;
      }
      if (gone || silent || invalidated || unserved) {
        played_to_ns = next;
        continue;
      }

      if (kind == Kind::Loopback) {
        signal->render(f32.data(), frames);
        std::visit(
            [&](auto& cb) {
              using Fn = std::decay_t<decltype(cb)>;
              if constexpr (std::is_same_v<Fn, std::function<void(const float*, size_t)>>) {
                cb(f32.data(), count);
              } else if constexpr (std::is_same_v<Fn,
                                                  std::function<void(const int16_t*, size_t)>>) {
                for (size_t i = 0; i < count; ++i)
                  i16[i] = int16_t(std::clamp(std::lround(f32[i] * 32767.0f), -32768l, 32767l));
                cb(i16.data(), count);
              } else {
                for (size_t i = 0; i < count; ++i)
                  i32[i] = int32_t(std::clamp(std::llround(double(f32[i]) * 2147483647.0),
                                              -2147483648ll, 2147483647ll));
                cb(i32.data(), count);
              }
            },
            input);
      } else {
        // The audio engine takes what the callback wrote; the sim plays it nowhere.
        std::visit(
            [&](auto& cb) {
              using Fn = std::decay_t<decltype(cb)>;
              if constexpr (std::is_same_v<Fn, std::function<void(float*, size_t)>>)
                cb(f32.data(), count);
              else if constexpr (std::is_same_v<Fn, std::function<void(int16_t*, size_t)>>)
                cb(i16.data(), count);
              else if constexpr (std::is_same_v<Fn, std::function<void(int32_t*, size_t)>>)
                cb(i32.data(), count);
              else
                cb(u8.data(), count);
            },
            output);
      }
      played_to_ns = next;
    }
  }
};

namespace {

template <class Variant> bool matches(const Variant& cb, const MixFormat& f) {
  return callback_index(f) == cb.index();
}

// The checks both kinds of stream share; the device entry on success.
AudioResult<DeviceEntry> open_device(const Device& device, const MixFormat& config, bool capture) {
  auto d = find_device(device.id);
  if (!d)
    return audio_fail(AUDCLNT_E_DEVICE_INVALIDATED_CODE, GONE);
  if (capture && audio_service_down())
    return audio_fail(AUDCLNT_E_SERVICE_NOT_RUNNING_CODE, SERVICE_DOWN);
  if (rule_of(d->doc) == "busy")
    return audio_fail(AUDCLNT_E_DEVICE_IN_USE_CODE, IN_USE);
  auto mix = config_of(*d);
  if (!mix)
    return fail(mix.error());
  if (*mix != config)
    return audio_fail(AUDCLNT_E_UNSUPPORTED_FORMAT_CODE, refused_format_message(config, *mix));
  return *d;
}

} // namespace

Stream::Stream() = default;
Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;

OsStatus Stream::start() {
  if (!state_)
    return audio_fail(E_INVALIDARG_CODE, "The stream was not built");
  if (state_->thread.joinable())
    return {};
  state_->start_ns = monotonic_ns();
  state_->period_ns =
      uint64_t(frames_per_period(state_->config)) * 1000000000ull / state_->config.sample_rate;
  state_->played_to_ns = state_->start_ns;
  try {
    state_->thread = std::thread([s = state_.get()] { s->run(); });
  } catch (const std::system_error& e) {
    return audio_fail(E_OUTOFMEMORY_CODE,
                      std::string("The stream's thread cannot be started: ") + e.what());
  }
  if (state_->kind == State::Kind::Output)
    remember_playing(state_.get());
  log_line("play " + std::string(state_->kind_name()) + " " + state_->device_id);
  return {};
}

namespace {

// A stream's state once the callback fits the format and the device takes the stream.
AudioResult<std::unique_ptr<Stream::State>> new_stream(Stream::State::Kind kind,
                                                       const Device& device,
                                                       const MixFormat& config, bool callback_fits,
                                                       ErrorCallback error) {
  if (!callback_fits)
    return audio_fail(E_INVALIDARG_CODE,
                      "The data callback does not take " + format_name(config) + " samples");
  auto d = open_device(device, config, kind == Stream::State::Kind::Loopback);
  if (!d)
    return fail(d.error());
  auto state = std::make_unique<Stream::State>();
  state->kind = kind;
  state->device_id = device.id;
  state->config = config;
  state->error = std::move(error);
  log_line("build " + std::string(state->kind_name()) + " " + device.id + " " +
           mix_format_text(config));
  return state;
}

} // namespace

AudioResult<Stream> build_output_stream(const Device& device, const MixFormat& config,
                                        OutputCallback data, ErrorCallback error) {
  auto state = new_stream(Stream::State::Kind::Output, device, config, matches(data, config),
                          std::move(error));
  if (!state)
    return fail(state.error());
  Stream s;
  s.state_ = std::move(*state);
  s.state_->output = std::move(data);
  return s;
}

AudioResult<Stream> build_loopback_stream(const Device& device, const MixFormat& config,
                                          InputCallback data, ErrorCallback error) {
  auto state = new_stream(Stream::State::Kind::Loopback, device, config, matches(data, config),
                          std::move(error));
  if (!state)
    return fail(state.error());
  Stream s;
  s.state_ = std::move(*state);
  s.state_->input = std::move(data);
  return s;
}

} // namespace platform::audio

namespace sim {

void settle_output_streams() {
  using namespace platform::audio;
  if (t_stream_thread)
    return;
  const uint64_t target = platform::monotonic_ns();
  // Bounded, so that a stream thread held up by its callback never hangs the
  // thread that slept or the test that moved the clock; a loaded machine still
  // gets ample time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool behind = false;
    {
      std::lock_guard g(g_playing_mutex);
      for (const Stream::State* s : g_playing)
        behind = behind || s->owes_period_by(target);
    }
    if (!behind || std::chrono::steady_clock::now() >= give_up)
      return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

} // namespace sim
