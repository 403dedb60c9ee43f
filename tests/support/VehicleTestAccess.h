// tests/support/VehicleTestAccess.h
// What a vehicle test reaches inside a Vehicle: the gear, brake, engine and machine state the driver's
// keys and the physics step leave, and the few values a test of the physics rows, the brakes or the
// water's lift holds still instead of driving there. The Vehicle names this struct its friend;
// insideOf(vehicle) gives one for a statement.
// Threads: main thread.
#pragma once
#include "gameplay/Vehicle.h"

struct VehicleTestAccess
{
    explicit VehicleTestAccess(Vehicle& vehicle)
        : gear(vehicle.mGear), brake(vehicle.mBrake), drive(vehicle.mDrive), steering(vehicle.mSteering),
          ignitionTimer(vehicle.mIgnitionTimer), health(vehicle.mHealth),
          referenceVoxelCount(vehicle.mReferenceVoxelCount), reverseTopSpeed(vehicle.mReverseTopSpeed),
          maxSteerAngle(vehicle.mMaxSteerAngle), sounds(vehicle.mSounds), armInput(vehicle.mArmInput),
          heldJointPositions(vehicle.mHeldJointPositions), v(vehicle)
    {
    }

    // Driving state.
    int32_t& gear;
    float& brake;
    float& drive;
    float& steering;
    float& ignitionTimer;
    // Health and what it counts from.
    float& health;
    int& referenceVoxelCount;
    // Limits set-up derives, and the engine's sounds.
    float& reverseTopSpeed;
    float& maxSteerAngle;
    VehicleSoundSet*& sounds;
    // Work machines.
    float& armInput;
    THashMap<uint32_t, float>& heldJointPositions;

    // -z of the chassis velocity in the vehicle frame.
    float forwardSpeed() const { return v.forwardSpeed(); }

private:
    Vehicle& v;
};

inline VehicleTestAccess insideOf(Vehicle& vehicle)
{
    return VehicleTestAccess(vehicle);
}
