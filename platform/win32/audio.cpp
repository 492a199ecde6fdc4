// The audio facility over WASAPI: the default render endpoint, its friendly
// name and shared-mode mix format, render streams that take the mix format,
// and loopback capture of a render endpoint (or plain capture of a capture
// endpoint).
//
// Every stream runs on a thread of its own that joins the multithreaded COM
// apartment, activates its audio client there, and keeps every COM object of
// the stream to itself: the callers' threads may live in any apartment. Once
// started, that thread is an "Audio" task of the multimedia class scheduler.
#include "platform/audio.hpp"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_text.hpp"
#include "mmcss.hpp"
#include "wide.hpp"

namespace platform::audio {

namespace {

// The friendly-name property of an endpoint ("Speakers (Realtek(R) Audio)").
const PROPERTYKEY FRIENDLY_NAME_KEY = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// The sub-formats of an extensible wave format: integer PCM and IEEE float.
const GUID PCM_SUBTYPE = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID FLOAT_SUBTYPE = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr uint32_t E_NOTFOUND_CODE = 0x80070490;
constexpr uint32_t AUDCLNT_E_WRONG_ENDPOINT_TYPE_CODE = 0x88890003;

// 100-ns units: the buffer asked for in shared mode; the engine may give more.
constexpr REFERENCE_TIME BUFFER_DURATION = 200000; // 20 ms
// How often a capture stream looks for packets.
constexpr DWORD CAPTURE_POLL_MS = 10;

std::string hex_code(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
  return text;
}

// The audio engine's own codes have no system message: say what they mean,
// with the code's name and value, as people search for them.
OsError audio_error(HRESULT hr) {
  const uint32_t code = uint32_t(hr);
  struct Known {
    uint32_t code;
    const char* text;
  };
  static const Known known[] = {
      {AUDCLNT_E_DEVICE_INVALIDATED_CODE, "The audio device is not available: it was removed or "
                                          "disabled (AUDCLNT_E_DEVICE_INVALIDATED"},
      {AUDCLNT_E_DEVICE_IN_USE_CODE, "The audio device is in use by another application in "
                                     "exclusive mode (AUDCLNT_E_DEVICE_IN_USE"},
      {AUDCLNT_E_UNSUPPORTED_FORMAT_CODE,
       "The audio device does not take this format in shared mode (AUDCLNT_E_UNSUPPORTED_FORMAT"},
      {AUDCLNT_E_SERVICE_NOT_RUNNING_CODE,
       "The Windows audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING"},
      {AUDCLNT_E_WRONG_ENDPOINT_TYPE_CODE,
       "The audio endpoint does not take this kind of stream (AUDCLNT_E_WRONG_ENDPOINT_TYPE"},
      {AUDCLNT_E_RESOURCES_INVALIDATED_CODE,
       "The audio stream's resources were invalidated (AUDCLNT_E_RESOURCES_INVALIDATED"},
      {E_NOTFOUND_CODE, "There is no such audio endpoint (E_NOTFOUND"},
  };
  for (const Known& k : known)
    if (k.code == code)
      return OsError{code, std::string(k.text) + " " + hex_code(code) + ")"};
  return OsError{code, os_message(code) + " (" + hex_code(code) + ")"};
}
Unexpected<OsError> audio_fail(HRESULT hr) { return {audio_error(hr)}; }
Unexpected<OsError> audio_fail(uint32_t code, const std::string& message) {
  return {OsError{code, message}};
}

// Joins the multithreaded apartment for a scope. A thread that already lives
// in a single-threaded one stays there; the device enumerator serves both.
class ComScope {
public:
  ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_))
      ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  HRESULT hr_;
};

// An owned COM interface pointer.
template <class T> class Com {
public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Com& operator=(Com&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  void reset() {
    if (p_)
      p_->Release();
    p_ = nullptr;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  explicit operator bool() const { return p_ != nullptr; }

private:
  T* p_ = nullptr;
};

// Memory the audio engine hands out with CoTaskMemAlloc.
template <class T> struct TaskMem {
  T* p = nullptr;
  ~TaskMem() { ::CoTaskMemFree(p); }
};

OsResult<Com<IMMDeviceEnumerator>> enumerator() {
  Com<IMMDeviceEnumerator> e;
  HRESULT hr = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), e.out_void());
  if (FAILED(hr))
    return audio_fail(hr);
  return e;
}

