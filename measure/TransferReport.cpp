/*
 * Renders a TransferResult two ways: TransferJsonText builds one JSON object by string
 * concatenation, and TransferSummaryText builds an aligned table for people. Both read the same
 * estimate's points and take the coherent band from CoherentBand. Both treat marks alike: a
 * LowReference point loses its magnitude, phase and coherence figures, while a LowCoherence point
 * keeps them and is only flagged. MarkName supplies the JSON's per-point mark strings. Every
 * number passes through FormatNumber with a fixed precision per field.
 */
#include "measure/TransferReport.h"

#include <cmath>

#include "measure/Report.h"

namespace orv::measure {

namespace {

std::string Hz(double hz)
{
    // The unit is picked by size: 1500 gives "1.50 kHz", 999.4 gives "999.4 Hz".
    return hz >= 1000.0 ? FormatNumber("%.2f", hz / 1000.0) + " kHz" : FormatNumber("%.1f", hz) + " Hz";
}

// The number right-aligned in `width` characters.
std::string Column(const char* format, double v, size_t width)
{
    const std::string text = FormatNumber(format, v);
    // Pads on the left only; a text wider than width is kept whole, so "12345.6" in width 5
    // overflows its column rather than being cut.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

const char* MarkName(PointMark mark)
{
    // Only the two flagged marks have names; None, and any value the switch does not list, falls
    // through to null, which TransferJsonText writes as JSON null.
    switch (mark) {
        case PointMark::LowReference:
            return "low_reference";
        case PointMark::LowCoherence:
            return "low_coherence";
        case PointMark::None:
            break;
    }
    return nullptr;
}

std::string TransferJsonText(const TransferResult& r, const TransferChannels& channels)
{
    const TransferEstimate& e = r.Estimate;
    // delay_ms converts through the rate: 48 samples at 48000 Hz give 1.00000 ms. drift_ppm
    // becomes JSON null when no drift could be told.
    std::string t = "{\"rate\": " + std::to_string(r.Rate) +
                    ", \"reference_channel\": " + std::to_string(channels.Reference) +
                    ", \"channel\": " + std::to_string(channels.Measured) +
                    ", \"fft_size\": " + std::to_string(r.FftSize) + ", \"bin_hz\": " + JsonNumber(e.BinHz) +
                    ", \"averages\": " + std::to_string(e.Blocks) +
                    ", \"delay_samples\": " + FormatNumber("%.4f", r.DelaySamples) +
                    ", \"delay_ms\": " + FormatNumber("%.5f", r.DelaySamples * 1000.0 / r.Rate) +
                    ", \"drift_ppm\": " + (r.DriftPpm ? FormatNumber("%.3f", *r.DriftPpm) : "null") +
                    ", \"drift_followed\": " + (r.DriftFollowed ? "true" : "false") +
                    ", \"reference_floor_db\": " + JsonNumber(kReferenceFloorDb) + ", \"coherent_band_hz\": ";
    const auto band = CoherentBand(e.Points);
    // The band is written as [low, high] in Hz, or null when CoherentBand gives none.
    t += band ? "[" + FormatNumber("%.3f", band->first) + ", " + FormatNumber("%.3f", band->second) + "]"
              : std::string("null");
    t += ", \"points\": [";
    for (size_t i = 0; i < e.Points.size(); ++i) {
        const TransferPoint& p = e.Points[i];
        // Each point is an array [Hz, dB, deg, coherence]; a low-reference point keeps its Hz and
        // gets three nulls, so every array has four entries.
        t += (i ? ", [" : "[") + FormatNumber("%.3f", p.Hz);
        if (p.Mark == PointMark::LowReference)
            t += ", null, null, null]";
        else
            t += ", " + FormatNumber("%.3f", p.MagnitudeDb()) + ", " + FormatNumber("%.2f", p.PhaseDeg()) +
                 ", " + FormatNumber("%.4f", p.Coherence) + "]";
    }
    t += "], \"marks\": [";
    // marks runs parallel to points: one entry per point at the same index.
    for (size_t i = 0; i < e.Points.size(); ++i) {
        const char* mark = MarkName(e.Points[i].Mark);
        t += (i ? ", " : "") + (mark ? "\"" + std::string(mark) + "\"" : std::string("null"));
    }
    // The closing newline ends the object, so the whole output is one line.
    return t + "]}\n";
}

std::string TransferSummaryText(const TransferResult& r)
{
    const TransferEstimate& e = r.Estimate;
    std::string t = "delay        " + FormatNumber("%.2f", r.DelaySamples) + " samples (" +
                    FormatNumber("%.3f", r.DelaySamples * 1000.0 / r.Rate) + " ms)\n";
    t += "drift        ";
    if (!r.DriftPpm)
        t += "cannot be told: the files are too short, or no delay stands out at their start or end\n";
    else
        t += FormatNumber("%+.2f", *r.DriftPpm) + " ppm" +
             (r.DriftFollowed ? ", followed: the measurement is read on the reference's time scale\n" : "\n");
    t += "averages     " + std::to_string(e.Blocks) + " blocks of " + std::to_string(r.FftSize) + " (" +
         FormatNumber("%.2f", e.BinHz) + " Hz a bin)\n";
    const auto band = CoherentBand(e.Points);
    t += "coherent     " + (band ? Hz(band->first) + " to " + Hz(band->second) + "\n"
                                 : std::string("nowhere: no point can be trusted\n"));
    // weak counts points shown with no figures, low those shown with figures but flagged; the line
    // appears only when either count is above zero.
    size_t weak = 0, low = 0;
    for (const TransferPoint& p : e.Points) {
        weak += p.Mark == PointMark::LowReference;
        low += p.Mark == PointMark::LowCoherence;
    }
    if (weak + low > 0)
        t += "marked       " + std::to_string(weak) + " of " + std::to_string(e.Points.size()) +
             " points with too little reference, " + std::to_string(low) + " with too low a coherence\n";
    t += "       Hz        dB      deg  coherence\n";
    // The points nearest the octaves' centres.
    for (double octave = 1000.0 / 32.0; octave < 20000.0; octave *= 2.0) {
        const TransferPoint* nearest = nullptr;
        // A linear scan keeps the point with the smallest distance in octaves, |log2(Hz /
        // centre)|; the first point wins a tie.
        for (const TransferPoint& p : e.Points)
            if (!nearest || std::fabs(std::log2(p.Hz / octave)) < std::fabs(std::log2(nearest->Hz / octave)))
                nearest = &p;
        // A centre farther than 1/kPointsPerOctave of an octave from every point gets no row, so a
        // spectrum that starts well above 31.25 Hz has no first row.
        if (!nearest || std::fabs(std::log2(nearest->Hz / octave)) > 1.0 / kPointsPerOctave)
            continue;
        t += Column("%.1f", nearest->Hz, 9);
        if (nearest->Mark == PointMark::LowReference)
            t += "  no figure: too little reference\n";
        else
            t += Column("%.2f", nearest->MagnitudeDb(), 10) + Column("%.1f", nearest->PhaseDeg(), 9) +
                 Column("%.3f", nearest->Coherence, 11) +
                 (nearest->Mark == PointMark::LowCoherence ? "  (low coherence)\n" : "\n");
    }
    return t;
}

}  // namespace orv::measure
