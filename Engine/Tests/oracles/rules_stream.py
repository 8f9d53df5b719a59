#!/usr/bin/env python3
"""Independent writer and reader of rule-set files (".rules"), written from
the description of the rule-set layout alone, on top of metastream.py (the
stream) and propset_stream.py (the items' property sets).

A rule-set body, in stream order (a member goes in a block of its own
unless its type is written without one; values that are not members, such
as the elements of a container or a value written on its own, have no
block around them):
  mFlags          Flags: its one member, a 32-bit int (no block)
  mhLogicProps    a block holding the set's resource name as a String
  a block holding:
    the rule names    a Set<String>: 32-bit count, then each name as a
                      String, ascending
    one Rule per name, in that order, member by member:
      mName             a block holding a String
      mFlags            Flags
      mConditions, mActions, mElse   each a block holding a LogicGroup
      mAgentCategory    a block holding a String
A LogicGroup, member by member:
  mOperator       32-bit int
  mItems          a block: count, then per item its name (a String) and
                  the item (ascending names)
  mLogicGroups    a block: count, then each nested group
  mGroupOperator, mType   32-bit ints
  mName           a block holding a String
A LogicGroup::LogicItem, member by member:
  Baseclass_PropertySet   a block holding a property-set body
  mName                   a block holding a String
  mKeyNegateList, mKeyComparisonList, mKeyActionList   each a block: count,
                  then per entry the key (Symbol) and the value (bool as
                  "1"/"0", or a 32-bit int), ascending key hashes

The version table names the classes in the order the body first meets
them: Rules, Flags, Rule, LogicGroup, LogicGroup::LogicItem, PropertySet,
Symbol, with the CRCs that registry_oracle.py computes.

Reading a rule fixes a group that holds both items and nested groups by
dropping its nested groups (conditions and actions only, nested groups
first); the engine prints "Fixing conditions for rule named <name>" or
"Fixing actions ..." for it.

  rules_stream.py write-all     one block of lines per fixture:
      FIXTURE name hex          the file as given to the engine
      CANONICAL name hex        the file the engine writes back after
                                reading it
      RULE name rule-name state-name   each rule and the name of its state
                                set when the file is read as "name.rules"
      FIXING name text          each fix-up line reading prints
  rules_stream.py check-all     reads "name hex" lines (files the engine
      wrote) and prints "name ok" when each holds its fixture's rule set
      as reading leaves it, else the differences
  rules_stream.py dump FILE     prints the rule set a file holds
  rules_stream.py seeds DIR SELECTOR   the fixtures, whole, cut short and
      with the rule-name count inflated, behind the selector byte the
      engine-type fuzz target reads (the place of Rules in its type list)
"""
import copy
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import propset_stream as ps  # noqa: E402
import registry_oracle as ro  # noqa: E402
from crc64 import symbol  # noqa: E402


def _crc(name):
    return ro.version(name, {})


RULES_CRC = _crc("Rules")
RULE_CRC = _crc("Rule")
GROUP_CRC = _crc("LogicGroup")
ITEM_CRC = _crc("LogicGroup::LogicItem")
FLAGS_CRC = _crc("Flags")
GAME_LOGIC = "Game Logic"


def _key(k):
    return k if isinstance(k, int) else symbol(k)


class Item:
    """props: a propset_stream.PropSet (flags 0x20 as items start);
    negate, compare, action: {key text or hash: value}."""

    def __init__(self, name, keys=None, negate=None, compare=None, action=None, parents=()):
        self.name = name
        self.props = ps.PropSet(keys or {}, parents, flags=0x20)
        self.negate = dict(negate or {})
        self.compare = dict(compare or {})
        self.action = dict(action or {})


class Group:
    def __init__(self, items=(), groups=(), operator=1, group_operator=1, kind=1, name="0"):
        self.operator = operator
        self.items = {item.name: item for item in items}
        self.groups = list(groups)
        self.group_operator = group_operator
        self.kind = kind
        self.name = name


