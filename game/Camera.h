// TEMP shim until the camera branch lands
#pragma once
#include "core/math/TTransform.h"
#include <cstdint>
enum class CameraMode : int32_t { Orbit = 1, Fly = 2, FirstPerson = 3, VehicleFirstPerson = 4, VehicleChase = 5, Map = 6, Scripted = 7 };
class Camera
{
public:
    CameraMode mode = CameraMode::Fly;
    CameraMode previousMode = CameraMode::Fly;
    TTransform pose = TTransform(TVec3(0.0f, 2.0f, 3.0f), TQuat());
    float blend = 1.0f;
};
