"""Independent writer and reader of input-map files ("imap"), written from
the stored-form description alone, as a test oracle.

An input map is a plain meta stream whose body holds the mapper's name (a
String, in a block), then its mappings as an array (in a block: a 32-bit
count, then per mapping the input code and the event as 32-bit signed
integers, the function name as a String in a block, and the controller
override as a 32-bit signed integer).

  imap_stream.py write   prints the fixture's bytes as hex
  imap_stream.py check   reads hex from stdin and prints the mapper as
                         "name" then "code event function override" lines
"""
import sys

import metastream as ms

MAPPING_CRC = ms.version_crc(True, [("mInputCode", ms.SCALAR_CRC), ("mEvent", ms.SCALAR_CRC),
                                    ("mScriptFunction", ms.STRING_CRC),
                                    ("mControllerIndexOverride", ms.SCALAR_CRC)])
ARRAY_CRC = ms.version_crc(True, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC),
                                  ("mSize", ms.SCALAR_CRC), ("mCapacity", ms.SCALAR_CRC)])
MAPPER_CRC = ms.version_crc(True, [("mName", ms.STRING_CRC), ("mMappedEvents", ARRAY_CRC)])

FIXTURE = ("oracle.imap", [(32, 0, "OnSpace", -1), (768, 1, "OnClick(x, y)", 2), (0x1100, 7, "", -1)])


def write(name, mappings):
    w = ms.Writer()
    w.add_version("class InputMapper", MAPPER_CRC)
    w.begin_block()
    w.string(name)
    w.end_block()
    w.add_version("class DCArray<struct InputMapper::EventMapping>", ARRAY_CRC)
    w.begin_block()
    w.scalar("I", len(mappings))
    for code, event, function, override in mappings:
        w.add_version("struct InputMapper::EventMapping", MAPPING_CRC)
        w.scalar("i", code)
        w.scalar("i", event)
        w.begin_block()
        w.string(function)
        w.end_block()
        w.scalar("i", override)
    w.end_block()
    return w.stream()


def read(data):
    r = ms.Reader(data)
    r.begin_block()
    name = r.string().decode("latin-1")
    r.end_block()
    mappings = []
    r.begin_block()
    for _ in range(r.u32()):
        code = r.scalar("i")
        event = r.scalar("i")
        r.begin_block()
        function = r.string().decode("latin-1")
        r.end_block()
        mappings.append((code, event, function, r.scalar("i")))
    r.end_block()
    if not r.at_end():
        raise ms.FormatError("%d bytes after the mapper" % (len(r.data) - r.pos))
    return name, mappings


def main(argv):
    if argv[1:] == ["write"]:
        print(write(*FIXTURE).hex())
        return 0
    if argv[1:] == ["check"]:
        name, mappings = read(bytes.fromhex(sys.stdin.read().strip()))
        print(name)
        for m in mappings:
            print("%d %d %s %d" % m)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
