// The span routines sixteen pixels at a time with AVX-512 (F, BW, VL and VBMI): the same bytes,
// counts, returns and light as the portable routines of span_routine.cpp, for every rule and
// level size.
#pragma once

#include "render/spans/span_routine.h"

// Whether this CPU (and its operating system) runs the wide routines.
bool CpuRunsWideSpans();

// The rule's table of wide routines; call only where CpuRunsWideSpans().
const SpanDispatchTable& WideSpanTable(SpanRule rule);
