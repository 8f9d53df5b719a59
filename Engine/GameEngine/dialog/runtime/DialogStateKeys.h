#pragma once

// The text that names an object's died-off state in the dialog state: the
// runtime joins it to the object's id to make the key.
inline constexpr char kDiedOffStateKeyText[] = "vis died off";
