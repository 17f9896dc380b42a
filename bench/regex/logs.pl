# Twin of logs.py: the same pattern, the same counts and the same output.
use strict;
use warnings;

binmode(STDOUT, ':encoding(UTF-8)');
my $line_re = qr{
    (?<ip>\d{1,3}(?:\.\d{1,3}){3}) \s+ \S+ \s+ (?<user>\S+) \s+
    \[ (?<time>[^\]]+) \] \s+
    " (?<method>[A-Z]+) \s (?<path>[^\s"]+) \s HTTP/(?<version>[\d.]+) " \s+
    (?<status>\d{3}) \s+ (?<size>\d+|-) \s+
    " (?<referrer>[^"]*) " \s+ " (?<agent>[^"]*) " \s* $
}x;

my (%statuses, %paths);
my ($total, $bad) = (0, 0);
open(my $fh, '<:encoding(UTF-8)', $ENV{DZ_REGEX_LOGS}) or die "open: $!";
while (my $line = <$fh>) {
    if ($line !~ /^$line_re/) {
        $bad++;
        next;
    }
    $statuses{$+{status}}++;
    $total += $+{size} if $+{size} ne '-';
    $paths{$+{path}}++;
}
close $fh;

print "$_ $statuses{$_}\n" for sort keys %statuses;
print "bytes $total\n";
print "unparsed $bad\n";
my @top = sort { $paths{$b} <=> $paths{$a} || $a cmp $b } keys %paths;
print "$paths{$_} $_\n" for @top[0 .. 9];
