#!/usr/bin/perl
# Writes Lib/_opcode_metadata.py from compiler/codegen/bytecode/opcodes.def:
#   tools/gen-opcode-metadata.pl opcodes.def > Lib/_opcode_metadata.py
# The build runs it to check that the committed file is current.
#
# The output is plain rows, one per instruction in number order; Lib/opcode.py
# derives opmap, opname and the tables dis reads from them.
use strict;
use warnings;

my (@rows, @pseudo);
while (my $line = <>) {
    if ($line =~ /^DZ_OPCODE\((\w+),\s*(\d+),\s*\w+,\s*(\d+),.*,\s*(\w+),\s*[\w|]+\)\s*$/) {
        my ($name, $number, $units, $form) = ($1, $2, $3, $4);
        push @rows, [$name, $number, $form eq $name ? 'None' : "'$form'", $units];
    } elsif ($line =~ /^DZ_PSEUDO\((\w+),\s*(\d+),/) {
        push @pseudo, [$1, $2];
    }
}
@rows = sort { $a->[1] <=> $b->[1] } @rows;
@pseudo = sort { $a->[1] <=> $b->[1] } @pseudo;

# Instrumented forms are numbered from the first INSTRUMENTED_ instruction on.
my ($first_instrumented) = map { $_->[1] } grep { $_->[0] =~ /^INSTRUMENTED_/ } @rows;
die "opcodes.def has no INSTRUMENTED_ instruction\n" unless defined $first_instrumented;

print <<'HEAD';
# Instruction numbering of this interpreter's bytecode. Written by
# tools/gen-opcode-metadata.pl from compiler/codegen/bytecode/opcodes.def;
# regenerate it instead of editing it.

# Real instructions by number: (name, number, the form an adaptive or
# instrumented instruction stands in for or None, inline cache units).
INSTRUCTIONS = (
HEAD
printf "    ('%s', %d, %s, %d),\n", @$_ for @rows;
print ")\n\n";
print "# Instructions that only the compiler uses: (name, number).\n";
print "PSEUDO_INSTRUCTIONS = (\n";
printf "    ('%s', %d),\n", @$_ for @pseudo;
print ")\n\n";
print "# opcode.HAVE_ARGUMENT as published (opcode.hasarg is the exact list).\n";
print "HAVE_ARGUMENT = 43\n";
print "MIN_INSTRUMENTED_OPCODE = $first_instrumented\n";
