#!/usr/bin/env python3
"""Light selection, written from its description alone, in double
precision. For each case: the lights that pass (turned on; colour
correction above 0, or intensity and dimmer above 0 and a colour other
than opaque black) are sorted into directional lights (type 0, weight =
brightness 0.3 r + 0.59 g + 0.11 b times intensity times dimmer), point
lights (type 1, when max distance >= distance - radius; weight = specular
(0.5 s + 0.5) x wrapped brightness (0 when wrap < 0, else wrap + B) x the
average fall-off at distance -/+ radius/2 (range max - min, at least
0.001; fall-off (max(0, 1 - max(0, x - min)/range))^2) x the view factor
(0.25 + 0.75 max(0, cos) of light direction and viewer direction, each
normalised when at least 1e-20 long), ten times for the preferred light),
simple lights (type 7, reach as type 1, weight B) and the nearest local
ambient light (type 2, the first of equal distances). Key lights rank
first, then larger weights. Legacy limits keep 3 point, 1 directional and
no simple records. The four slots take the first point records with fade
1; the fourth fades to (w - w5) / (p - w5) when a fifth record of the same
key flag exists (p the third's weight, or w + 0.1 when the third's key
flag differs) and p - w5 > 0. The rest and the simple lights are extras.

Reads from standard input, per case:
  case cx cy cz radius ex ey ez legacy
  light id type on key cc intensity dimmer r g b a max min wrap spec px py pz
  end
Each case is selected twice: without a preferred light, then with the
first run's slot-0 light preferred. Prints per run one line
  slots id:fade ... | extras ids | dirs ids | ambient id
(ids sorted for the sets, -1 for none), or "skip" when two weights that
decide an order lie within 1e-4 of each other (relative)."""
import math
import sys


def select(case, lights, preferred):
    cx, cy, cz, radius, ex, ey, ez, legacy = case
    c = (cx, cy, cz)
    v = (ex - cx, ey - cy, ez - cz)
    vl = math.sqrt(sum(x * x for x in v))
    if vl >= 1e-20:
        v = tuple(x / vl for x in v)
    points, dirs, simples = [], [], []
    ambient, best = None, None
    for l in lights:
        if not l['on']:
            continue
        black = l['color'] == (0.0, 0.0, 0.0, 1.0)
        if not (l['cc'] > 0 or (l['intensity'] > 0 and l['dimmer'] > 0 and not black)):
            continue
        r, g, b, _ = l['color']
        bright = (0.59 * g + 0.3 * r + 0.11 * b) * l['intensity'] * l['dimmer']
        t = l['type']
        p = l['pos']
        if t == 0:
            dirs.append((l['id'], bright, l['key']))
        elif t in (1, 7):
            d = math.sqrt(sum((c[i] - p[i]) ** 2 for i in range(3)))
            if l['max'] < d - radius:
                continue
            if t == 7:
                simples.append((l['id'], bright, l['key']))
                continue
            rng = max(l['max'] - l['min'], 0.001)

            def fall(x):
                a = max(0.0, 1.0 - max(0.0, x - l['min']) / rng)
                return a * a
            A = (fall(d - radius / 2) + fall(d + radius / 2)) / 2
            B = 0.0 if l['wrap'] < 0 else l['wrap'] + bright
            S = 0.5 * l['spec'] + 0.5
            ld = tuple(p[i] - c[i] for i in range(3))
            ll = math.sqrt(sum(x * x for x in ld))
            if ll >= 1e-20:
                ld = tuple(x / ll for x in ld)
            cos = sum(ld[i] * v[i] for i in range(3))
            F = 0.25 + 0.75 * (cos if cos > 0 else 0.0)
            W = S * B * A * F
            if l['id'] == preferred:
                W *= 10
            points.append((l['id'], W, l['key']))
        elif t == 2:
            s = sum((c[i] - p[i]) ** 2 for i in range(3))
            if ambient is None or s < best:
                ambient, best = l['id'], s
    for records in (points, dirs, simples):
        records.sort(key=lambda rec: (not rec[2], -rec[1]))
        for a, b in zip(records, records[1:]):
            if a[2] == b[2] and abs(a[1] - b[1]) <= 1e-4 * max(abs(a[1]), abs(b[1]), 1e-30):
                return None
    if legacy:
        points, dirs, simples = points[:3], dirs[:1], []
    slots = []
    rest = list(points)
    for i in range(4):
        if not rest:
            break
        lid, w, k = rest.pop(0)
        fade = 1.0
        if i == 3 and rest and rest[0][2] == k:
            w5 = rest[0][1]
            third = points[2]
            above = third[1] if third[2] == k else w + 0.1
            if above - w5 > 0:
                fade = (w - w5) / (above - w5)
        slots.append((lid, fade))
    extras = sorted(set([r[0] for r in rest] + [r[0] for r in simples]))
    return slots, extras, sorted(set(r[0] for r in dirs)), ambient


def show(result):
    if result is None:
        return 'skip'
    slots, extras, dirs, ambient = result
    text = ' '.join('%d:%.9g' % s for s in slots)
    return 'slots %s | extras %s | dirs %s | ambient %d' % (
        text, ' '.join(map(str, extras)), ' '.join(map(str, dirs)), -1 if ambient is None else ambient)


def main():
    case, lights = None, []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == 'case':
            case = tuple(float(x) for x in f[1:8]) + (f[8] == '1',)
            lights = []
        elif f[0] == 'light':
            n = [float(x) for x in f[2:]]
            lights.append({'id': int(f[1]), 'type': int(n[0]), 'on': n[1] != 0, 'key': n[2] != 0,
                           'cc': n[3], 'intensity': n[4], 'dimmer': n[5], 'color': tuple(n[6:10]),
                           'max': n[10], 'min': n[11], 'wrap': n[12], 'spec': n[13], 'pos': tuple(n[14:17])})
        elif f[0] == 'end':
            first = select(case, lights, None)
            print(show(first))
            preferred = first[0][0][0] if first and first[0] else None
            print(show(select(case, lights, preferred)) if first else 'skip')


main()
