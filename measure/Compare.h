#pragma once
// One measurement shown against another: its response as the difference
// from the reference's, so that only what differs remains (a device measured
// through an interface, less the interface's own loop).
#include "measure/Analysis.h"

namespace orv::measure {

// The response of a less that of reference at each frequency both cover,
// level and phase; channel c against the reference's channel c, or its
// only one. Points outside the reference's band are left out; the rest of
// the result stays as it was.
Analysis RelativeTo(const Analysis& a, const Analysis& reference);

}  // namespace orv::measure
