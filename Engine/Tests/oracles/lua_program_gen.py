#!/usr/bin/env python3
"""Writes random Lua 5.1 programs for the compiler's code-shape test.

Usage: lua_program_gen.py OUTDIR FIRST_SEED COUNT
Writes OUTDIR/p<seed>.lua for COUNT seeds. The programs are syntactically
rich (nested functions, upvalues, varargs, every statement and operator,
table constructors, method calls, multiple assignment) and meant to be
compiled, not run. Numerals stay small, so folded constants are exact in
single precision too. Some programs come out syntactically wrong (a unary
minus before a negative operand starts a comment); they test the error
messages instead.
"""
import os
import random
import sys

BINARY = ["+", "-", "*", "%", "..", "==", "~=", "<", "<=", ">", ">=", "and", "or"]


class Program:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.depth = 0
        self.scopes = [["p0", "tbl"]]
        self.funcdepth = 0
        self.vararg = [True]
        self.loop = [False]

    def emit(self, text):
        self.lines.append("  " * self.depth + text)

    def name(self):
        return self.rng.choice([v for sc in self.scopes for v in sc] + ["g1", "g2", "tbl"])

    def newname(self):
        return "v%d" % self.rng.randint(0, 30)

    def atom(self):
        r = self.rng.random()
        if r < 0.45:
            return self.name()
        if r < 0.6:
            return str(self.rng.randint(0, 40)) + self.rng.choice(["", "", ".5", ".25"])
        if r < 0.65:
            return self.rng.choice(["nil", "true", "false"])
        if r < 0.72:
            return '"%s"' % self.rng.choice(["a", "bc", "x y", "tbl", "esc\\n\\065"])
        if r < 0.78 and self.vararg[-1]:
            return "..."
        if r < 0.85:
            return "%s.%s" % (self.name(), self.rng.choice(["f", "g", "h"]))
        if r < 0.9:
            return "%s[%s]" % (self.name(), self.expr(1))
        return "#%s" % self.name()

    def expr(self, d):
        if d <= 0 or self.rng.random() < 0.3:
            return self.atom()
        r = self.rng.random()
        if r < 0.5:
            return "%s %s %s" % (self.expr(d - 1), self.rng.choice(BINARY), self.expr(d - 1))
        if r < 0.6:
            return "(%s)" % self.expr(d - 1)
        if r < 0.68:
            return self.rng.choice(["not ", "-", "#"]) + self.expr(d - 1)
        if r < 0.78:
            return self.call(d - 1)
        if r < 0.88:
            return self.table(d - 1)
        if r < 0.93:
            return self.function()
        return "%s / %s" % (self.name(), self.expr(d - 1))

    def call(self, d):
        args = ", ".join(self.expr(d) for _ in range(self.rng.randint(0, 3)))
        r = self.rng.random()
        if r < 0.6:
            return "%s(%s)" % (self.name(), args)
        if r < 0.8:
            return "%s:%s(%s)" % (self.name(), self.rng.choice(["m", "n"]), args)
        if r < 0.9:
            return '%s "lit"' % self.name()
        return "%s.f{%s}" % (self.name(), args)

    def table(self, d):
        items = []
        for _ in range(self.rng.randint(0, 6)):
            r = self.rng.random()
            if r < 0.5:
                items.append(self.expr(d))
            elif r < 0.75:
                items.append("%s = %s" % (self.rng.choice(["x", "y", "k"]), self.expr(d)))
            else:
                items.append("[%s] = %s" % (self.expr(d), self.expr(d)))
        return "{" + self.rng.choice([", ", "; "]).join(items) + "}"

    def function(self):
        if self.funcdepth > 3:
            return "nil"
        params = ["a%d" % i for i in range(self.rng.randint(0, 3))]
        vararg = self.rng.random() < 0.4
        saved, saved_depth = self.lines, self.depth
        self.lines, self.depth = [], 1
        self.funcdepth += 1
        self.scopes.append(list(params))
        self.vararg.append(vararg)
        self.loop.append(False)
        self.block(self.rng.randint(1, 4))
        self.scopes.pop()
        self.vararg.pop()
        self.loop.pop()
        self.funcdepth -= 1
        body = self.lines
        self.lines, self.depth = saved, saved_depth
        return "function(%s)\n%s\nend" % (", ".join(params + (["..."] if vararg else [])), "\n".join(body))

    def target(self):
        r = self.rng.random()
        if r < 0.5:
            return self.name()
        if r < 0.75:
            return "%s.%s" % (self.name(), self.rng.choice(["f", "g"]))
        return "%s[%s]" % (self.name(), self.expr(1))

    def block(self, n):
        self.scopes.append([])
        for _ in range(n):
            if self.statement():
                break
        self.scopes.pop()

    def nested(self, header, loop=False, names=()):
        self.emit(header)
        self.depth += 1
        self.loop.append(loop or self.loop[-1])
        self.scopes.append(list(names))
        self.block(self.rng.randint(1, 3))
        self.scopes.pop()
        self.loop.pop()
        self.depth -= 1

    def named_function(self, name, local=False):
        keyword = "local function" if local else "function"
        text = self.function().replace("function(", "%s %s(" % (keyword, name), 1)
        self.emit(text.replace("\n", "\n" + "  " * self.depth))

    def statement(self):
        """Emits one statement; True when it must end its block."""
        rng = self.rng
        r = rng.random()
        nest = self.depth < 4
        if r < 0.15:
            names = [self.newname() for _ in range(rng.randint(1, 3))]
            if rng.random() < 0.7:
                values = ", ".join(self.expr(2) for _ in range(rng.randint(1, 3)))
                self.emit("local %s = %s" % (", ".join(names), values))
            else:
                self.emit("local %s" % ", ".join(names))
            self.scopes[-1].extend(names)
        elif r < 0.3:
            targets = ", ".join(self.target() for _ in range(rng.randint(1, 3)))
            self.emit("%s = %s" % (targets, ", ".join(self.expr(2) for _ in range(rng.randint(1, 3)))))
        elif r < 0.4:
            self.emit(self.call(2))
        elif r < 0.47 and nest:
            self.nested("if %s then" % self.expr(2))
            for word in ("elseif %s then" % self.expr(2), "else"):
                if rng.random() < 0.5:
                    self.emit(word)
                    self.depth += 1
                    self.block(2)
                    self.depth -= 1
            self.emit("end")
        elif r < 0.52 and nest:
            self.nested("while %s do" % self.expr(2), loop=True)
            self.emit("end")
        elif r < 0.57 and nest:
            v = self.newname()
            step = rng.choice(["", ", 2", ", -1", ", " + self.name()])
            self.nested("for %s = %s, %s%s do" % (v, self.expr(1), self.expr(1), step), loop=True, names=[v])
            self.emit("end")
        elif r < 0.62 and nest:
            names = [self.newname() for _ in range(rng.randint(1, 3))]
            exprs = ", ".join(self.expr(1) for _ in range(rng.randint(1, 3)))
            self.nested("for %s in %s do" % (", ".join(names), exprs), loop=True, names=names)
            self.emit("end")
        elif r < 0.66 and nest:
            self.emit("repeat")
            self.depth += 1
            self.loop.append(True)
            self.scopes.append([])
            for _ in range(rng.randint(1, 3)):
                if self.statement():
                    break
            self.depth -= 1
            self.emit("until %s" % self.expr(2))
            self.scopes.pop()
            self.loop.pop()
        elif r < 0.7 and nest:
            self.nested("do")
            self.emit("end")
        elif r < 0.76 and self.funcdepth < 3:
            name = self.newname()
            self.scopes[-1].append(name)
            self.named_function(name, local=True)
        elif r < 0.8 and self.funcdepth < 3:
            self.named_function(rng.choice(["g1", "tbl.a", "tbl.a.b", "tbl:m", self.name()]))
        elif r < 0.85 and self.loop[-1]:
            self.emit("break")
            return True
        elif r < 0.9:
            self.emit("return %s" % ", ".join(self.expr(2) for _ in range(rng.randint(0, 3))))
            return True
        else:
            self.emit("local %s = %s" % (self.newname(), self.expr(2)))
        return False


def program(seed):
    rng = random.Random(seed)
    p = Program(rng)
    p.emit("local p0, tbl = ...")
    p.block(rng.randint(5, 25))
    return "\n".join(p.lines) + "\n"


if __name__ == "__main__":
    out, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    for seed in range(first, first + count):
        with open(os.path.join(out, "p%d.lua" % seed), "w") as f:
            f.write(program(seed))
