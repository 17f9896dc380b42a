# What dis shows of instructions the run loop has adapted (adaptive=True):
# the adapted name beside its base form, the cache fields after an
# instruction, and the argument texts of CALL_INTRINSIC_1/2, LOAD_SPECIAL
# and CONVERT_VALUE.
import dis
import io

def add(x, y):
    return x + y

def lt(a, b):
    return a < b

def rows(fn, **options):
    out = io.StringIO()
    dis.dis(fn, file=out, **options)
    return [line.split() for line in out.getvalue().splitlines()
            if "BINARY_OP" in line or "CACHE" in line]

def find(fn, base, adaptive=False):
    return [i for i in dis.get_instructions(fn, adaptive=adaptive) if i.baseopname == base][0]

print(rows(add, show_caches=True))
add(1, 2)
add(3, 4)
print(rows(add, adaptive=True))
print(rows(add))
i = find(add, "BINARY_OP", adaptive=True)
print(i.opname, i.opcode, i.baseopname, i.baseopcode, i.argrepr, i.end_offset - i.offset)
print([(name, units, len(data)) for name, units, data in i.cache_info])
i = find(add, "BINARY_OP")
print(i.opname, i.opcode, i.cache_info)
print(find(lt, "COMPARE_OP").cache_info, find(lt, "RETURN_VALUE").cache_info)

def uses(x, m):
    with m:
        pass
    try:
        return +x
    except* ValueError:
        pass
    return f"{x!s}{x!r}{x!a}{x}"

print(sorted({(i.opname, i.arg, i.argrepr) for i in dis.get_instructions(uses)
              if i.opname in ("CALL_INTRINSIC_1", "CALL_INTRINSIC_2", "LOAD_SPECIAL",
                               "CONVERT_VALUE")}))
