# suggest_on_error names the closest choice by difflib's measure.
import argparse

p = argparse.ArgumentParser(prog='game', suggest_on_error=True,
                            exit_on_error=False)
p.add_argument('move', choices=['rock', 'paper', 'scissors'])
for arg in ['rocj', 'papre', 'zzz']:
    try:
        p.parse_args([arg])
    except argparse.ArgumentError as e:
        print(e)
