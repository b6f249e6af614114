#pragma once

#include <vector>

#include "app/scene.h"
#include "device/device.h"

// One frame: moves the camera, uploads the constants and instances, draws the cubes with
// effect 0 into render targets 2-5, lights them with effect 1 into swap-chain buffer
// frameIndex mod 2, and presents.
void RenderFrame(Device& device, FrameConstants& frameConstants, const std::vector<InstanceData>& instances,
                 const std::vector<int>& renderTargetIds, int frameIndex);
