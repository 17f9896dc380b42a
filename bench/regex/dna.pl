# Twin of dna.py: the same steps and the same output.
use strict;
use warnings;

open(my $fh, '<', $ENV{DZ_REGEX_FASTA}) or die "open: $!";
my $data = do { local $/; <$fh> };
close $fh;
my $input_len = length $data;
(my $seq = $data) =~ s/>.*\n|\n//g;
my $clean_len = length $seq;

my @variants = (
    'agggtaaa|tttaccct',
    '[cgt]gggtaaa|tttaccc[acg]',
    'a[act]ggtaaa|tttacc[agt]t',
    'ag[act]gtaaa|tttac[agt]ct',
    'agg[act]taaa|ttta[agt]cct',
    'aggg[acg]aaa|ttt[cgt]ccct',
    'agggt[cgt]aa|tt[acg]accct',
    'agggta[cgt]a|t[acg]taccct',
    'agggtaa[cgt]|[acg]ttaccct',
);
for my $v (@variants) {
    my $count = () = $seq =~ /$v/gi;
    print "$v $count\n";
}

my @substitutions = (
    ['tHa[Nt]', '<4>'],
    ['aND|caN|Ha[DS]|WaS', '<3>'],
    ['a[NSt]|BY', '<2>'],
    ['<[^>]*>', '|'],
    ['\|[^|][^|]*\|', '-'],
);
for my $s (@substitutions) {
    my ($pattern, $replacement) = @$s;
    $seq =~ s/$pattern/$replacement/g;
}

print "\n$input_len\n$clean_len\n", length($seq), "\n";
