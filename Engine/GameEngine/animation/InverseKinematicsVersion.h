#pragma once

// The version text that the inverse-kinematics skeleton code reads.
inline constexpr char kInverseKinematicsVersionText[] = "0.994";