OsResult<Com<IMMDevice>> open_device(const Device& device) {
  auto e = enumerator();
  if (!e)
    return fail(e.error());
  Com<IMMDevice> d;
  HRESULT hr = (*e)->GetDevice(win::wide(device.id).c_str(), d.out());
  if (FAILED(hr))
    return audio_fail(hr);
  return d;
}

OsResult<Com<IAudioClient>> activate_client(IMMDevice* device) {
  Com<IAudioClient> client;
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.out_void());
  if (FAILED(hr))
    return audio_fail(hr);
  return client;
}

MixFormat describe(const WAVEFORMATEX& w) {
  MixFormat f;
  f.channels = w.nChannels;
  f.sample_rate = w.nSamplesPerSec;
  f.bits = w.wBitsPerSample;
  f.type = SampleType::Other;
  if (w.wFormatTag == WAVE_FORMAT_PCM)
    f.type = SampleType::Pcm;
  else if (w.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
    f.type = SampleType::Float;
  else if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && w.cbSize >= 22) {
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(w);
    if (::IsEqualGUID(x.SubFormat, PCM_SUBTYPE))
      f.type = SampleType::Pcm;
    else if (::IsEqualGUID(x.SubFormat, FLOAT_SUBTYPE))
      f.type = SampleType::Float;
  }
  return f;
}

bool is_render_endpoint(IMMDevice* device) {
  Com<IMMEndpoint> endpoint;
  if (FAILED(device->QueryInterface(__uuidof(IMMEndpoint), endpoint.out_void())))
    return true;
  EDataFlow flow = eRender;
  if (FAILED(endpoint->GetDataFlow(&flow)))
    return true;
  return flow == eRender;
}

} // namespace

std::optional<Device> default_output_device() {
  ComScope com;
  auto e = enumerator();
  if (!e)
    return std::nullopt;
  Com<IMMDevice> device;
  if (FAILED((*e)->GetDefaultAudioEndpoint(eRender, eConsole, device.out())))
    return std::nullopt;
  TaskMem<wchar_t> id;
  if (FAILED(device->GetId(&id.p)) || !id.p)
    return std::nullopt;
  return Device{win::narrow(id.p, wcslen(id.p))};
}

AudioResult<std::string> device_name(const Device& device) {
  ComScope com;
  auto d = open_device(device);
  if (!d)
    return fail(d.error());
  Com<IPropertyStore> props;
  HRESULT hr = (*d)->OpenPropertyStore(STGM_READ, props.out());
  if (FAILED(hr))
    return audio_fail(hr);
  PROPVARIANT value;
  ::PropVariantInit(&value);
  hr = props->GetValue(FRIENDLY_NAME_KEY, &value);
  if (FAILED(hr))
    return audio_fail(hr);
  std::string name;
  const bool text = value.vt == VT_LPWSTR && value.pwszVal;
  if (text)
    name = win::narrow(value.pwszVal, wcslen(value.pwszVal));
  ::PropVariantClear(&value);
  if (!text)
    return audio_fail(uint32_t(E_FAIL_CODE), "The endpoint has no friendly name");
  return name;
}

AudioResult<MixFormat> mix_format(const Device& device) {
  ComScope com;
  auto d = open_device(device);
  if (!d)
    return fail(d.error());
  auto client = activate_client(d->get());
  if (!client)
    return fail(client.error());
  TaskMem<WAVEFORMATEX> mix;
  HRESULT hr = (*client)->GetMixFormat(&mix.p);
  if (FAILED(hr))
    return audio_fail(hr);
  return describe(*mix.p);
}

struct Stream::State {
  enum class Kind { Output, Loopback };
  Kind kind = Kind::Output;
  Device device;
  MixFormat format;
  OutputCallback output;
  InputCallback input;
  ErrorCallback error;

  std::thread thread;
  HANDLE stop_event = nullptr;
  HANDLE audio_event = nullptr;

  // The thread's answers to the build and to start().
  std::mutex mutex;
  std::condition_variable changed;
  bool built = false, start_asked = false, start_answered = false, stopping = false;
  OsStatus build_status, start_status;

