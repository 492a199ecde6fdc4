#pragma once
// audio.json: the default output device and, per playback device, what the
// audio stand-in plays and captures there.
//
//   {"default": id,
//    "devices": {id: {"name": display name, "channels": 2, "sample_rate": 48000,
//                     "format": "F32", "rule": "plays", "signal": "silence"}}}
#include <nlohmann/json.hpp>
#include <string>

#include "sim_machine.hpp"

namespace sim {

// "plays", "silent", "silent-with-engine", "busy", "error", "silent-until-restart".
bool valid_audio_rule(const std::string& rule);
// "U8", "I16", "I24", "I32", "I64", "F32" or "F64", as platform::audio::format_name
// writes them.
bool valid_sample_format(const std::string& format);
// "silence", "tone:<hz>:<amplitude>" or "wav:<path>".
bool valid_signal(const std::string& signal);

// A device's name for people: description and interface name as "Speakers
// (Realtek(R) Audio)", either alone when the other is empty, "Audio device"
// when both are.
std::string device_display_name(const std::string& description, const std::string& interface_name);

// The scenario's default device: the one it names, else its first active one
// (low four bits of the state 1), else none ("").
std::string scenario_default_device(const Scenario& scenario);

nlohmann::json audio_doc(const Scenario& scenario);

} // namespace sim
