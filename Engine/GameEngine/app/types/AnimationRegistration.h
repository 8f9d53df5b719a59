#pragma once
// The animated-value and animation-playback parts of the engine's type
// registration (app/types/EngineTypeRegistration.h runs them in its order).
// They name resource types of every subsystem, so they sit with the
// registration at the top rather than in the animation target.

// Operation 7 (CreateAnimMixer) on the twelve mixable value types: a new
// AnimationMixer<T> (whose description is built here too).
void RegisterAnimationMixerOperations();
// Operation 48 (CreateComputedValue) on the eleven value types that
// computed values hold.
void RegisterComputedValueOperations();
// The 27 resource types whose handles animations can key: each type's
// description, its Handle<T>'s (whose builder installs operation 48, the
// computed handle value), and operation 7 on the handle with the
// description of its AnimationMixer<Handle<T>>.
void RegisterHandleMixers();
// KeyframedValue<T>, CompressedKeys<T> and SingleValue<T> of the 21 keyed
// value types, in that order per type (an animation file finds its value
// classes among the registered descriptions only).
void RegisterAnimatedValueDescriptions();
// Operation 3 of the procedural look-at and eyes: each binds to the chore
// agent instance's agent, then hands its values to the instance.
void RegisterProceduralChoreOperations();
