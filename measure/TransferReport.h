#pragma once
// A transfer measurement as one JSON object and as a short text for people.
// Marked points keep their place; a point whose reference was too weak has
// no figure at all, one of low coherence keeps its figures but never enters
// a single-number readout.
#include <string>

#include "measure/Transfer.h"

namespace orv::measure {

// Which channel of each file was measured, counted from 1.
struct TransferChannels {
    int Reference = 1;
    int Measured = 1;
};

std::string TransferJsonText(const TransferResult& r, const TransferChannels& channels);
std::string TransferSummaryText(const TransferResult& r);

// The mark as the JSON names it: "low_reference", "low_coherence", or
// nothing for a trusted point.
const char* MarkName(PointMark mark);

}  // namespace orv::measure
