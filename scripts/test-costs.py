#!/usr/bin/env python3
# Writes cmake/TestCosts.cmake from the output of ctest runs of the sanitizer build
# (the test command's tests stage): each test binary's process time in seconds,
# summed over its shards, the largest of the runs given. zun_test gives a binary as
# many shards as its cost needs and tells ctest the cost, so that the long shards
# start first and a short binary does not pay a sanitized process's start eight
# times. Run it again when binaries are added or change much in cost; a binary it
# does not list keeps every shard.
# Usage: scripts/test-costs.py CTEST_OUTPUT... > cmake/TestCosts.cmake
import collections
import math
import re
import sys

line = re.compile(r"Test +#\d+: (\S+?):\d+/\d+ \.+.*?\s([\d.]+) sec")
costs = {}
for path in sys.argv[1:]:
    run = collections.Counter()
    for text in open(path, errors="replace"):
        m = line.search(text)
        if m:
            run[m.group(1)] += float(m.group(2))
    for name, seconds in run.items():
        costs[name] = max(costs.get(name, 0.0), seconds)
print("# Written by scripts/test-costs.py from a sanitizer ctest run: each test")
print("# binary's process time in seconds over all its shards (see zun_test).")
for name in sorted(costs):
    print("set(ZUN_TEST_COST_%s %d)" % (name, max(1, math.ceil(costs[name]))))