class Rule:
    def __init__(self, name, flags=0x3, conditions=None, actions=None, otherwise=None, category=""):
        self.name = name
        self.flags = flags
        self.conditions = conditions or Group()
        self.actions = actions or Group(kind=2)
        self.otherwise = otherwise or Group(kind=2)
        self.category = category


class RuleSet:
    def __init__(self, rules=(), flags=1, logic_props=""):
        self.flags = flags
        self.logic_props = logic_props
        self.rules = {rule.name: rule for rule in rules}


# ------------------------------------------------------------- writing

def _blocked_string(w, text):
    w.begin_block()
    w.string(text)
    w.end_block()


def _write_key_map(w, entries, write_value):
    w.begin_block()
    w.scalar("I", len(entries))
    for key in sorted(entries, key=_key):
        w.symbol(_key(key))
        write_value(entries[key])
    w.end_block()


def _write_item(w, item):
    w.add_version("class LogicGroup::LogicItem", ITEM_CRC)
    w.begin_block()
    ps.write_body(w, item.props)
    w.end_block()
    _blocked_string(w, item.name)
    _write_key_map(w, item.negate, w.bool)
    _write_key_map(w, item.compare, lambda v: w.scalar("i", v))
    _write_key_map(w, item.action, lambda v: w.scalar("i", v))


def _write_group(w, g):
    w.add_version("class LogicGroup", GROUP_CRC)
    w.scalar("i", g.operator)
    w.begin_block()
    w.scalar("I", len(g.items))
    for name in sorted(g.items, key=lambda n: n.encode("latin-1")):
        w.string(name)
        _write_item(w, g.items[name])
    w.end_block()
    w.begin_block()
    w.scalar("I", len(g.groups))
    for nested in g.groups:
        _write_group(w, nested)
    w.end_block()
    w.scalar("i", g.group_operator)
    w.scalar("i", g.kind)
    _blocked_string(w, g.name)


def _write_rule(w, rule):
    w.add_version("class Rule", RULE_CRC)
    _blocked_string(w, rule.name)
    w.add_version("class Flags", FLAGS_CRC)
    w.scalar("I", rule.flags)
    for group in (rule.conditions, rule.actions, rule.otherwise):
        w.begin_block()
        _write_group(w, group)
        w.end_block()
    _blocked_string(w, rule.category)


def _write(rules):
    """The file and the offset of its rule-name count."""
    w = ms.Writer()
    w.add_version("class Rules", RULES_CRC)
    w.add_version("class Flags", FLAGS_CRC)
    w.scalar("I", rules.flags)
    _blocked_string(w, rules.logic_props)
    w.begin_block()
    count_at = len(w.body)
    names = sorted(rules.rules, key=lambda n: n.encode("latin-1"))
    w.scalar("I", len(names))
    for name in names:
        w.string(name)
    for name in names:
        _write_rule(w, rules.rules[name])
    w.end_block()
    data = w.stream()
    return data, len(data) - len(w.body) + count_at


def write_file(rules):
    return _write(rules)[0]


# ------------------------------------------------------------- reading

def _read_blocked_string(r):
    r.begin_block()
    text = r.string().decode("latin-1")
    r.end_block()
    return text


def _read_key_map(r, read_value):
    r.begin_block()
    out = {}
    for _ in range(r.u32()):
        key = r.symbol()
        out[key] = read_value()
    r.end_block()
    return out


def _read_item(r):
    r.begin_block()
    parsed = ps.Parsed()
    ps.read_body(r, parsed)
    r.end_block()
    item = Item(_read_blocked_string(r))
    item.props = ps.PropSet({}, parsed.parents, parsed.flags, parsed.version)
    item.props.keys = dict(parsed.keys)
    item.negate = _read_key_map(r, r.bool)
    item.compare = _read_key_map(r, lambda: r.scalar("i"))
    item.action = _read_key_map(r, lambda: r.scalar("i"))
    return item


