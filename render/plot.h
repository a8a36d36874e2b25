// Pictures of a render: the envelope of the input and of the output over
// time, so the echo pattern of a setting shows at a glance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "render/audio.h"

namespace render {

// One picture: input (grey) above, output (colour) below, on one time axis.
bool plotRender(const std::string& path, const Audio& input, const Audio& output,
                const std::string& title, std::string& error);

// Many renders of one input, one row each (the demo's overview).
bool plotOverview(const std::string& path, const Audio& input,
                  const std::vector<std::pair<std::string, Audio>>& outputs, std::string& error);

// The output's peak level over time, left and right channel in rows of
// their own on a 60 dB scale: repeats, their decay, ducking and the stereo
// image at a glance.
bool plotChannels(const std::string& path, const Audio& output, const std::string& title,
                  std::string& error);

// The channels' levels above and a spectrogram of both channels' sum below
// (60 Hz to 16 kHz on a logarithmic scale, 90 dB of colour): darkening
// repeats, pitch steps, modulation and reversal show in it.
bool plotEchoes(const std::string& path, const Audio& output, const std::string& title,
                std::string& error);

// One spectrogram row per render, each labelled (a control at a few
// settings), on one time axis.
bool plotCompare(const std::string& path, const std::vector<std::pair<std::string, Audio>>& rows,
                 const std::string& title, std::string& error);

}  // namespace render
