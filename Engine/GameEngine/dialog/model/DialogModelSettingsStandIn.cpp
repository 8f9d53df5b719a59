/*
 * Hands out one process-wide settings object, built with its defaults on first use.
 */
#include "dialog/model/DialogModelSettings.h"

DialogModelSettings& GetDialogModelSettings() {
  static DialogModelSettings settings;
  return settings;
}
