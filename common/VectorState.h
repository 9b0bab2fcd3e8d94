#pragma once
// Code built for the x86-64 baseline (SSE without VEX encoding) runs about
// ten times slower on a thread whose upper vector halves some AVX code left
// in use without clearing them: every SSE instruction then waits on them.
// glibc's AVX-512 copies leave them so where it prefers no vzeroupper (on
// CPUs with transactional memory); clearing them before a long loop costs
// a few cycles.
namespace orv {

void ClearUpperVectorState();

}  // namespace orv
