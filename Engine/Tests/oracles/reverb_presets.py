#!/usr/bin/env python3
"""The 27 reverb property blocks of the engine's preset table, derived from
the environmental-reverb presets of Debian's libopenal-dev (efx-presets.h):
gains become millibels (round(2000 * log10 g)), diffusion and density are
scaled by 100 and the decay-HF limit becomes flag 0x20. Row 0 ("Off") is
the engine's own. Prints one line per preset: 31 fields separated by
spaces, in the block's order.
"""
import math
import re
import sys

HEADER = "/usr/include/AL/efx-presets.h"
ORDER = ["GENERIC", "PADDEDCELL", "ROOM", "BATHROOM", "LIVINGROOM", "STONEROOM", "AUDITORIUM", "CONCERTHALL",
         "CAVE", "ARENA", "HANGAR", "CARPETEDHALLWAY", "HALLWAY", "STONECORRIDOR", "ALLEY", "FOREST", "CITY",
         "MOUNTAINS", "QUARRY", "PLAIN", "PARKINGLOT", "SEWERPIPE", "UNDERWATER", "DRUGGED", "DIZZY", "PSYCHOTIC"]

OFF = [0, -1, 7.5, 1.0, -10000, -10000, 0, 1.0, 1.0, 1.0, -2602, 0.007, 0, 0, 0, 200, 0.011, 0, 0, 0,
       0.25, 0, 0.25, 0, -5.0, 5000, 250, 0, 0, 0, 0x33F]


def mb(g):
    return int(round(2000 * math.log10(g))) if g > 0 else -10000


def presets():
    text = open(HEADER).read()
    rows = []
    for index, name in enumerate(ORDER):
        body = re.search(r"#define EFX_REVERB_PRESET_%s \\\s*\{(.*)\}" % name, text).group(1)
        v = [float.fromhex(x) if x.startswith("0x") else float(x.rstrip("f"))
             for x in re.findall(r"0x[0-9a-fA-F]+|-?\d+\.\d+f", body)]
        (density, diffusion, gain, gainhf, gainlf, decay, decayhf, decaylf, refl, refldelay, rp0, rp1, rp2,
         late, latedelay, lp0, lp1, lp2, echotime, echodepth, modtime, moddepth, airhf, hfref, lfref, rolloff,
         hflimit) = v
        rows.append([0, index, 7.5, 1.0, mb(gain), mb(gainhf), mb(gainlf), decay, decayhf, decaylf, mb(refl),
                     refldelay, rp0, rp1, rp2, mb(late), latedelay, lp0, lp1, lp2, echotime, echodepth, modtime,
                     moddepth, float(mb(airhf)), hfref, lfref, rolloff, diffusion * 100, density * 100,
                     0x1F | (0x20 if int(hflimit) else 0)])
    return [OFF] + rows


if __name__ == "__main__":
    for row in presets():
        sys.stdout.write(" ".join(repr(x) for x in row) + "\n")
