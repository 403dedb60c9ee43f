// The passes after the solve: impacts into holes, the sleep test and contact sounds.
#include "physics/PhysicsWorld.h"

void PhysicsWorld::recordImpact(int, Shape*, Shape*, const TVec3&, float, float) {}
void PhysicsWorld::updateContactSound(ContactSound&, int, int, const TVec3&, const TVec3&) {}
void PhysicsWorld::processImpacts() { impacts.clear(); }
void PhysicsWorld::sleepTest() {}
void PhysicsWorld::playContactSounds() {}
int PhysicsWorld::contactSoundPlays(const ContactSound&, ContactSoundPlay[2]) { return 0; }
