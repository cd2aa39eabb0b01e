// The game engine interface in one include: the world, scene objects and components, timed routines,
// events, input, tweening and the random source. Game code includes this, never a window system.
#pragma once

#include "engine/Components.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Random.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "engine/World.h"
