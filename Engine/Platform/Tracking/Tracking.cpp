/*
 * Holds the library in use, one that is never there by default; setting null restores it.
 */
#include "Platform/Tracking/Tracking.h"

namespace plat {

namespace {
AbsentTrackingLibrary gAbsent;
TrackingLibrary* gLibrary = &gAbsent;
} // namespace

TrackingLibrary& GetTrackingLibrary() { return *gLibrary; }
void SetTrackingLibrary(TrackingLibrary* library) { gLibrary = library ? library : &gAbsent; }

} // namespace plat
