/*
 * Streams a location as the base entity's state, then its transform.
 */
#include "gameplay/Location.h"

#include "core/data/StateStream.h"

void Location::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.field(transform);
}