  ~State() {
    {
      std::lock_guard g(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (stop_event)
      ::SetEvent(stop_event);
    if (thread.joinable())
      thread.join();
    if (stop_event)
      ::CloseHandle(stop_event);
    if (audio_event)
      ::CloseHandle(audio_event);
  }

  void report(HRESULT hr) {
    if (error)
      error(audio_error(hr));
  }

  void answer_build(OsStatus status) {
    {
      std::lock_guard g(mutex);
      build_status = std::move(status);
      built = true;
    }
    changed.notify_all();
  }

  // Waits for start() (true) or the drop (false).
  bool wait_for_start() {
    std::unique_lock g(mutex);
    changed.wait(g, [&] { return start_asked || stopping; });
    return !stopping;
  }

  void answer_start(OsStatus status) {
    {
      std::lock_guard g(mutex);
      start_status = std::move(status);
      start_answered = true;
    }
    changed.notify_all();
  }

  void run() {
    ComScope com;
    auto d = open_device(device);
    if (!d)
      return answer_build(fail(d.error()));
    auto c = activate_client(d->get());
    if (!c)
      return answer_build(fail(c.error()));
    Com<IAudioClient> client = std::move(*c);
    TaskMem<WAVEFORMATEX> mix;
    HRESULT hr = client->GetMixFormat(&mix.p);
    if (FAILED(hr))
      return answer_build(audio_fail(hr));
    // Shared mode mixes in the mix format: anything else is refused here, as
    // the engine would refuse it, before a client is set up for it.
    const MixFormat own = describe(*mix.p);
    if (!(own == format))
      return answer_build(audio_fail(AUDCLNT_E_UNSUPPORTED_FORMAT_CODE,
                                     refused_format_message(format, own) +
                                         " (AUDCLNT_E_UNSUPPORTED_FORMAT " +
                                         hex_code(AUDCLNT_E_UNSUPPORTED_FORMAT_CODE) + ")"));
    DWORD flags = 0;
    if (kind == Kind::Output)
      flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    else if (is_render_endpoint(d->get()))
      flags = AUDCLNT_STREAMFLAGS_LOOPBACK;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, BUFFER_DURATION, 0, mix.p, nullptr);
    if (FAILED(hr))
      return answer_build(audio_fail(hr));
    if (kind == Kind::Output) {
      hr = client->SetEventHandle(audio_event);
      if (FAILED(hr))
        return answer_build(audio_fail(hr));
    }
    UINT32 buffer_frames = 0;
    hr = client->GetBufferSize(&buffer_frames);
    if (FAILED(hr))
      return answer_build(audio_fail(hr));
    Com<IAudioRenderClient> render;
    Com<IAudioCaptureClient> capture;
    hr = kind == Kind::Output
             ? client->GetService(__uuidof(IAudioRenderClient), render.out_void())
             : client->GetService(__uuidof(IAudioCaptureClient), capture.out_void());
    if (FAILED(hr))
      return answer_build(audio_fail(hr));
    answer_build({});

    if (!wait_for_start())
      return;
    // From here until the stream is dropped the engine waits on this thread.
    const win::AudioThreadTask task;
    if (kind == Kind::Output) {
      // The whole buffer first, so the engine has data from its first period.
      hr = fill(render.get(), buffer_frames);
      if (FAILED(hr))
        return answer_start(audio_fail(hr));
    }
    hr = client->Start();
    if (FAILED(hr))
      return answer_start(audio_fail(hr));
    answer_start({});
    hr = kind == Kind::Output ? render_loop(client.get(), render.get(), buffer_frames)
                              : capture_loop(capture.get());
    client->Stop();
    if (FAILED(hr)) {
      report(hr);
      // The stream failed for good: it stays quiet until it is dropped.
      ::WaitForSingleObject(stop_event, INFINITE);
    }
  }

  HRESULT fill(IAudioRenderClient* render, UINT32 frames) {
    if (frames == 0)
      return S_OK;
    BYTE* data = nullptr;
    HRESULT hr = render->GetBuffer(frames, &data);
    if (FAILED(hr))
      return hr;
    const size_t count = size_t(frames) * format.channels;
    std::visit(
        [&](auto& cb) {
          using Fn = std::decay_t<decltype(cb)>;
          if constexpr (std::is_same_v<Fn, std::function<void(float*, size_t)>>)
            cb(reinterpret_cast<float*>(data), count);
          else if constexpr (std::is_same_v<Fn, std::function<void(int16_t*, size_t)>>)
            cb(reinterpret_cast<int16_t*>(data), count);
          else if constexpr (std::is_same_v<Fn, std::function<void(int32_t*, size_t)>>)
            cb(reinterpret_cast<int32_t*>(data), count);
          else
            cb(reinterpret_cast<uint8_t*>(data), count);
        },
        output);
    return render->ReleaseBuffer(frames, 0);
  }

  HRESULT render_loop(IAudioClient* client, IAudioRenderClient* render, UINT32 buffer_frames) {
    const HANDLE events[] = {stop_event, audio_event};
    for (;;) {
      // A stalled endpoint never signals: the stream then simply waits.
      const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0 + 1)
        return S_OK;
      UINT32 padding = 0;
      HRESULT hr = client->GetCurrentPadding(&padding);
      if (FAILED(hr))
        return hr;
      hr = fill(render, buffer_frames - std::min(padding, buffer_frames));
      if (FAILED(hr))
        return hr;
    }
  }

