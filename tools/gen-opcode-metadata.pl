#!/usr/bin/perl
# Writes Lib/_opcode_metadata.py from compiler/codegen/bytecode/opcodes.def:
#   tools/gen-opcode-metadata.pl opcodes.def > Lib/_opcode_metadata.py
# The build runs it to check that the committed file is current.
use strict;
use warnings;

my (@real, @pseudo);
while (<>) {
    if (/^DZ_OPCODE\((\w+),\s*(\d+),\s*(\w+),\s*(\d+),.*,\s*(\w+),\s*([\w|]+)\)\s*$/) {
        push @real, { name => $1, num => $2, caches => $4, base => $5 };
    } elsif (/^DZ_PSEUDO\((\w+),\s*(\d+),/) {
        push @pseudo, { name => $1, num => $2 };
    }
}
# Specialised forms: the numbers below the instrumented range whose base
# form is another instruction.
my (%spec, @spec_order, @specialized, @opmap, %caches);
for my $op (@real) {
    if ($op->{num} < 234 && $op->{base} ne $op->{name}) {
        push @spec_order, $op->{base} unless $spec{$op->{base}};
        push @{ $spec{$op->{base}} }, $op->{name};
        push @specialized, $op;
    } else {
        push @opmap, $op;
        $caches{$op->{name}} = $op->{caches} if $op->{caches} > 0 && $op->{num} < 234;
    }
}
print "# The instruction set of this interpreter's bytecode, generated from\n";
print "# opcodes.def by tools/gen-opcode-metadata.pl. Do not edit.\n\n";
print "_specializations = {\n";
for my $b (sort { (grep { $_->{name} eq $a } @real)[0]{num} <=> (grep { $_->{name} eq $b } @real)[0]{num} } @spec_order) {
    print "    \"$b\": [\n";
    print "        \"$_\",\n" for @{ $spec{$b} };
    print "    ],\n";
}
print "}\n\n";
print "_specialized_opmap = {\n";
print "    '$_->{name}': $_->{num},\n" for sort { $a->{name} cmp $b->{name} } @specialized;
print "}\n\n";
print "opmap = {\n";
print "    '$_->{name}': $_->{num},\n" for (sort { $a->{name} cmp $b->{name} } @opmap), @pseudo;
print "}\n\n";
print "# Inline cache units that follow each instruction in the code.\n";
print "_cache_counts = {\n";
print "    '$_': $caches{$_},\n" for sort keys %caches;
print "}\n\n";
print "HAVE_ARGUMENT = 43\n";
print "MIN_INSTRUMENTED_OPCODE = 234\n";
