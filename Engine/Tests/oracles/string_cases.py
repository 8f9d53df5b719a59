#!/usr/bin/python3
"""Random calls of string.find, match, gsub, gmatch and format, one per line:
the function, then tab-separated arguments "s:<hex>" (string), "n:<number>"
or "b:true". Usage: string_cases.py SEED COUNT. The numbers are exact in
single precision, and the unsigned conversions get no negative numbers (the
engine's are 32 bits wide), so every case has one right answer."""
import random
import sys

random.seed(int(sys.argv[1]))
count = int(sys.argv[2])
subjects = ["", "a", "aaa", "hello world", "  key = value  ", "a.b.c", "(foo(bar))baz",
            "THE (quick) fox", "x\0y\0z", "abc123def", "a,b,,c", "%d%%", "[x]]", "^$^$",
            "aXbXc", "\t\n x", "caaab", "ab" * 10]
pieces = ["a", "b", ".", "%a", "%d", "%s", "%w", "%p", "%u", "%l", "%x", "%c", "%z", "%A",
          "%S", "%D", "[abc]", "[^abc]", "[a-c]", "[%d_]", "[%a-]", "[]]", "[^]]", "%.", "%%",
          "(", ")", "()", "%b()", "%b[]", "%f[%a]", "%f[%A]", "^", "$", "%1", "*", "+", "-",
          "?", "x", " ", "=", ",", "[", "%"]
replacements = ["<%0>", "%1", "-", "%%", "%2", "x%1y", ""]


def text(x):
    return "s:" + x.encode("latin1").hex()


def number(x):
    return "n:" + str(x)


def pattern():
    return "".join(random.choice(pieces) for _ in range(random.randint(0, 5)))


formats = ["%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%x", "%X", "%#x", "%o", "%#o", "%u",
           "%c", "%s", "%10s|", "%-10s|", "%.2s", "%q", "%5.1f", "%e", "%.3e", "%g", "%G",
           "%10.4g", "%%", "%i", "%5.2s", "%#5x", "%-+5d|", "%.0f", "%.10g"]
signed = [0, 1, -1, 42, 255, 65, 1000, -1000, 0.5, 3.25, 97, 2 ** 20]
unsigned = [0, 1, 42, 255, 65, 1000, 97, 2 ** 20]
strings = ["", "abc", "a\"b\\c\nd\re\0f", "hello world", "x" * 120]

lines = []
for _ in range(count):
    kind = random.randint(0, 7)
    s, p = random.choice(subjects), pattern()
    if kind == 0:
        lines.append(["find", text(s), text(p)])
    elif kind == 1:
        lines.append(["find", text(s), text(p), number(random.randint(-5, 12))])
    elif kind == 2:
        lines.append(["find", text(s), text(p), number(random.randint(-3, 5)), "b:true"])
    elif kind == 3:
        lines.append(["match", text(s), text(p), number(random.randint(-5, 12))])
    elif kind == 4:
        lines.append(["gsub", text(s), text(p), text(random.choice(replacements))])
    elif kind == 5:
        lines.append(["gsub", text(s), text(p), text("[%0]"), number(random.randint(0, 3))])
    elif kind == 6:
        lines.append(["gmatch", text(s), text(p)])
    else:
        f = "".join(random.choice(formats + ["ab", " ", "-"]) for _ in range(random.randint(1, 3)))
        args = []
        for directive in f.replace("%%", "").split("%")[1:]:
            conversion = next((c for c in directive if c.isalpha()), "d")
            if conversion in "sq":
                args.append(text(random.choice(strings)))
            elif conversion in "ouxX":
                args.append(number(random.choice(unsigned)))
            else:
                args.append(number(random.choice(signed)))
        lines.append(["format", text(f)] + args)
for line in lines:
    print("\t".join(line))
