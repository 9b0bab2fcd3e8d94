#include "generator/analyser/ToneReadout.h"

#include <algorithm>
#include <cmath>

#include "measure/ToneAnalysis.h"

namespace orv::analyser {

ToneReadout ReadTone(const std::vector<double>& block, double rateHz)
{
    ToneReadout r;
    const auto rate = static_cast<int32_t>(std::lround(rateHz));
    if (block.size() < 64 || rate <= 0)
        return r;
    if (std::all_of(block.begin(), block.end(), [&](double v) { return v == block.front(); }))
        return r;
    const auto d = measure::MeasureDistortion(block, rate, false);
    if (d && d->ThdNDb < 0.0) {
        r.FrequencyHz = d->Fundamental.Hz;
        r.LevelDbfs = d->Fundamental.LevelDbfs;
        r.ThdDb = d->ThdDb;
        r.ThdNDb = d->ThdNDb;
        return r;
    }
    r.NoiseDbfs = measure::MeasureNoise(block, rate).Dbfs;
    return r;
}

}  // namespace orv::analyser
