#pragma once
// What a recording of the test signal says about the device under test: the
// sweep deconvolved into the linear and harmonic impulse responses, and from
// them latency, gain, polarity, response and distortion; the lead-in gives the
// noise floor and the two markers the clock drift.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/Distortion.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"

namespace orv::measure {

struct AnalysisOptions {
    int32_t Smoothing = 0;    // 1/N octave; 0 for none
    bool AWeighting = false;  // the noise floor A-weighted
    // Where the single figures are read; nothing for 1 kHz, or the middle
    // of the sweep when 1 kHz lies outside it.
    std::optional<double> ReferenceHz;
};

struct ResponsePoint {
    double Hz = 0.0;
    double Db = 0.0;       // relative to full gain 1
    double Degrees = 0.0;  // the phase once the latency is taken out
};

// Where several sweeps were averaged: the lowest and highest level a point
// had in them.
struct SpreadPoint {
    double Hz = 0.0;
    double LowDb = 0.0;
    double HighDb = 0.0;
};

struct ChannelResult {
    double LatencySamples = 0.0;
    double LatencyMs = 0.0;
    double GainDb = 0.0;  // at ReferenceHz, received versus sent
    bool Inverted = false;
    std::vector<ResponsePoint> Response;
    // Harmonics 2 to 5 of ReferenceHz relative to it; empty where the
    // harmonic lies beyond the sweep, or where it does not stand clear of the
    // noise in its part of the response: then HarmonicsBoundDb holds the level
    // it lies below ("below noise"). HarmonicsBoundDb is empty wherever
    // HarmonicsDb holds a level.
    std::array<std::optional<double>, kLastHarmonic - kFirstHarmonic + 1> HarmonicsDb;
    std::array<std::optional<double>, kLastHarmonic - kFirstHarmonic + 1> HarmonicsBoundDb;
    double ThdPercent = 0.0;                  // of the harmonics in HarmonicsDb only
    std::vector<DistortionPoint> Distortion;  // across the swept band
    double NoiseDbfs = 0.0;                   // RMS, full scale 1.0, without the DC offset
    double DcOffset = 0.0;  // the recording's mean, full scale 1.0; taken out before the analysis
    double DriftPpm = 0.0;  // positive when the capture clock runs fast
    // False when the timing markers do not stand out of the noise (a device
    // that passes too little of their band): DriftPpm is 0 then, and the
    // recording is read as if the clocks ran in step.
    bool DriftMeasured = true;
    // The linear impulse response around its peak, one value per sample,
    // the first ImpulseStartMs from the peak (negative: before it).
    std::vector<double> Impulse;
    double ImpulseStartMs = 0.0;
    // How far the recording can be the device's answer to the sweep alone,
    // judged by measure/Plausibility. Nothing where it was not judged (a
    // saved or averaged result).
    struct SweepFit {
        // The least share of an octave band's linear response that lies
        // within two of the band's periods of the peak (a millisecond at
        // least), of the bands that stand clear of the noise; and the band's
        // lower edge.
        double ImpulseShare = 1.0;
        double ImpulseShareHz = 0.0;
        // The loudest 5 ms of what the responses measured leave of the
        // sweep's recording, relative to the noise floor and to the sweep's
        // RMS, and where it lies from the sweep's start.
        double ResidualOverNoiseDb = 0.0;
        double ResidualDb = 0.0;
        double ResidualAtSeconds = 0.0;
        // Where the sweep falls silent for a moment, from the sweep's start:
        // a millisecond kDropoutDb below the sound on either side of it,
        // which no device's response can do to a sweep.
        std::optional<double> DropoutAtSeconds;
    };
    std::optional<SweepFit> Fit;
    std::vector<SpreadPoint> Spread;    // empty for a single sweep
    double LatencySpreadSamples = 0.0;  // highest less lowest of the sweeps
};

struct Analysis {
    int32_t Rate = 0;
    double ReferenceHz = 1000.0;  // 1 kHz, or the middle of the sweep when 1 kHz lies outside it
    std::vector<ChannelResult> Channels;
    // With two channels: the second relative to the first at ReferenceHz.
    std::optional<double> BalanceDb;
    std::optional<double> PhaseDeg;
    // Set by a measurement through live devices: the channels the output
    // and the input had, and whether the sound server mixed the signal's
    // channels to reach them. A mono signal mixed up to two channels and down
    // again reads 3.01 dB above the device's own gain.
    struct DeviceChannels {
        int32_t Output = 0;
        int32_t Input = 0;
        bool Remixed = false;
    };
    std::optional<DeviceChannels> Devices;
    int32_t Sweeps = 1;  // how many were averaged
};

struct AnalysisOutcome {
    std::optional<Analysis> Result;
    std::string Error;  // why the recording gives no result
};

// Why the options cannot be used with the sweep (a reference frequency
// outside it), if they cannot.
std::optional<std::string> CheckOptions(const SweepSettings& s, const AnalysisOptions& options);

AnalysisOutcome Analyse(const SweepSettings& s, const Audio& recording, const AnalysisOptions& options);

}  // namespace orv::measure