def _read_group(r):
    g = Group(operator=r.scalar("i"))
    r.begin_block()
    for _ in range(r.u32()):
        name = r.string().decode("latin-1")
        g.items[name] = _read_item(r)
    r.end_block()
    r.begin_block()
    g.groups = [_read_group(r) for _ in range(r.u32())]
    r.end_block()
    g.group_operator = r.scalar("i")
    g.kind = r.scalar("i")
    g.name = _read_blocked_string(r)
    return g


def _read_rule(r):
    rule = Rule(_read_blocked_string(r), r.scalar("I"))
    groups = []
    for _ in range(3):
        r.begin_block()
        groups.append(_read_group(r))
        r.end_block()
    rule.conditions, rule.actions, rule.otherwise = groups
    rule.category = _read_blocked_string(r)
    return rule


def read_file(data):
    r = ms.Reader(data)
    rules = RuleSet(flags=r.scalar("I"), logic_props=_read_blocked_string(r))
    r.begin_block()
    names = [r.string().decode("latin-1") for _ in range(r.u32())]
    for name in names:
        rule = _read_rule(r)
        rules.rules[name] = rule
    r.end_block()
    if not r.at_end():
        raise ms.FormatError("%d bytes after the rule set" % (len(r.data) - r.pos))
    return rules


# ------------------------------------------------------ what reading does

def _drop_mixed(g):
    """Nested groups first; True when something went."""
    dropped = False
    for nested in g.groups:
        dropped = _drop_mixed(nested) or dropped
    if g.items and g.groups:
        g.groups = []
        dropped = True
    return dropped


def read_back(rules):
    """The rule set as the engine keeps it after reading (bit 0 of the
    flags set; mixed groups of conditions and actions fixed), and the
    fix-up lines reading prints, in rule order."""
    kept = copy.deepcopy(rules)
    kept.flags |= 1
    fixing = []
    for name in sorted(kept.rules, key=lambda n: n.encode("latin-1")):
        rule = kept.rules[name]
        if _drop_mixed(rule.conditions):
            fixing.append("Fixing conditions for rule named " + rule.name)
        if _drop_mixed(rule.actions):
            fixing.append("Fixing actions for rule named " + rule.name)
    return kept, fixing


def state_name(file_name, rule_name):
    """The state set of a rule read from a file of that name."""
    base = file_name.replace("\\", "/").rsplit("/", 1)[-1]
    if "." in base:
        base = base[:base.rindex(".")]
    return base + ":  " + "".join(c for c in rule_name if c not in "./\\")


def describe(rules):
    """Every stored field; keys by hash, floats as their bits."""
    def item(i):
        keys = sorted((_key(k), t, ps.BY_NAME[t].text(v)) for k, (t, v) in i.props.keys.items())
        return {"name": i.name, "version": max(1, i.props.version), "flags": i.props.flags,
                "parents": list(i.props.parents), "keys": keys,
                "negate": sorted((_key(k), bool(v)) for k, v in i.negate.items()),
                "compare": sorted((_key(k), v) for k, v in i.compare.items()),
                "action": sorted((_key(k), v) for k, v in i.action.items())}

    def group(g):
        return {"operator": g.operator, "items": sorted((n, item(i)) for n, i in g.items.items()),
                "groups": [group(n) for n in g.groups], "group_operator": g.group_operator, "type": g.kind,
                "name": g.name}

    return {"flags": rules.flags, "logic_props": rules.logic_props,
            "rules": sorted((n, {"name": r.name, "flags": r.flags, "conditions": group(r.conditions),
                                 "actions": group(r.actions), "else": group(r.otherwise),
                                 "category": r.category}) for n, r in rules.rules.items())}


# ------------------------------------------------------------- fixtures

