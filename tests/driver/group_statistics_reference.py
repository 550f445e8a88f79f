#!/usr/bin/env python3
# The reference for srvtally's --stats lines: pandas groupby over the record
# number, (record - 1) // M, on the server data file itself. Checks every
# field of every line of srvtally's csv against it, as text.
#
# usage: group_statistics_reference.py DATA CSV M LIST [DATA CSV M LIST ...]
# Prints one line per case when all agree; else every disagreement, and
# exits 1.
import sys

import numpy as np
import pandas as pd

COUNTERS = ['min_polling_loops', 'max_polling_loops', 'bytes_received', 'bytes_transmitted',
            'disk_bytes_read', 'disk_bytes_written', 'packets_routed', 'stations_in_use']
PERCENTILES = {'p90': 90, 'p95': 95, 'p99': 99}


def read_records(path):
    """The records of the file as a frame of int64 counters, with record numbers from 1."""
    words = np.fromfile(path, dtype='<u4', offset=8)
    frame = pd.DataFrame(words[:len(words) // 8 * 8].reshape(-1, 8).astype(np.int64),
                         columns=COUNTERS)
    frame.insert(0, 'record', np.arange(1, len(frame) + 1, dtype=np.int64))
    return frame


def utilization(frame):
    """Each record's figure as its line shows it: 100 minus the percentage of the
    polling loops rounded half up, held in single precision; NaN without a maximum."""
    low = frame['min_polling_loops'].to_numpy()
    high = frame['max_polling_loops'].to_numpy()
    divisor = np.where(high == 0, 1, high)
    figure = (100 - (100 * low + divisor // 2) // divisor).astype(np.float32).astype(np.float64)
    return pd.Series(np.where(high == 0, np.nan, figure), index=frame.index)


def nearest_rank(values, key, percent):
    """The ceil(percent * n / 100)-th smallest of each group's n values present."""
    present = values.notna()
    values, key = values[present], key[present]
    rank = values.groupby(key).rank(method='first')
    count = values.groupby(key).transform('count')
    chosen = rank == (percent * count + 99) // 100
    return values[chosen].groupby(key[chosen]).first()


def statistic(values, key, name, counter):
    """One statistic of every group, as srvtally names it."""
    groups = values.groupby(key)
    if name in PERCENTILES:
        return nearest_rank(values, key, PERCENTILES[name])
    if name == 'median':
        # -M's rule for a counter: the mean of the two middle values rounded down.
        return np.floor(groups.median()) if counter else groups.median()
    if name == 'mean' and not counter:
        # Figures far below 0 can sum past 2^53, where a sum of doubles is no
        # longer exact: the whole figures' exact sum, divided as Python divides
        # integers, rounding once.
        sums = values.fillna(0).astype(np.int64).groupby(key).sum()
        counts = groups.count()
        return pd.Series([int(s) / int(c) if c else np.nan for s, c in zip(sums, counts)],
                         index=sums.index)
    return {'min': groups.min, 'max': groups.max, 'mean': groups.mean, 'last': groups.last}[name]()


def text(value, name, counter):
    """A value as the line prints it; empty when the group has none."""
    if pd.isna(value):
        return ''
    if name == 'mean':
        return '%.3f' % value
    return str(int(value)) if counter else '%.1f' % value


def check(data_path, csv_path, group, names):
    """Returns the disagreements between srvtally's csv and the reference."""
    frame = read_records(data_path)
    frame['utilization'] = utilization(frame)
    key = (frame['record'] - 1) // group
    sizes = frame.groupby(key).size()
    complete = sizes.index[sizes == group]  # a short last group gives no line
    table = pd.read_csv(csv_path, dtype=str, keep_default_na=False)
    problems = []
    columns = ['record', 'time', 'elapsed'] + [
        '%s_%s' % (column, name) for column in ['utilization'] + COUNTERS for name in names]
    if list(table.columns) != columns:
        return ['header: %s' % ','.join(table.columns)]
    if len(table) != len(complete):
        return ['%d lines, not %d' % (len(table), len(complete))]
    first = frame['record'].groupby(key).first().reindex(complete)
    expected = pd.DataFrame({'record': first.astype(str).to_numpy()})
    for column in ['utilization'] + COUNTERS:
        counter = column != 'utilization'
        for name in names:
            values = statistic(frame[column], key, name, counter).reindex(complete)
            expected['%s_%s' % (column, name)] = [text(v, name, counter) for v in values]
    for field in ['record'] + columns[3:]:
        differ = table[field].to_numpy() != expected[field].to_numpy()
        for line in np.flatnonzero(differ):
            problems.append('M=%d line %d %s: srvtally %r, pandas %r' % (
                group, line + 1, field, table[field].iloc[line], expected[field].iloc[line]))
    return problems


def main(arguments):
    if len(arguments) == 0 or len(arguments) % 4 != 0:
        sys.exit(__doc__ or 'usage: DATA CSV M LIST ...')
    problems = []
    for at in range(0, len(arguments), 4):
        data_path, csv_path, group, names = arguments[at:at + 4]
        found = check(data_path, csv_path, int(group), names.split(','))
        problems += found
        if not found:
            print('M=%s: %d lines agree' % (group, len(pd.read_csv(csv_path))))
    for problem in problems[:50]:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
