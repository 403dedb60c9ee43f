/*
 * Smooths samples in place, keeping state between calls so blocks join.
 */
#include "audioengine/TLowPass.h"

void TMonoLowPass::process(float* x, int n)
{
    const float c = coefficient;
    for (int i = 0; i < n; i++) {
        state = (1.0f - c) * x[i] + c * state;
        x[i] = (1.0f - mix) * x[i] + mix * state;
    }
}
