// standalonesolver/BvParameters.cpp
#include "standalonesolver/BvParameters.h"

#include <cfloat>

// Fills a parameter block with its defaults; the list follows the index order, so its first two
// entries are the maximum and minimum impulse.
void bvResetParameters(BvParameters* p)
{
    p->gravity = TVec3(0.0f, -10.0f, 0.0f);
    p->angularAcceleration = TVec3();
    const float defaults[bvFloatParameterCount] = {FLT_MAX, -FLT_MAX, 1.0f, 0.0f, 0.01f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    for (int i = 0; i < bvFloatParameterCount; i++)
        p->values[i] = defaults[i];
    for (bool& flag : p->flags)
        flag = false;
}
