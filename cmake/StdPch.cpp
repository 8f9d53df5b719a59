// Builds the precompiled standard-library header the engine libraries share;
// no code of its own.
