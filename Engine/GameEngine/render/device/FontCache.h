#pragma once
// The device's cache of fonts. Only the release at creation, reset and
// shutdown has a caller; the headless device caches no font.
struct FontCache {
  static void ReleaseAll();
};
