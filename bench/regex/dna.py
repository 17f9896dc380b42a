# regex-redux style kernel: strip the headers and line ends of a FASTA-like
# file, count nine case-insensitive variant alternations, then apply five
# IUB-code substitutions. The input file is named by DZ_REGEX_FASTA.
import os
import re

with open(os.environ["DZ_REGEX_FASTA"]) as f:
    data = f.read()
input_len = len(data)
seq = re.sub(r">.*\n|\n", "", data)
clean_len = len(seq)

variants = (
    "agggtaaa|tttaccct",
    "[cgt]gggtaaa|tttaccc[acg]",
    "a[act]ggtaaa|tttacc[agt]t",
    "ag[act]gtaaa|tttac[agt]ct",
    "agg[act]taaa|ttta[agt]cct",
    "aggg[acg]aaa|ttt[cgt]ccct",
    "agggt[cgt]aa|tt[acg]accct",
    "agggta[cgt]a|t[acg]taccct",
    "agggtaa[cgt]|[acg]ttaccct",
)
for v in variants:
    print(v, len(re.findall(v, seq, re.IGNORECASE)))

substitutions = (
    ("tHa[Nt]", "<4>"),
    ("aND|caN|Ha[DS]|WaS", "<3>"),
    ("a[NSt]|BY", "<2>"),
    ("<[^>]*>", "|"),
    (r"\|[^|][^|]*\|", "-"),
)
for pattern, replacement in substitutions:
    seq = re.sub(pattern, replacement, seq)

print()
print(input_len)
print(clean_len)
print(len(seq))
