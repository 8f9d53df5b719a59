#pragma once
// Input mapping. So far the pending type the registration names and a
// stand-in (InputMapperStandIn.cpp): it records its calls and the raw events
// queued while input is enabled.
#include "meta/PendingType.h"

class Agent;

class InputMapper {
public:
  ENGINE_PENDING_META_TYPE("class InputMapper");
  static void DeactivateAll();
  // The frame loop's input step: polls the devices, dispatches the queued
  // events to the active mappers.
  static void ProcessEvents();
  // Queues a raw event {input code, state (0 pressed or begun, 1 released or
  // ended), x, y, agent, controller index}; nothing while input is disabled.
  static void QueueRawEvent(int code, int state, float x, float y, Agent* agent, int controller);
  // Input starts disabled; the game window's play mode enables it.
  static void SetInputEnabled(bool enabled);
  static bool IsInputEnabled();
};
