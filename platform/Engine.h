// The game engine interface in one include: the world, scene objects and components, timed routines,
// events, input, tweening and the random source. Game code includes this, never a window system.
#pragma once

#include "platform/Components.h"
#include "platform/Event.h"
#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Math.h"
#include "platform/Random.h"
#include "platform/Routine.h"
#include "platform/Tween.h"
#include "platform/World.h"
