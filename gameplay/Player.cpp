#include "gameplay/Player.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Player::write(BinaryWriter& writer) const
{
    writer.writeTransform(transform);
    writer.writeFloat(pitch);
    writer.writeFloat(yaw);
    writer.writeVec3(velocity);
    writer.writeFloat(health);
    writer.writeFloat(fallDamageCooldown);
    writer.writeFloat(underwaterTime);
}

void Player::read(BinaryReader& reader)
{
    reader.readTransform(transform);
    reader.readFloat(pitch);
    reader.readFloat(yaw);
    reader.readVec3(velocity);
    reader.readFloat(health);
    reader.readFloat(fallDamageCooldown);
    reader.readFloat(underwaterTime);
}
