// Builds the precompiled header the test programs share; no code of its own.
