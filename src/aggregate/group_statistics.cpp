// A group's statistics in one pass over each array, the ranks near its
// top from the largest values kept aside and the others by selection in
// place. Figures are paired from the two polling-loop arrays first: the
// selections after that reorder the arrays.
#include "aggregate/group_statistics.h"

#include <algorithm>
#include <bit>

#include "common/utilization.h"

// Returns a bit per statistic of wanted, bit s for GroupStatistic s.
static unsigned MaskOf(const std::vector<GroupStatistic>& wanted) {
  unsigned mask = 0;
  for (GroupStatistic statistic : wanted) mask |= 1u << static_cast<unsigned>(statistic);
  return mask;
}

// Returns true when mask asks for statistic.
static bool Asks(unsigned mask, GroupStatistic statistic) {
  return (mask & (1u << static_cast<unsigned>(statistic))) != 0;
}

// Returns a key that orders as figure does: the bits of a positive real
// with the sign bit set, those of a negative one inverted.
static std::uint32_t KeyOf(float figure) {
  const auto bits = std::bit_cast<std::uint32_t>(figure);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Returns the figure that KeyOf made key from.
static float FigureOf(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
}

// Returns the index, from 0, of the ceil(percent * n / 100)-th smallest of
// n values (n >= 1).
static std::size_t RankIndex(int percent, std::size_t n) {
  return (static_cast<std::size_t>(percent) * n + 99) / 100 - 1;
}

// Puts the index-th smallest of values[0, *bound) at index, the smaller
// ones before it, and makes index the bound for the next rank, which must
// be no greater. Returns that value.
static std::uint32_t SelectRank(std::uint32_t* values, std::size_t index, std::size_t* bound) {
  if (index < *bound) {
    std::nth_element(values, values + index, values + *bound);
    *bound = index;
  }
  return values[index];
}

// The most values above the lowest percentile asked for that are kept
// aside in one pass; with more, selection in place does better.
static constexpr std::size_t kLargestKept = 32;

// Sets top to the k largest of values[0, n) (1 <= k <= n, k at most
// kLargestKept), ascending, in one pass that mostly makes one comparison a
// value. Never fails.
static void FindLargest(const std::uint32_t* values, std::size_t n, std::size_t k,
                        std::uint32_t* top) {
  std::copy(values, values + k, top);
  std::sort(top, top + k);
  // The least value kept, in a register: most values stop at it.
  std::uint32_t least = top[0];
  for (std::size_t i = k; i < n; ++i) {
    const std::uint32_t value = values[i];
    if (value <= least) continue;
    std::size_t j = 1;
    for (; j < k && top[j] < value; ++j) top[j - 1] = top[j];
    top[j - 1] = value;
    least = top[0];
  }
}

// Sets the percentiles that mask asks for of the n values: from the
// largest values kept aside when the lowest percentile's rank is near the
// top, else by selection in place from the highest rank down. Returns the
// bound left for lower ranks: values[0, bound) are the bound smallest.
static std::size_t SelectPercentiles(std::uint32_t* values, std::size_t n, unsigned mask,
                                     std::uint32_t percentiles[kPercentileCount]) {
  static constexpr GroupStatistic kNames[kPercentileCount] = {STAT_P90, STAT_P95, STAT_P99};
  std::size_t lowest = n;
  for (int p = 0; p < kPercentileCount && lowest == n; ++p) {
    if (Asks(mask, kNames[p])) lowest = RankIndex(kPercentiles[p], n);
  }
  if (lowest == n) return n;  // none asked for
  if (n - lowest <= kLargestKept) {
    std::uint32_t top[kLargestKept];
    if (lowest + 1 == n) {
      top[0] = *std::max_element(values, values + n);
    } else {
      FindLargest(values, n, n - lowest, top);
    }
    for (int p = 0; p < kPercentileCount; ++p) {
      if (Asks(mask, kNames[p])) percentiles[p] = top[RankIndex(kPercentiles[p], n) - lowest];
    }
    return n;
  }
  std::size_t bound = n;
  for (int p = kPercentileCount - 1; p >= 0; --p) {
    if (!Asks(mask, kNames[p])) continue;
    percentiles[p] = SelectRank(values, RankIndex(kPercentiles[p], n), &bound);
  }
  return bound;
}

// Fills utilization from the figures of the n records whose polling loops
// are minima[k] and maxima[k], through keys. Never fails.
static void ComputeUtilizationStatistics(const std::uint32_t* minima, const std::uint32_t* maxima,
                                         std::size_t n, unsigned mask, std::uint32_t* keys,
                                         UtilizationStatistics* utilization) {
  std::size_t count = 0;
  std::int64_t sum = 0;
  float last = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // The figure its line shows; none without maxPollingLoops.
    if (maxima[k] == 0) continue;
    StatRecord record{};
    record.minPollingLoops = minima[k];
    record.maxPollingLoops = maxima[k];
    const float figure = GetUtilizationFigure(RoundUtilizationPercent(record));
    keys[count++] = KeyOf(figure);
    sum += static_cast<std::int64_t>(figure);
    last = figure;
  }
  *utilization = UtilizationStatistics{};
  utilization->count = static_cast<std::uint32_t>(count);
  if (count == 0) return;
  utilization->sum = sum;
  utilization->last = last;
  if (Asks(mask, STAT_MIN) || Asks(mask, STAT_MAX)) {
    const auto [lowest, highest] = std::minmax_element(keys, keys + count);
    utilization->lowest = FigureOf(*lowest);
    utilization->highest = FigureOf(*highest);
  }
  std::uint32_t percentiles[kPercentileCount] = {KeyOf(0), KeyOf(0), KeyOf(0)};
  std::size_t bound = SelectPercentiles(keys, count, mask, percentiles);
  for (int p = 0; p < kPercentileCount; ++p) utilization->percentiles[p] = FigureOf(percentiles[p]);
  if (!Asks(mask, STAT_MEDIAN)) return;
  // The median's rank is below every percentile's, so the bound holds it.
  const std::size_t middle = count / 2;
  const auto upper = static_cast<std::int64_t>(FigureOf(SelectRank(keys, middle, &bound)));
  // An even count: the largest of the values below the upper middle one.
  std::int64_t lower = upper;
  if (count % 2 == 0) {
    lower = static_cast<std::int64_t>(FigureOf(*std::max_element(keys, keys + middle)));
  }
  utilization->medianTwice = lower + upper;
}