  HRESULT capture_loop(IAudioCaptureClient* capture) {
    std::vector<uint8_t> silence;
    for (;;) {
      if (::WaitForSingleObject(stop_event, CAPTURE_POLL_MS) == WAIT_OBJECT_0)
        return S_OK;
      for (;;) {
        UINT32 packet = 0;
        HRESULT hr = capture->GetNextPacketSize(&packet);
        if (FAILED(hr))
          return hr;
        if (packet == 0)
          break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr))
          return hr;
        const size_t count = size_t(frames) * format.channels;
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
          silence.assign(count * (format.bits / 8), 0);
          data = silence.data();
        }
        deliver(data, count);
        hr = capture->ReleaseBuffer(frames);
        if (FAILED(hr))
          return hr;
      }
    }
  }

  void deliver(const BYTE* data, size_t count) {
    std::visit(
        [&](auto& cb) {
          using Fn = std::decay_t<decltype(cb)>;
          if constexpr (std::is_same_v<Fn, std::function<void(const float*, size_t)>>)
            cb(reinterpret_cast<const float*>(data), count);
          else if constexpr (std::is_same_v<Fn, std::function<void(const int16_t*, size_t)>>)
            cb(reinterpret_cast<const int16_t*>(data), count);
          else
            cb(reinterpret_cast<const int32_t*>(data), count);
        },
        input);
  }
};

Stream::Stream() = default;
Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;

OsStatus Stream::start() {
  if (!state_)
    return audio_fail(uint32_t(E_INVALIDARG_CODE), "The stream was not built");
  std::unique_lock g(state_->mutex);
  if (!state_->start_asked) {
    state_->start_asked = true;
    state_->changed.notify_all();
  }
  state_->changed.wait(g, [&] { return state_->start_answered; });
  return state_->start_status;
}

namespace {

AudioResult<std::unique_ptr<Stream::State>> new_stream(Stream::State::Kind kind,
                                                       const Device& device,
                                                       const MixFormat& format, size_t callback,
                                                       ErrorCallback error) {
  if (callback_index(format) != callback)
    return audio_fail(uint32_t(E_INVALIDARG_CODE),
                      "The data callback does not take " + format_name(format) + " samples");
  auto state = std::make_unique<Stream::State>();
  state->kind = kind;
  state->device = device;
  state->format = format;
  state->error = std::move(error);
  state->stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state->audio_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!state->stop_event || !state->audio_event)
    return fail(os_error(::GetLastError()));
  return state;
}

// Starts the stream's thread and waits for its verdict on the build.
OsStatus run_stream(Stream::State& s) {
  try {
    s.thread = std::thread([&s] { s.run(); });
  } catch (const std::system_error& e) {
    return audio_fail(uint32_t(E_OUTOFMEMORY_CODE),
                      std::string("The stream's thread cannot be started: ") + e.what());
  }
  std::unique_lock g(s.mutex);
  s.changed.wait(g, [&] { return s.built; });
  return s.build_status;
}

} // namespace

AudioResult<Stream> build_output_stream(const Device& device, const MixFormat& format,
                                        OutputCallback data, ErrorCallback error) {
  auto state =
      new_stream(Stream::State::Kind::Output, device, format, data.index(), std::move(error));
  if (!state)
    return fail(state.error());
  (*state)->output = std::move(data);
  if (auto built = run_stream(**state); !built)
    return fail(built.error());
  Stream s;
  s.state_ = std::move(*state);
  return s;
}

AudioResult<Stream> build_loopback_stream(const Device& device, const MixFormat& format,
                                          InputCallback data, ErrorCallback error) {
  auto state =
      new_stream(Stream::State::Kind::Loopback, device, format, data.index(), std::move(error));
  if (!state)
    return fail(state.error());
  (*state)->input = std::move(data);
  if (auto built = run_stream(**state); !built)
    return fail(built.error());
  Stream s;
  s.state_ = std::move(*state);
  return s;
}

} // namespace platform::audio
