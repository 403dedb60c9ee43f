// core/data/ReferenceFixup.h
// One entity reference read from save data and not yet resolved: the handle, the kind the field accepts,
// and the field itself. The field is the caller's own pointer field, so it must stay where it is until the
// references are resolved: a payload reader gives a container its final size before it reads references
// into its elements.
#pragma once
#include "core/data/EntityIdentity.h"

#include <cstdint>

struct ReferenceFixup
{
    uint32_t handle;        // never 0
    uint8_t expected;       // AnyEntityKind accepts every kind
    void* field;            // the pointer field to fill, of the type store expects
    // Writes entity into field as the field's own pointer type (entity may be null).
    void (*store)(void* field, EntityIdentity* entity);
};