def fixtures():
    """(name, RuleSet) pairs."""
    door = Rule(
        "Open the door", 0x23,
        conditions=Group([Item(GAME_LOGIC, {"Door Keys": ("int", 1), "Alarm": ("bool", True)},
                               negate={"Alarm": True}, compare={"Door Keys": 4}),
                          Item("Door", {"State": ("String", "closed"), "Height": ("float", 2.5)},
                               compare={"Height": 1})], operator=2),
        actions=Group([Item(GAME_LOGIC, {"Door Keys": ("int", 1)}, action={"Door Keys": 2}),
                       Item("Door", {"State": ("String", "open")})], kind=2, name="open it"),
        otherwise=Group([Item(GAME_LOGIC, {"Tried": ("bool", True), "Spot": ("Vector3", (1.0, -2.0, 0.5))})],
                        kind=2),
        category="doors")
    nested = Rule(
        "Nested",
        conditions=Group(groups=[Group([Item(GAME_LOGIC, {"a": ("int", 1)})], operator=0, name="first"),
                                 Group([Item(GAME_LOGIC, {"b": ("Symbol", "lit")}, negate={"b": False})])],
                         group_operator=2),
        actions=Group(groups=[Group([Item("Lamp", {"On": ("bool", True)})], kind=2)], kind=2))
    # Items beside nested groups; a name that must not become a path.
    mixed = Rule(
        "..\\up/one.two",
        conditions=Group([Item(GAME_LOGIC, {"x": ("int", 2)})],
                         groups=[Group([Item(GAME_LOGIC, {"y": ("int", 3)})])]),
        actions=Group(groups=[Group([Item(GAME_LOGIC, {"z": ("int", 4)})], groups=[Group(kind=2)], kind=2)],
                      kind=2),
        otherwise=Group([Item(GAME_LOGIC, {"w": ("int", 5)})], groups=[Group(kind=2)], kind=2))
    return [("doors", RuleSet([door, nested], flags=0, logic_props="door_logic.prop")),
            ("mixed", RuleSet([mixed])),
            ("empty", RuleSet())]


def write_all():
    for name, rules in fixtures():
        kept, fixing = read_back(rules)
        print("FIXTURE %s %s" % (name, write_file(rules).hex()))
        print("CANONICAL %s %s" % (name, write_file(kept).hex()))
        for rule_name in sorted(kept.rules, key=lambda n: n.encode("latin-1")):
            print("RULE %s %s" % (name, "\t".join([rule_name, state_name(name + ".rules", rule_name)])))
        for line in fixing:
            print("FIXING %s %s" % (name, line))


def check_all(lines):
    wanted = dict(fixtures())
    for line in lines:
        parts = line.split()
        if len(parts) != 2:
            continue
        name, data = parts
        try:
            got = describe(read_file(bytes.fromhex(data)))
        except ms.FormatError as e:
            print("%s unreadable: %s" % (name, e))
            continue
        expected = describe(read_back(wanted[name])[0])
        if got == expected:
            print("%s ok" % name)
            continue
        for field in expected:
            if got[field] != expected[field]:
                print("%s differs in %s: %r != %r" % (name, field, got[field], expected[field]))


def dump(path):
    with open(path, "rb") as f:
        rules = read_file(f.read())
    d = describe(rules)
    print("flags %#x logic %r" % (d["flags"], d["logic_props"]))

    def show(g, indent):
        print("%sgroup %r operator %d group-operator %d type %d" %
              (indent, g["name"], g["operator"], g["group_operator"], g["type"]))
        for name, i in g["items"]:
            print("%s  item %r flags %#x parents %r" % (indent, name, i["flags"], i["parents"]))
            for k in i["keys"]:
                print("%s    key %016x %s %s" % ((indent,) + k))
            for what in ("negate", "compare", "action"):
                for k, v in i[what]:
                    print("%s    %s %016x %d" % (indent, what, k, v))
        for nested in g["groups"]:
            show(nested, indent + "  ")

    for name, r in d["rules"]:
        print("rule %r flags %#x category %r" % (name, r["flags"], r["category"]))
        for section in ("conditions", "actions", "else"):
            print("  " + section)
            show(r[section], "    ")


def seeds(folder, selector):
    for name, rules in fixtures():
        ms.write_fuzz_seeds(folder, "rules", selector, name, *_write(rules), "names")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "seeds":
        seeds(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1:] == ["write-all"]:
        write_all()
    elif sys.argv[1:] == ["check-all"]:
        check_all(sys.stdin.read().splitlines())
    else:
        sys.exit(__doc__)