// Fills counter from its n values, except the median; the percentiles are
// selected in place. Never fails.
static void ComputeCounterStatistics(std::uint32_t* values, std::size_t n, unsigned mask,
                                     CounterStatistics* counter) {
  counter->last = values[n - 1];
  if (Asks(mask, STAT_MIN) || Asks(mask, STAT_MAX) || Asks(mask, STAT_MEAN)) {
    std::uint32_t lowest = values[0];
    std::uint32_t highest = values[0];
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      lowest = std::min(lowest, values[k]);
      highest = std::max(highest, values[k]);
      sum += values[k];
    }
    counter->lowest = lowest;
    counter->highest = highest;
    counter->sum = sum;
  }
  SelectPercentiles(values, n, mask, counter->percentiles);
}

void ComputeGroupStatistics(MedianBuffers* medians, std::int16_t n,
                            const std::vector<GroupStatistic>& wanted, VectorPaths paths,
                            GroupScratch* scratch, GroupStatistics* statistics) {
  if (n < 1 || n > medians->size) return;
  const unsigned mask = MaskOf(wanted);
  const auto count = static_cast<std::size_t>(n);
  *statistics = GroupStatistics{};
  statistics->records = static_cast<std::uint32_t>(count);
  ComputeUtilizationStatistics(medians->values[0].get(), medians->values[1].get(), count, mask,
                               scratch->keys, &statistics->utilization);
  for (int c = 0; c < kCounterCount; ++c) {
    ComputeCounterStatistics(medians->values[c].get(), count, mask, &statistics->counters[c]);
  }
  if (!Asks(mask, STAT_MEDIAN)) return;
  // -M's own median, whatever order the arrays are left in.
  StatRecord median{};
  ComputeMedians(&median, medians, n, paths);
  for (int c = 0; c < kCounterCount; ++c) statistics->counters[c].median = Counter(median, c);
}
