# A workload for a pure-Python parsing library (pyparsing 3.0): an operator-precedence
# grammar, a JSON-like grammar with a forward reference, and scan_string over
# a long text. Only the library's own directory goes on the path.
#   PARSING_LIB=/dir/holding/pyparsing PARSING_ROUNDS=300 diduzad < bench/parsing/work.py
import os
import sys
import time

sys.path.insert(0, os.environ["PARSING_LIB"])
rounds = int(os.environ.get("PARSING_ROUNDS", "300"))
t0 = time.perf_counter()
import pyparsing as pp
t1 = time.perf_counter()

operand = pp.pyparsing_common.integer | pp.Word(pp.alphas + "_", pp.alphanums + "_")
expr = pp.infix_notation(operand, [
    (pp.one_of("- +"), 1, pp.OpAssoc.RIGHT),
    (pp.one_of("* / %"), 2, pp.OpAssoc.LEFT),
    (pp.one_of("+ -"), 2, pp.OpAssoc.LEFT),
    (pp.one_of("< <= > >= == !="), 2, pp.OpAssoc.LEFT),
])
total = 0
for i in range(rounds):
    total += len(expr.parse_string("a + b * (c - %d) / -e %% 7 >= x_%d" % (i, i), parse_all=True)[0])

value = pp.Forward()
lbrace, rbrace, lbrack, rbrack, colon = map(pp.Suppress, "{}[]:")
member = pp.Group(pp.QuotedString('"') + colon + value)
obj = pp.Group(lbrace + pp.Optional(pp.delimited_list(member)) + rbrace)
arr = pp.Group(lbrack + pp.Optional(pp.delimited_list(value)) + rbrack)
value <<= (pp.QuotedString('"') | pp.pyparsing_common.number | obj | arr
           | pp.Keyword("true") | pp.Keyword("false") | pp.Keyword("null"))
for i in range(rounds):
    total += len(value.parse_string('{"a": [1, 2.5, {"b": "x", "c": [true, false, null]}], "d": "%d"}' % i)[0])

text = " ".join("alpha%d beta gamma" % i for i in range(rounds * 7))
total += sum(1 for _ in pp.Word(pp.alphas).scan_string(text))
t2 = time.perf_counter()
print(total, "import %.3f s, work %.3f s" % (t1 - t0, t2 - t1))
